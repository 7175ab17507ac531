/* Reads and answers a program's dialogs and bars through the accessibility
 * bus, as a screen reader would:
 *   atspi_dialog read PID           prints each dialog or alert of process PID:
 *                                   "title <name>", then "text <label>" per label
 *                                   and "button <name>" per button; exit 1 when
 *                                   there is none
 *   atspi_dialog bar PID            prints each info bar in the windows of PID:
 *                                   "bar shown" or "bar hidden", then "text",
 *                                   "report" and "button" lines for its visible
 *                                   labels, text views (their whole text) and
 *                                   buttons; exit 1 when there is none
 *   atspi_dialog press PID NAME     presses the button named NAME of a dialog or
 *                                   of a shown info bar */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atspi/atspi.h>

static int g_found;

static int has_state(AtspiAccessible* node, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(node);
  int has = states && atspi_state_set_contains(states, state);
  if (states) g_object_unref(states);
  return has;
}

/* Prints or presses the labels and buttons below `node`; `visible_only`
 * passes over what is hidden below it. */
static void walk(AtspiAccessible* node, const char* press, int visible_only, int depth) {
  if (depth > 12) return;
  if (visible_only && depth > 0 && !has_state(node, ATSPI_STATE_VISIBLE)) return;
  AtspiRole role = atspi_accessible_get_role(node, NULL);
  char* name = atspi_accessible_get_name(node, NULL);
  if (role == ATSPI_ROLE_LABEL && name && *name && !press) printf("text %s\n", name);
  if (role == ATSPI_ROLE_TEXT && !press) {
    AtspiText* text = atspi_accessible_get_text_iface(node);
    gchar* content = text ? atspi_text_get_text(text, 0, -1, NULL) : NULL;
    if (content) printf("report %s\n", content);
    g_free(content);
    if (text) g_object_unref(text);
  }
  if (role == ATSPI_ROLE_PUSH_BUTTON && name) {
    if (!press) {
      printf("button %s\n", name);
    } else if (strcmp(name, press) == 0) {
      AtspiAction* action = atspi_accessible_get_action_iface(node);
      if (action && atspi_action_do_action(action, 0, NULL)) g_found = 1;
      if (action) g_object_unref(action);
    }
  }
  g_free(name);
  int n = atspi_accessible_get_child_count(node, NULL);
  for (int i = 0; i < n; i++) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, NULL);
    if (!child) continue;
    walk(child, press, visible_only, depth + 1);
    g_object_unref(child);
  }
}

/* The info bars below `node`, read or pressed. */
static void find_bars(AtspiAccessible* node, const char* press, int depth) {
  if (depth > 12) return;
  if (atspi_accessible_get_role(node, NULL) == ATSPI_ROLE_INFO_BAR) {
    int shown = has_state(node, ATSPI_STATE_VISIBLE);
    if (!press) {
      printf("bar %s\n", shown ? "shown" : "hidden");
      g_found = 1;
    }
    if (shown || !press) walk(node, press, 1, 0);
    return;
  }
  int n = atspi_accessible_get_child_count(node, NULL);
  for (int i = 0; i < n; i++) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, NULL);
    if (!child) continue;
    find_bars(child, press, depth + 1);
    g_object_unref(child);
  }
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int bars = strcmp(argv[1], "bar") == 0;
  const char* press = strcmp(argv[1], "press") == 0 && argc > 3 ? argv[3] : NULL;
  guint pid = (guint)strtoul(argv[2], NULL, 10);
  if (atspi_init() < 0) return 3;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  int apps = atspi_accessible_get_child_count(desktop, NULL);
  for (int a = 0; a < apps; a++) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, NULL);
    if (!app) continue;
    if (atspi_accessible_get_process_id(app, NULL) == pid) {
      int windows = atspi_accessible_get_child_count(app, NULL);
      for (int w = 0; w < windows; w++) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, NULL);
        if (!window) continue;
        AtspiRole role = atspi_accessible_get_role(window, NULL);
        if (bars || press) find_bars(window, press, 0);
        if (!bars && (role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT)) {
          if (!press) {
            char* title = atspi_accessible_get_name(window, NULL);
            printf("title %s\n", title ? title : "");
            g_free(title);
            g_found = 1;
          }
          walk(window, press, 0, 0);
        }
        g_object_unref(window);
      }
    }
    g_object_unref(app);
  }
  fflush(stdout);
  return g_found ? 0 : 1;
}
