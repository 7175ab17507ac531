/* Runs a program with an emulated game controller that the test moves when it
 * is ready, not at fixed times:
 *   mv_gamepad DIR PROGRAM [ARGS...]
 * DIR holds the controller's device description ("device.umockdev", as
 * umockdev-record writes it), its ioctl answers ("device.ioctl") and a FIFO
 * ("input"). umockdev's test bed and preload library make the device appear
 * as /dev/input/event0 to PROGRAM and its children, as umockdev-run does.
 * Each line written to the FIFO, "TYPE CODE VALUE" (type and code in hex, as
 * evemu writes them, value in decimal), becomes one input event followed by a
 * report on the device. The program ends with this helper, and a SIGTERM or
 * SIGINT is passed on to it; the helper exits with the program's status. */
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>
#include <umockdev.h>

#define DEVICE_NODE "/dev/input/event0"

typedef struct {
  GMainLoop* loop;
  GPid child;
  int status;
  int device;
  GString* pending;
} Helper;

static void end_with_parent(gpointer unused) {
  (void)unused;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

static void write_event(int device, unsigned type, unsigned code, int value) {
  struct input_event events[2];
  memset(events, 0, sizeof events);
  gettimeofday(&events[0].time, NULL);
  events[1].time = events[0].time;
  events[0].type = (unsigned short)type;
  events[0].code = (unsigned short)code;
  events[0].value = value;
  events[1].type = EV_SYN;
  events[1].code = SYN_REPORT;
  if (write(device, events, sizeof events) != (ssize_t)sizeof events)
    fprintf(stderr, "mv_gamepad: cannot write an event: %s\n", g_strerror(errno));
}

static void run_line(Helper* h, const char* line) {
  unsigned type = 0, code = 0;
  int value = 0;
  if (sscanf(line, "%x %x %d", &type, &code, &value) == 3)
    write_event(h->device, type, code, value);
  else if (*line)
    fprintf(stderr, "mv_gamepad: ignoring the line \"%s\"\n", line);
}

static gboolean on_input(int fd, GIOCondition condition, gpointer data) {
  (void)condition;
  Helper* h = data;
  char buffer[512];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return G_SOURCE_CONTINUE;
  g_string_append_len(h->pending, buffer, n);
  char* end;
  while ((end = strchr(h->pending->str, '\n'))) {
    *end = '\0';
    run_line(h, h->pending->str);
    g_string_erase(h->pending, 0, end - h->pending->str + 1);
  }
  return G_SOURCE_CONTINUE;
}

static void on_child_exit(GPid pid, int status, gpointer data) {
  Helper* h = data;
  h->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  g_spawn_close_pid(pid);
  g_main_loop_quit(h->loop);
}

static gboolean pass_on(gpointer data) {
  Helper* h = data;
  kill(h->child, SIGTERM);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: mv_gamepad DIR PROGRAM [ARGS...]\n");
    return 2;
  }
  const char* dir = argv[1];
  g_autofree char* description = g_build_filename(dir, "device.umockdev", NULL);
  g_autofree char* ioctls = g_build_filename(dir, "device.ioctl", NULL);
  g_autofree char* fifo = g_build_filename(dir, "input", NULL);

  g_autoptr(UMockdevTestbed) testbed = umockdev_testbed_new();
  g_autoptr(GError) error = NULL;
  if (!umockdev_testbed_add_from_file(testbed, description, &error) ||
      !umockdev_testbed_load_ioctl(testbed, DEVICE_NODE, ioctls, &error)) {
    fprintf(stderr, "mv_gamepad: %s\n", error->message);
    return 2;
  }
  Helper h = {g_main_loop_new(NULL, FALSE), 0, 1, umockdev_testbed_get_dev_fd(testbed, DEVICE_NODE),
              g_string_new(NULL)};
  if (h.device < 0) {
    fprintf(stderr, "mv_gamepad: no device node %s in %s\n", DEVICE_NODE, description);
    return 2;
  }
  /* Read and write: the FIFO never reports an end when a writer closes it. */
  int input = open(fifo, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (input < 0) {
    fprintf(stderr, "mv_gamepad: cannot open %s: %s\n", fifo, g_strerror(errno));
    return 2;
  }

  /* The test bed set UMOCKDEV_DIR; the preload library reads it. */
  g_auto(GStrv) env = g_environ_setenv(g_get_environ(), "LD_PRELOAD", "libumockdev-preload.so.0", TRUE);
  if (!g_spawn_async(NULL, argv + 2, env,
                     G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN, end_with_parent,
                     NULL, &h.child, &error)) {
    fprintf(stderr, "mv_gamepad: %s\n", error->message);
    return 2;
  }
  g_child_watch_add(h.child, on_child_exit, &h);
  g_unix_fd_add(input, G_IO_IN, on_input, &h);
  g_unix_signal_add(SIGTERM, pass_on, &h);
  g_unix_signal_add(SIGINT, pass_on, &h);
  g_main_loop_run(h.loop);
  close(input);
  g_string_free(h.pending, TRUE);
  g_main_loop_unref(h.loop);
  return h.status;
}
