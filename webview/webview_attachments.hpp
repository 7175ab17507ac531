#pragma once
// The points where the page bridge attaches to a web view while it is being
// built: script messages, user scripts, script evaluation and custom URI
// schemes. The bridge registers one instance with `App::manage`; without one,
// web views are built with nothing attached. Every hook runs on the main
// thread, during construction, with objects owned by the web view.

#include <expected>
#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace mv::webview {

struct WebviewAttachments {
  // Connects "script-message-received" on the manager and registers the
  // "ipc" script message handler, before the view is packed.
  std::function<void(WebKitWebView* view, WebKitUserContentManager* manager, const std::string& label)>
      connect_script_messages;
  // Adds the user scripts (the message-handler script first, then the page
  // scripts) to the manager.
  std::function<void(WebKitUserContentManager* manager, const std::string& label)> add_user_scripts;
  // Gives the view's script evaluation (in its record) the bridge's page
  // hooks: the page-load hook, and the view going.
  std::function<void(WebKitWebView* view, const std::string& label)> attach_evaluation;
  // Registers the custom URI schemes on the context (once per context). An
  // error fails the web view's creation with its text.
  std::function<std::expected<void, std::string>(WebKitWebContext* context, WebKitWebView* view,
                                                 const std::string& label)>
      register_schemes;
};

}  // namespace mv::webview
