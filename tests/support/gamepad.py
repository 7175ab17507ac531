"""An emulated game controller for the end-to-end tests, without hardware and
without /dev/uinput: umockdev's test bed shows the client one evdev device,
and the helper mv_gamepad (gamepad.c) writes its input when the test says so.

The device is a wired pad of a common make (USB 045e:028e), whose layout
the engine's controller library knows, so pages see it with the "standard"
mapping: A is button 0, B button 1, the D-pad buttons 12 to 15, the left
stick axes 0 and 1.

umockdev matches each ioctl with its size, so every answer below has the size
libevdev asks with; the engine opens the device at the page's first
getGamepads(), and a pad shows on a page only after its first button or axis
change."""
import os
import struct
import tempfile

EV_KEY, EV_ABS = 0x01, 0x03
BTN_SOUTH, BTN_EAST = 0x130, 0x131
ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y = 0x00, 0x01, 0x10, 0x11
STICK_MAX = 32767

NAME = "Mournvale Test Pad"
# The buttons and axes of the pad, in the kernel's codes.
BUTTONS = [0x130, 0x131, 0x133, 0x134, 0x136, 0x137, 0x13a, 0x13b, 0x13c, 0x13d, 0x13e]
STICK = (-32768, STICK_MAX, 16, 128)  # minimum, maximum, fuzz, flat
TRIGGER = (0, 255, 0, 0)
HAT = (-1, 1, 0, 0)
AXES = {0x00: STICK, 0x01: STICK, 0x02: TRIGGER, 0x03: STICK, 0x04: STICK, 0x05: TRIGGER,
        ABS_HAT0X: HAT, ABS_HAT0Y: HAT}

# The sizes libevdev passes: bit sets in whole longs of each type's codes.
KEY_BYTES, FF_BYTES, OTHER_BYTES, TEXT_BYTES = 96, 16, 8, 255
EV_TYPES_ASKED = {0x02: OTHER_BYTES, 0x04: OTHER_BYTES, 0x05: OTHER_BYTES, 0x11: OTHER_BYTES,
                  0x12: OTHER_BYTES, 0x15: FF_BYTES}

DEVICE = """P: /devices/virtual/input/input90/event0
N: input/event0
E: DEVNAME=/dev/input/event0
E: ID_INPUT=1
E: ID_INPUT_JOYSTICK=1
E: MAJOR=13
E: MINOR=64
E: SUBSYSTEM=input
A: dev=13:64

P: /devices/virtual/input/input90
E: ID_INPUT=1
E: ID_INPUT_JOYSTICK=1
E: NAME="%(name)s"
E: PRODUCT=3/45e/28e/110
E: SUBSYSTEM=input
A: name=%(name)s
""" % {"name": NAME}


def _bits(codes, size):
    data = bytearray(size)
    for code in codes:
        data[code // 8] |= 1 << (code % 8)
    return bytes(data)


def _text(value):
    raw = value.encode()
    return len(raw) + 1, raw.ljust(TEXT_BYTES, b"\0")


def ioctl_answers():
    """The device's answers to libevdev, in umockdev's ioctl file format:
    name, return value, data in hex."""
    rows = [("EVIOCGVERSION", 0, struct.pack("<i", 0x010001)),
            ("EVIOCGID", 0, struct.pack("<4H", 3, 0x045e, 0x028e, 0x0110)),
            ("EVIOCGNAME(0)",) + _text(NAME),
            ("EVIOCGPHYS(0)",) + _text("usb-0000:00:14.0-1/input0"),
            ("EVIOCGUNIQ(0)",) + _text(""),
            ("EVIOCGPROP(0)", OTHER_BYTES, bytes(OTHER_BYTES)),
            ("EVIOCGBIT(0)", OTHER_BYTES, _bits([0, EV_KEY, EV_ABS], OTHER_BYTES)),
            ("EVIOCGBIT(%d)" % EV_KEY, KEY_BYTES, _bits(BUTTONS, KEY_BYTES)),
            ("EVIOCGBIT(%d)" % EV_ABS, OTHER_BYTES, _bits(AXES, OTHER_BYTES)),
            ("EVIOCGKEY(0)", KEY_BYTES, bytes(KEY_BYTES)),
            ("EVIOCGLED(0)", OTHER_BYTES, bytes(OTHER_BYTES)),
            ("EVIOCGSW(0)", OTHER_BYTES, bytes(OTHER_BYTES))]
    rows += [("EVIOCGBIT(%d)" % t, size, bytes(size)) for t, size in EV_TYPES_ASKED.items()]
    rows += [("EVIOCGABS(%d)" % code, 0, struct.pack("<6i", 0, lo, hi, fuzz, flat, 0))
             for code, (lo, hi, fuzz, flat) in AXES.items()]
    return "".join("%s %d %s\n" % (name, ret, data.hex().upper()) for name, ret, data in rows)


class Gamepad:
    """The device files and the FIFO the helper reads; `command(program)` is
    the command line that runs `program` with the pad plugged in."""

    def __init__(self, helper):
        self.helper = helper
        self.tmp = tempfile.TemporaryDirectory(prefix="mv-gamepad-")
        self.dir = self.tmp.name
        with open(os.path.join(self.dir, "device.umockdev"), "w") as f:
            f.write(DEVICE)
        with open(os.path.join(self.dir, "device.ioctl"), "w") as f:
            f.write(ioctl_answers())
        os.mkfifo(os.path.join(self.dir, "input"))

    def command(self, program, *args):
        return [self.helper, self.dir, program] + list(args)

    def wrapper(self, program):
        """A script that runs `program` with the pad, its arguments passed on
        (for WebDriver, which starts the browser it is given)."""
        path = os.path.join(self.dir, "with-gamepad")
        with open(path, "w") as f:
            f.write('#!/bin/sh\nexec "%s" "%s" "%s" "$@"\n' % (self.helper, self.dir, program))
        os.chmod(path, 0o755)
        return path

    def send(self, *events):
        """Writes events (type, code, value), each followed by a report. The
        helper holds the FIFO open, so this never waits for it."""
        with open(os.path.join(self.dir, "input"), "w") as f:
            f.write("".join("%x %x %d\n" % e for e in events))

    def press(self, button):
        self.send((EV_KEY, button, 1))

    def release(self, button):
        self.send((EV_KEY, button, 0))

    def axis(self, code, value):
        self.send((EV_ABS, code, value))

    def close(self):
        self.tmp.cleanup()
