#pragma once
// Requests and responses of the custom URI schemes as the bridge sees them:
// plain values, independent of the web engine that carries them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv::bridge {

// Header name and value, in the order they were added. Values are bytes as
// received; the checks below say whether they are usable as text.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
  std::string method = "GET";
  std::string uri;
  Headers headers;
  std::vector<unsigned char> body;
  // Set by the web view glue instead of `body`. The engine fails, taking
  // the process down, on reading some bodies a page can send (ones backed
  // by a Blob or File), so the body is read only by a handler whose answer
  // depends on it. Callable during the handler call, on its thread.
  std::function<std::vector<unsigned char>()> read_body;
};

// The body of `request`: read now when the glue left it unread.
std::vector<unsigned char> body_of(const SchemeRequest& request);

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::vector<unsigned char> body;
  // No response at all: the request ends as a failed load, as when the
  // network is down, and the page gets no status, header or text from it.
  bool network_failure = false;

  static SchemeResponse failed_load() {
    SchemeResponse r;
    r.network_failure = true;
    return r;
  }
};

// Takes the response to one scheme request. Callable once, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

// The first header whose name equals `name` ignoring ASCII case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// True when every byte is visible ASCII (space to tilde) or a tab: the
// values that can be read as header text.
bool is_visible_header_text(std::string_view value);

// Whether a request from the web engine can carry this header: the name is
// an HTTP token and the value has no control character but tab, and no DEL.
bool is_header_name(std::string_view name);
bool is_header_field_value(std::string_view value);

// A body made of the bytes of `text`.
std::vector<unsigned char> to_body(std::string_view text);

}  // namespace mv::bridge
