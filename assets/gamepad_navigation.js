// Lets a game controller work the controls of one of the client's own pages,
// through the page's Gamepad API: the D-pad or the left stick moves the focus
// from control to control in the order of the page, A presses the focused
// control, and B presses the control marked data-gamepad-back, on a page that
// has something to dismiss. A control is a link or an enabled button that is
// shown. Nothing runs while no controller is connected.
(function () {
  'use strict';
  // Buttons and axes of the standard mapping.
  var A = 0, B = 1, UP = 12, DOWN = 13, LEFT = 14, RIGHT = 15;
  var STICK_X = 0, STICK_Y = 1;
  // A stick counts as pushed beyond PUSHED, and as let go again only below
  // LET_GO, so that a stick resting near the threshold moves the focus once.
  var PUSHED = 0.5, LET_GO = 0.3;
  var CONTROLS = 'a[href], button:not([disabled])';

  var held = [];  // per controller: what was held at the previous look
  var looking = false;

  function controls() {
    return Array.prototype.filter.call(document.querySelectorAll(CONTROLS), function (e) {
      return e.getClientRects().length > 0;
    });
  }

  // With nothing focused, forward takes the first control and back the last.
  function move(step) {
    var list = controls();
    if (!list.length) return;
    var at = list.indexOf(document.activeElement);
    var next = at < 0 ? (step > 0 ? 0 : list.length - 1) : Math.max(0, Math.min(list.length - 1, at + step));
    list[next].focus();
  }

  function press(control) {
    if (control && control !== document.body && typeof control.click === 'function') control.click();
  }

  function pushed(value, was) {
    return value > (was ? LET_GO : PUSHED);
  }

  // The D-pad and the stick are inputs of their own: a thumb that leaves one
  // for the other between two looks still moves the focus.
  function state(pad, was) {
    function button(i) { return !!(pad.buttons[i] && pad.buttons[i].pressed); }
    var x = pad.axes[STICK_X] || 0, y = pad.axes[STICK_Y] || 0;
    return {
      padUp: button(UP), padDown: button(DOWN), padLeft: button(LEFT), padRight: button(RIGHT),
      stickUp: pushed(-y, was.stickUp), stickDown: pushed(y, was.stickDown),
      stickLeft: pushed(-x, was.stickLeft), stickRight: pushed(x, was.stickRight),
      a: button(A), b: button(B),
    };
  }

  function back() { move(-1); }
  function forward() { move(1); }
  var actions = {
    padUp: back, padLeft: back, stickUp: back, stickLeft: back,
    padDown: forward, padRight: forward, stickDown: forward, stickRight: forward,
    a: function () { press(document.activeElement); },
    b: function () { press(document.querySelector('[data-gamepad-back]')); },
  };

  // Each input acts once when it goes down; holding it does nothing more.
  function look() {
    var pads = navigator.getGamepads();
    var connected = false;
    for (var i = 0; i < pads.length; ++i) {
      var pad = pads[i];
      if (!pad) { held[i] = undefined; continue; }
      connected = true;
      var was = held[i] || {};
      var now = state(pad, was);
      held[i] = now;
      for (var input in actions) if (now[input] && !was[input]) actions[input]();
    }
    looking = connected;
    if (looking) requestAnimationFrame(look);
  }

  function start() {
    if (looking) return;
    looking = true;
    requestAnimationFrame(look);
  }

  if (!navigator.getGamepads) return;
  window.addEventListener('gamepadconnected', start);
  // Asking once opens the controllers, so that the first press is seen.
  if (Array.prototype.some.call(navigator.getGamepads(), Boolean)) start();
})();
