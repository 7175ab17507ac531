// The web process side of the client: before any script of a page runs in a
// new window object (a page, a frame, a frame's blank document), this
// module works out by the permission policy what the frame may use and fits
// the frame's interfaces to it (frame_guard_script.cpp). The engine's
// permission requests do not say which frame asks; here every frame is
// known, so a frame of another origin that the game did not delegate a
// feature to never reaches the client with its request.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <webkit2/webkit-web-extension.h>

#include "core/web_origin.hpp"
#include "webview/logic/frame_policy.hpp"
#include "webview/logic/rate_limit.hpp"
#include "webview/web_process/frame_guard_protocol.hpp"
#include "webview/web_process/frame_guard_script.hpp"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace mv::webview {
namespace {

// Frames nest no deeper than this in practice; a deeper chain is refused.
constexpr int kMaxDepth = 64;

std::string g_game_origin;

// The notification budget of each origin, for every page of this process.
std::map<std::string, RateLimit>& budgets() {
  static std::map<std::string, RateLimit> all;
  return all;
}

// Refusals not yet reported, by page id.
std::map<guint64, guint32>& unreported() {
  static std::map<guint64, guint32> all;
  return all;
}

std::string text_of(char* owned) {
  std::string text = owned ? owned : "";
  g_free(owned);
  return text;
}

// The chain from `document` up to the page's top document; empty when the
// top cannot be reached from here (a holder in another process).
std::vector<FrameLink> chain_of(WebKitWebPage* page, WebKitDOMDocument* document) {
  std::vector<FrameLink> chain;
  WebKitDOMDocument* top = webkit_web_page_get_dom_document(page);
  for (int depth = 0; document && depth < kMaxDepth; ++depth) {
    FrameLink link;
    link.origin = text_of(webkit_dom_document_get_origin(document));
    if (link.origin.empty()) link.origin = "null";
    WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(document);
    WebKitDOMElement* holder = window ? webkit_dom_dom_window_get_frame_element(window) : nullptr;
    if (!holder) {
      chain.push_back(std::move(link));
      return document == top ? chain : std::vector<FrameLink>{};
    }
    link.allow = text_of(webkit_dom_element_get_attribute(holder, "allow"));
    WebKitDOMDocument* parent = webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(holder));
    const std::string src = text_of(webkit_dom_element_get_attribute(holder, "src"));
    const std::string base = parent ? text_of(webkit_dom_node_get_base_uri(WEBKIT_DOM_NODE(parent))) : "";
    g_autofree char* resolved =
        src.empty() ? nullptr : g_uri_resolve_relative(base.c_str(), src.c_str(), G_URI_FLAGS_NONE, nullptr);
    link.src_origin = resolved ? origin_of(resolved).value_or("null") : "null";
    chain.push_back(std::move(link));
    document = parent;
  }
  return {};
}

gboolean send_report(gpointer data) noexcept {
  auto* page = static_cast<WebKitWebPage*>(data);
  auto& pending = unreported();
  auto it = pending.find(webkit_web_page_get_id(page));
  if (it != pending.end()) {
    WebKitUserMessage* message =
        webkit_user_message_new(frame_guard::kRefusedMessage, g_variant_new("(u)", it->second));
    pending.erase(it);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

struct Budget {
  RateLimit* limit;
  GWeakRef page;
};

gboolean take_token(gpointer data) noexcept {
  auto* budget = static_cast<Budget*>(data);
  if (budget->limit->take(g_get_monotonic_time())) return TRUE;
  g_autoptr(WebKitWebPage) page = WEBKIT_WEB_PAGE(g_weak_ref_get(&budget->page));
  if (page) {
    auto [it, first] = unreported().try_emplace(webkit_web_page_get_id(page), 0);
    ++it->second;
    // One report for what the page's current task refuses, sent when the
    // task is over.
    if (first) g_idle_add_full(G_PRIORITY_DEFAULT, send_report, g_object_ref(page), g_object_unref);
  }
  return FALSE;
}

void free_budget(gpointer data) noexcept {
  auto* budget = static_cast<Budget*>(data);
  g_weak_ref_clear(&budget->page);
  delete budget;
}

// What a frame tells its view, with the frame's origin.
struct Messenger {
  GWeakRef page;
  std::string origin;
};

void send_with_origin(Messenger* messenger, const char* name) {
  g_autoptr(WebKitWebPage) page = WEBKIT_WEB_PAGE(g_weak_ref_get(&messenger->page));
  if (!page) return;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(name, g_variant_new("(s)", messenger->origin.c_str())), nullptr, nullptr, nullptr);
}

void tell_activation(gpointer data) noexcept {
  send_with_origin(static_cast<Messenger*>(data), frame_guard::kActivationMessage);
}

void tell_clipboard_asker(gpointer data) noexcept {
  send_with_origin(static_cast<Messenger*>(data), frame_guard::kClipboardAskerMessage);
}

void free_messenger(gpointer data) noexcept {
  auto* messenger = static_cast<Messenger*>(data);
  g_weak_ref_clear(&messenger->page);
  delete messenger;
}

JSCValue* messenger_function(JSCContext* context, const char* name, WebKitWebPage* page, const std::string& origin,
                             void (*call)(gpointer) noexcept) {
  auto* messenger = new Messenger{{}, origin};
  g_weak_ref_init(&messenger->page, page);
  return jsc_value_new_function(context, name, G_CALLBACK(call), messenger, free_messenger, G_TYPE_NONE, 0);
}

void report_script_failure(JSCContext* context) {
  JSCException* exception = jsc_context_get_exception(context);
  if (!exception) return;
  static bool reported = false;
  if (!reported) {
    reported = true;
    g_autofree char* text = jsc_exception_report(exception);
    std::fprintf(stderr, "frame guard failed in a frame: %s\n", text ? text : "unknown error");
  }
  jsc_context_clear_exception(context);
}

void guard_window(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) document = jsc_context_get_value(context, "document");
  WebKitDOMNode* node = document ? webkit_dom_node_for_js_value(document) : nullptr;
  std::vector<FrameLink> chain;
  if (node && WEBKIT_DOM_IS_DOCUMENT(node)) chain = chain_of(page, WEBKIT_DOM_DOCUMENT(node));
  const bool clipboard = frame_feature_allowed(chain, FrameFeature::ClipboardRead, g_game_origin);
  const bool notifications = frame_feature_allowed(chain, FrameFeature::Notifications, g_game_origin);
  const bool persistence = frame_feature_allowed(chain, FrameFeature::PersistentStorage, g_game_origin);
  const std::string origin = chain.empty() ? "null" : chain.front().origin;
  auto* budget =
      new Budget{&budgets()
                      .try_emplace(origin, frame_guard::kNotificationBurst, frame_guard::kNotificationIntervalUs)
                      .first->second,
                 {}};
  g_weak_ref_init(&budget->page, page);
  g_autoptr(JSCValue) take =
      jsc_value_new_function(context, "take", G_CALLBACK(take_token), budget, free_budget, G_TYPE_BOOLEAN, 0);
  g_autoptr(JSCValue) activated = messenger_function(context, "activated", page, origin, tell_activation);
  g_autoptr(JSCValue) asking = messenger_function(context, "asking", page, origin, tell_clipboard_asker);
  g_autoptr(JSCValue) guard = jsc_context_evaluate(context, kFrameGuardScript, -1);
  if (!guard || !jsc_value_is_function(guard)) return report_script_failure(context);
  g_autoptr(JSCValue) result = jsc_value_function_call(guard, G_TYPE_BOOLEAN, clipboard, G_TYPE_BOOLEAN, notifications,
                                                       G_TYPE_BOOLEAN, persistence, JSC_TYPE_VALUE, take,
                                                       JSC_TYPE_VALUE, activated, JSC_TYPE_VALUE, asking, G_TYPE_NONE);
  report_script_failure(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) noexcept {
  try {
    guard_window(world, page, frame);
  } catch (...) {
    std::fprintf(stderr, "frame guard failed in a frame\n");
  }
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(frame_guard::kReadyMessage, nullptr), nullptr,
                                       nullptr, nullptr);
}

}  // namespace
}  // namespace mv::webview

G_GNUC_END_IGNORE_DEPRECATIONS

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  using namespace mv::webview;
  const char* origin = data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(const_cast<GVariant*>(data), nullptr)
                           : "";
  g_game_origin = origin;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
