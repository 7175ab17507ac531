/*
 * Wraps WebKit's asynchronous cookie calls in std::function callbacks and plain CookieData values.
 * Each request moves its callback to the heap with hold and passes it through the C API as the
 * user data pointer; the completion lambda takes it back with release, calls it once and frees it.
 * Soup cookies and GLib errors are converted and freed inside this code, so callers handle only
 * standard types.
 */
#include "webview/cookies.hpp"

#include <libsoup/soup.h>

#include <memory>

namespace mv::webview {
namespace {

// Both getters return borrowed pointers, so nothing here is to be unreferenced.
WebKitCookieManager* cookie_manager(WebKitWebView* view) {
  return webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view));
}

CookieData from_soup(SoupCookie* cookie) {
  CookieData out;
  out.name = soup_cookie_get_name(cookie);
  out.value = soup_cookie_get_value(cookie);
  out.domain = soup_cookie_get_domain(cookie);
  out.path = soup_cookie_get_path(cookie);
  // A session cookie has no expiry date; out.expires then stays empty.
  if (GDateTime* expires = soup_cookie_get_expires(cookie)) out.expires = g_date_time_to_unix(expires);
  out.secure = soup_cookie_get_secure(cookie);
  out.http_only = soup_cookie_get_http_only(cookie);
  return out;
}

// The caller owns the returned cookie and must free it with soup_cookie_free.
SoupCookie* to_soup(const CookieData& data) {
  // A max age of -1 makes a session cookie; the block below turns it into a persistent one when an
  // expiry is given.
  SoupCookie* cookie =
      soup_cookie_new(data.name.c_str(), data.value.c_str(), data.domain.c_str(), data.path.c_str(), -1);
  if (data.expires) {
    GDateTime* expires = g_date_time_new_from_unix_utc(*data.expires);
    soup_cookie_set_expires(cookie, expires);
    // The cookie holds its own reference to the date, so the local one is dropped.
    g_date_time_unref(expires);
  }
  soup_cookie_set_secure(cookie, data.secure);
  soup_cookie_set_http_only(cookie, data.http_only);
  return cookie;
}

// Takes ownership of the error and frees it. Only the local copy of the pointer is reset, so the
// caller must not use its own afterwards. A null error yields "unknown error".
std::string take_message(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// Pairs with release, which must name the same Done type, since the void pointer in between
// carries no type to check. A pointer from hold has to be released exactly once: never leaks the
// callback, twice frees it twice.
template <typename Done>
gpointer hold(Done done) {
  return new Done(std::move(done));
}

template <typename Done>
std::unique_ptr<Done> release(gpointer data) {
  return std::unique_ptr<Done>(static_cast<Done*>(data));
}

using ListDone = std::function<void(CookiesResult)>;
using OneDone = std::function<void(CookieResult)>;

// Takes ownership of both arguments. On an error the list is null by GLib convention, so only the
// error needs freeing. Otherwise the values are copied out first, and then the list nodes and the
// cookies in them are freed together.
CookiesResult cookie_list(GList* cookies, GError* error) {
  if (error) return std::unexpected(take_message(error));
  std::vector<CookieData> out;
  for (GList* item = cookies; item; item = item->next) out.push_back(from_soup(static_cast<SoupCookie*>(item->data)));
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  return out;
}

}  // namespace

void list_cookies(WebKitWebView* view, const std::optional<std::string>& url, std::function<void(CookiesResult)> done) {
  WebKitCookieManager* manager = cookie_manager(view);
  if (url) {
    // The lambda must capture nothing to convert to a C callback, which is why done travels as
    // user data. The temporary unique_ptr in it lives to the end of the full expression, so the
    // callback is destroyed only after it has run.
    webkit_cookie_manager_get_cookies(
        manager, url->c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
          (*release<ListDone>(data))(cookie_list(cookies, error));
        },
        hold<ListDone>(std::move(done)));
    return;
  }
  webkit_cookie_manager_get_all_cookies(
      manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        (*release<ListDone>(data))(cookie_list(cookies, error));
      },
      hold<ListDone>(std::move(done)));
}

namespace {

using ChangeStart = void (*)(WebKitCookieManager*, SoupCookie*, GCancellable*, GAsyncReadyCallback, gpointer);
using ChangeFinish = gboolean (*)(WebKitCookieManager*, GAsyncResult*, GError**);

// Adding and deleting share their shape: one cookie in, success or an error out.
template <ChangeStart start, ChangeFinish finish>
void change_cookie(WebKitWebView* view, const CookieData& cookie, std::function<void(CookieResult)> done) {
  SoupCookie* soup = to_soup(cookie);
  // start and finish are template parameters, so the lambda can name finish without capturing it.
  start(
      cookie_manager(view), soup, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        // On success error stays null and is left alone; on failure take_message frees it.
        bool ok = finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        (*release<OneDone>(data))(ok ? CookieResult{} : std::unexpected(take_message(error)));
      },
      hold<OneDone>(std::move(done)));
  // The manager does not take ownership of the cookie, so it is freed here, without waiting for
  // the answer.
  soup_cookie_free(soup);
}

}  // namespace

void add_cookie(WebKitWebView* view, const CookieData& cookie, std::function<void(CookieResult)> done) {
  // The two arguments must belong to the same operation, because a finish function accepts only
  // the result of its own start function.
  change_cookie<webkit_cookie_manager_add_cookie, webkit_cookie_manager_add_cookie_finish>(view, cookie,
                                                                                           std::move(done));
}

void delete_cookie(WebKitWebView* view, const CookieData& cookie, std::function<void(CookieResult)> done) {
  change_cookie<webkit_cookie_manager_delete_cookie, webkit_cookie_manager_delete_cookie_finish>(view, cookie,
                                                                                                 std::move(done));
}

std::optional<std::string> current_url(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // The URI is null while the view has nothing loaded. Otherwise it is copied, because the string
  // belongs to the view and may be replaced by the next navigation.
  if (!uri) return std::nullopt;
  return std::string(uri);
}

}  // namespace mv::webview
