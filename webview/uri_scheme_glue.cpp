#include "webview/uri_scheme_glue.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace mv::webview {
namespace {

constexpr const char* kRegisteredKey = "mv-registered-schemes";
constexpr const char* kLabelKey = "webview_id";
// Scheme responses run before ordinary idle work on the main loop.
constexpr int kResponsePriority = 200;
// The text of a load that ends without a response. It is the engine's own
// word for a failed load, so the page learns nothing from it.
constexpr const char* kFailedLoadMessage = "Load failed";
// The first buffer for a request body, and the read that tells whether
// more follows once a buffer is full.
constexpr std::size_t kBodyChunk = 16 * 1024;

using bridge::SchemeRequest;
using bridge::SchemeResponse;

// Releases the request on the main thread, whichever thread drops it last.
std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return {request, [](WebKitURISchemeRequest* r) {
            g_main_context_invoke_full(
                nullptr, kResponsePriority,
                [](gpointer p) -> gboolean {
                  g_object_unref(p);
                  return G_SOURCE_REMOVE;
                },
                r, nullptr);
          }};
}

bool is_printable_or_tab(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7e)) return false;
  }
  return true;
}

// Reads the whole body into one buffer. A read may return less than was
// asked for before the end of the stream, so only a read of nothing ends
// the body; a read error ends it with what was read. The bytes land in the
// buffer itself, which grows by doubling (the engine announces no length).
std::vector<unsigned char> read_body(WebKitURISchemeRequest* request) {
  std::vector<unsigned char> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  body.resize(kBodyChunk);
  std::size_t filled = 0;
  while (true) {
    if (filled == body.size()) {
      // Full: a read into a small buffer first tells whether anything
      // follows, so that a body that fills the buffer exactly is not copied
      // into a bigger one.
      unsigned char probe[kBodyChunk];
      const gssize n = g_input_stream_read(stream, probe, sizeof probe, nullptr, nullptr);
      if (n <= 0) break;
      body.resize(body.size() * 2);
      std::copy_n(probe, n, body.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += static_cast<std::size_t>(n);
      continue;
    }
    const gssize n = g_input_stream_read(stream, body.data() + filled, body.size() - filled, nullptr, nullptr);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  body.resize(filled);
  g_object_unref(stream);
  return body;
}

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, const char* message) {
  GError* error = g_error_new_literal(domain, 0, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish(WebKitURISchemeRequest* request, SchemeResponse& response) {
  if (response.network_failure) return finish_with_error(request, G_IO_ERROR, kFailedLoadMessage);
  // The engine reads the body from a stream over the response's own
  // buffer, which the stream frees when the engine is done with it.
  const auto size = static_cast<gint64>(response.body.size());
  auto* body = new std::vector<unsigned char>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status), nullptr);
  if (auto type = bridge::find_header(response.headers, "content-type"); type && is_printable_or_tab(*type))
    webkit_uri_scheme_response_set_content_type(out, std::string(*type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), is_printable_or_tab(value) ? value.c_str() : "");
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
}

// A one-shot responder that posts the response to the main loop.
bridge::SchemeResponder responder_for(WebKitURISchemeRequest* request) {
  auto held = hold(request);
  auto used = std::make_shared<std::atomic<bool>>(false);
  return [held, used](SchemeResponse response) {
    if (used->exchange(true)) return;
    struct Pending {
      std::shared_ptr<WebKitURISchemeRequest> request;
      SchemeResponse response;
    };
    g_main_context_invoke_full(
        nullptr, kResponsePriority,
        [](gpointer p) -> gboolean {
          auto* pending = static_cast<Pending*>(p);
          finish(pending->request.get(), pending->response);
          return G_SOURCE_REMOVE;
        },
        new Pending{held, std::move(response)}, [](gpointer p) { delete static_cast<Pending*>(p); });
  };
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const auto& handler = *static_cast<SchemeHandler*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri) return finish_with_error(request, G_FILE_ERROR, "Could not get uri.");
  SchemeRequest out;
  out.uri = uri;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      if (bridge::is_header_name(name) && bridge::is_header_field_value(value)) out.headers.emplace_back(name, value);
  }
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  // Left to the handler: the engine crashes on reading a body backed by a
  // Blob or File, which any page can send.
  out.read_body = [held = hold(request)] { return read_body(held.get()); };
  if (!bridge::is_header_name(out.method) || !g_uri_is_valid(uri, G_URI_FLAGS_NONE, nullptr))
    return finish_with_error(request, G_URI_ERROR, "Internal server error: could not create request.");

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey)) : nullptr;
  try {
    handler(label ? label : "", out, responder_for(request));
  } catch (...) {
    // A failing handler leaves the request unanswered rather than taking
    // the process down from inside the engine's callback.
  }
}

}  // namespace

std::expected<void, std::string> register_uri_scheme(WebKitWebContext* context, std::string_view scheme,
                                                     SchemeHandler handler) {
  auto* registered = static_cast<std::set<std::string>*>(g_object_get_data(G_OBJECT(context), kRegisteredKey));
  if (!registered) {
    registered = new std::set<std::string>();
    g_object_set_data_full(G_OBJECT(context), kRegisteredKey, registered,
                           [](gpointer p) { delete static_cast<std::set<std::string>*>(p); });
  }
  std::string name(scheme);
  if (registered->contains(name)) return {};
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  if (!security) return std::unexpected("the web context has no security manager");
  registered->insert(name);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request,
                                         new SchemeHandler(std::move(handler)),
                                         [](gpointer p) { delete static_cast<SchemeHandler*>(p); });
  return {};
}

}  // namespace mv::webview
