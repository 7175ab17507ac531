#include "webview/uri_scheme_glue.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "webview/view_label.hpp"

namespace mv::webview {
namespace {

constexpr const char* kRegisteredKey = "mv-registered-schemes";
// Scheme responses run before ordinary idle work on the main loop.
constexpr int kResponsePriority = 200;
// The text of a load that ends without a response. It is the engine's own
// word for a failed load, so the page learns nothing from it.
constexpr const char* kFailedLoadMessage = "Load failed";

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

// One line for the first failure of its kind: a page can make a handler
// fail on every request.
void report_once(const char* what, const char* detail) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) std::fprintf(stderr, "%s%s\n", what, detail);
}

bool is_printable_or_tab(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7e)) return false;
  }
  return true;
}

// Reads the whole body: the stream is spliced into a growing memory
// stream until it ends (a read error ends it with what was read).
std::vector<unsigned char> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return {};
  g_autoptr(GOutputStream) memory = g_memory_output_stream_new_resizable();
  g_output_stream_splice(memory, stream, G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET, nullptr, nullptr);
  g_object_unref(stream);
  auto* out = G_MEMORY_OUTPUT_STREAM(memory);
  const auto* data = static_cast<const unsigned char*>(g_memory_output_stream_get_data(out));
  return std::vector<unsigned char>(data, data + g_memory_output_stream_get_data_size(out));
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

// The answer to one request, shared by the copies of its responder: the
// first response finishes the request; when the last copy goes without one
// (a handler that failed, or dropped it), the request is finished with an
// error. Either way on the main loop, exactly once.
class Answer {
 public:
  explicit Answer(WebKitURISchemeRequest* request) : request_(hold(request)) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() {
    if (!used_.exchange(true)) post(std::nullopt);
  }

  void give(SchemeResponse response) {
    if (!used_.exchange(true)) post(std::move(response));
  }

 private:
  void post(std::optional<SchemeResponse> response) {
    struct Pending {
      std::shared_ptr<WebKitURISchemeRequest> request;
      std::optional<SchemeResponse> response;
    };
    g_main_context_invoke_full(
        nullptr, kResponsePriority,
        [](gpointer p) -> gboolean {
          auto* pending = static_cast<Pending*>(p);
          if (pending->response)
            finish(pending->request.get(), *pending->response);
          else
            finish_with_error(pending->request.get(), G_IO_ERROR, kFailedLoadMessage);
          return G_SOURCE_REMOVE;
        },
        new Pending{request_, std::move(response)}, [](gpointer p) { delete static_cast<Pending*>(p); });
  }

  std::shared_ptr<WebKitURISchemeRequest> request_;
  std::atomic<bool> used_{false};
};

bridge::SchemeResponder responder_for(WebKitURISchemeRequest* request) {
  auto answer = std::make_shared<Answer>(request);
  return [answer](SchemeResponse response) { answer->give(std::move(response)); };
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

  const std::string label = view_label(webkit_uri_scheme_request_get_web_view(request));
  try {
    // A handler that fails drops its responder, which finishes the request
    // with an error.
    handler(label, out, responder_for(request));
  } catch (const std::exception& e) {
    report_once("a scheme handler failed: ", e.what());
  } catch (...) {
    report_once("a scheme handler failed", "");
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
