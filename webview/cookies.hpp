#pragma once
// Cookies of a web view's context, through its cookie manager: list, add
// and delete, plus the view's current URL. Main thread; the callbacks run
// on the main thread once WebKitGTK has answered.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace mv::webview {

struct CookieData {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  std::optional<std::int64_t> expires;  // Unix seconds; none for a session cookie
  bool secure = false;
  bool http_only = false;
  bool operator==(const CookieData&) const = default;
};

using CookiesResult = std::expected<std::vector<CookieData>, std::string>;
using CookieResult = std::expected<void, std::string>;

// Every cookie of the view's context, or, with `url`, those a request to it
// would carry.
void list_cookies(WebKitWebView* view, const std::optional<std::string>& url, std::function<void(CookiesResult)> done);
void add_cookie(WebKitWebView* view, const CookieData& cookie, std::function<void(CookieResult)> done);
// Deletes the cookie with the same name, domain and path.
void delete_cookie(WebKitWebView* view, const CookieData& cookie, std::function<void(CookieResult)> done);

// The URL the view shows, if any.
std::optional<std::string> current_url(WebKitWebView* view);

}  // namespace mv::webview
