#pragma once
// The page bridge on the web views: fills the attachment points of every
// web view (script messages, user scripts, script evaluation, the `kestrel`
// and `ipc` schemes) and lets other code run scripts in a web view by label.
// Installed once at start-up.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatch.hpp"
#include "bridge/local_scheme.hpp"
#include "bridge/command_grants.hpp"
#include "bridge/plugin_store.hpp"
#include "bridge/responder.hpp"
#include "core/app_handle.hpp"
#include "webview/script_evaluation.hpp"
#include "webview/webview_attachments.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;

namespace mv::webview {

// A script run at document start; empty texts are skipped.
struct UserScript {
  std::string text;
  bool main_frame_only = true;
};

// The script that gives pages `window.ipc.postMessage`.
inline constexpr std::string_view kMessageHandlerScript =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function(x) { "
    "window.webkit.messageHandlers['ipc'].postMessage(x) } }) })";

class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  // What the page scripts, channels and command groups contribute.
  struct Parts {
    // The initialisation scripts of the web view with this label, in order.
    std::function<std::vector<UserScript>(const std::string& label)> user_scripts;
    // Callback channels for answers of the fallback transport.
    std::shared_ptr<bridge::CallbackChannels> channels;
    // Commands and page script of each built-in command group.
    bridge::PluginFactory plugins;
    // Hears each web view's commits (started) and finished loads, with the
    // view's label.
    std::function<void(const std::string& label, bool started, const std::string& url)> page_load;
    // The permission tables every call is checked against; without them no
    // command is granted to any page.
    std::shared_ptr<bridge::PermissionAuthority> authority;
  };

  // Builds the plugin store (registering the built-in command groups in
  // start-up order) and registers it, the permission authority and the
  // bridge with `app`. Main thread.
  static std::shared_ptr<PageBridge> install(const AppHandle& app, Parts parts);

  // The hooks web views are built with; they hold the bridge weakly.
  std::shared_ptr<const WebviewAttachments> attachments() const { return attachments_; }

  PageBridge(const AppHandle& app, Parts parts);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Runs `script` in the web view labelled `label`; any thread. Scripts for
  // a web view that is gone are dropped.
  void evaluate(const std::string& label, std::string script, ScriptResultCallback callback = {});
  // The same as a function for one web view.
  bridge::EvaluateScript evaluator(const std::string& label);

  const bridge::Dispatcher& dispatcher() const { return dispatcher_; }
  // Registered with the application; public for tests without one.
  std::shared_ptr<bridge::PluginStore> plugins() const { return plugins_; }

  // The attachment steps, public for tests that build a bare web view (with
  // a record of its own, which `attach_evaluation` gives its page hooks).
  void connect_script_messages(WebKitWebView* view, WebKitUserContentManager* manager, const std::string& label);
  void add_user_scripts(WebKitUserContentManager* manager, const std::string& label);
  void attach_evaluation(WebKitWebView* view, const std::string& label);
  std::expected<void, std::string> register_schemes(WebKitWebContext* context, WebKitWebView* view,
                                                    const std::string& label);

 private:
  struct ViewEntry {
    WebKitWebView* view = nullptr;  // cleared by a weak pointer
    std::string window_label;
    bridge::LocalSchemeSettings local;
  };
  ViewEntry* find_view(const std::string& label);
  void on_script_message(WebKitWebView* view, std::string text);
  void on_local_request(const std::string& label, const bridge::SchemeRequest& request,
                        bridge::SchemeResponder respond);
  void on_ipc_request(const std::string& label, const bridge::SchemeRequest& request, bridge::SchemeResponder respond);
  static void on_message_received(WebKitUserContentManager*, void* result, void* data) noexcept;

  std::weak_ptr<App> app_;
  Parts parts_;
  std::shared_ptr<bridge::PermissionAuthority> authority_;
  std::shared_ptr<bridge::PluginStore> plugins_;
  bridge::Dispatcher dispatcher_;
  const AppConfig* config_;
  AssetTable assets_;
  // Main thread only.
  std::map<std::string, std::unique_ptr<ViewEntry>> views_;
  std::shared_ptr<const WebviewAttachments> attachments_;
};

}  // namespace mv::webview
