#pragma once
// The web contexts, one per data directory, shared by the web views that use
// the same directory. Guarded by a mutex; used while creating web views.

#include <expected>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace mv::webview {

struct WebContextChoice {
  WebKitWebContext* context = nullptr;  // owned by the table
  bool automation_allowed = false;
  // True when this view is the first of a context that allows automation:
  // it answers the automation session's requests for a view.
  bool serves_automation = false;
  WebKitApplicationInfo* application_info = nullptr;  // owned by the table
};

// The context for `data_directory` (none: no data directory), created on
// first use with its cookie file. `label` joins the context's views.
WebContextChoice acquire_web_context(const std::optional<std::string>& data_directory, const std::string& label);

// Has every web process of `context` load the frame guard, told the game's
// origin (done for the table's contexts; an ephemeral context needs it
// too). Without the module the views refuse what the guard decides on, and
// one line says so.
void load_frame_guard(WebKitWebContext* context);

// Creates the data directory with its missing parents.
std::expected<void, std::string> ensure_directory(const std::string& path);

}  // namespace mv::webview
