#include "updater/http_client.hpp"

#include <curl/curl.h>
#include <glib.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "updater/content_length.hpp"
#include "updater/desktop_proxy.hpp"
#include "updater/tls_library.hpp"
#include "updater/trust_store.hpp"

namespace mv::updater {
namespace {

constexpr std::string_view kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";
constexpr std::string_view kSystemCaDir = "/etc/ssl/certs";
constexpr long kReceiveBufferSize = 512 * 1024;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// An environment value that is set and non-empty.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> env_either(const char* upper, const char* lower) {
  if (auto v = env(upper)) return v;
  return env(lower);
}

// Whether the proxy variables name any proxy at all; then they alone decide.
bool environment_names_a_proxy() {
  return env_either("ALL_PROXY", "all_proxy") || env_either("HTTPS_PROXY", "https_proxy") ||
         env_either("HTTP_PROXY", "http_proxy");
}

// The proxy for one request ("" for none): the transport's own choice, else
// the proxy variables when they name one, else the desktop's settings for
// this URL, as the web view gets them.
std::expected<std::string, std::string> proxy_for(const TransportSettings& transport, const std::string& url) {
  if (transport.no_proxy) return std::string();
  if (transport.proxy) return *transport.proxy;
  if (environment_names_a_proxy()) return environment_proxy_for(url);
  return desktop_proxy_for(url);
}

// Hands the kept certificate store to the connection's TLS context, in place
// of one libcurl would build from files.
CURLcode use_trust_store(CURL*, void* ssl_ctx, void* store) noexcept {
  tls_library().SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

// Loads libcurl (once) and initialises it (once).
std::expected<const TlsLibrary*, std::string> curl_initialised() {
  auto lib = load_tls_library();
  if (!lib) return lib;
  static std::once_flag once;
  std::call_once(once, [&] { (*lib)->global_init(CURL_GLOBAL_DEFAULT); });
  return lib;
}

struct CurlDeleter {
  void operator()(CURL* h) const noexcept { tls_library().easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const noexcept { tls_library().slist_free_all(l); }
};

// Notes when the transfer last received something: a header line or body
// bytes. The progress callback, which libcurl calls about once a second
// also while nothing arrives (and during connection set-up), ends the
// transfer once that is longer ago than the limit.
struct StallWatch {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds limit{};
  Clock::time_point last = Clock::now();
  bool stalled = false;

  void received() { last = Clock::now(); }
  bool expired() {
    stalled = Clock::now() - last >= limit;
    return stalled;
  }
};

// State shared with the libcurl callbacks of one transfer.
struct Transfer {
  CURL* handle = nullptr;
  const HttpHandlers* handlers = nullptr;
  ResponseHead head;
  bool head_done = false;
  bool stopped_after_head = false;
  bool aborted_by_data = false;
  std::uint64_t received = 0;
  StallWatch stall;

  // The head is complete once the first body byte arrives, or, for a
  // response without a body, when the transfer ends.
  bool finish_head() {
    head_done = true;
    tls_library().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
    if (handlers->on_head && !handlers->on_head(head)) {
      stopped_after_head = true;
      return false;
    }
    return true;
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  t->stall.received();
  try {
    if (line.starts_with("HTTP/")) {
      // A new response begins (after a redirect or an interim answer).
      t->head.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->head.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
  } catch (...) {
    return 0;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  t->stall.received();
  try {
    if (!t->head_done && !t->finish_head()) return 0;
    std::span<const unsigned char> chunk(reinterpret_cast<const unsigned char*>(data), size * count);
    t->received += chunk.size();
    if (t->handlers->on_data && !t->handlers->on_data(chunk)) {
      t->aborted_by_data = true;
      return 0;
    }
    t->stall.received();  // a slow consumer is not a stalled host
  } catch (...) {
    t->aborted_by_data = true;
    return 0;
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<Transfer*>(user)->stall.expired() ? 1 : 0;
}

// A redirect to a scheme the transfer may not use (https to http) ends as an
// unsupported protocol after a 3xx answer.
bool refused_redirect(CURL* h, CURLcode rc) {
  long status = 0;
  tls_library().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return rc == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400;
}

bool valid_url(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  g_uri_unref(uri);
  return true;
}

std::string scheme_of(std::string_view url) {
  const std::string text(url);
  // Interned and in lower case.
  const char* scheme = g_uri_peek_scheme(text.c_str());
  return scheme ? scheme : "";
}

// A body is truncated when the connection ended before the length the
// server announced (a chunked body carries its own framing).
bool truncated(const Transfer& t) {
  if (auto te = find_header(t.head.headers, "Transfer-Encoding"); te && te->find("chunked") != std::string::npos)
    return false;
  auto expected = parse_content_length(find_header(t.head.headers, "Content-Length"));
  return expected && t.received < *expected;
}

}  // namespace

bool has_header(const HeaderList& headers, std::string_view name) { return find_header(headers, name).has_value(); }

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::string HttpFailure::message() const {
  std::string text;
  switch (kind) {
    case HttpFailureKind::Builder:
      text = "builder error";
      break;
    case HttpFailureKind::Request:
      text = "error sending request";
      break;
    case HttpFailureKind::Redirect:
      text = "error following redirect";
      break;
    case HttpFailureKind::Body:
      text = "request or response body error";
      break;
    case HttpFailureKind::Decode:
      text = "error decoding response body";
      break;
  }
  if (!url.empty()) text += " for url (" + url + ")";
  return text;
}

std::string ca_file_location() { return env("SSL_CERT_FILE").value_or(std::string(kSystemCaFile)); }
std::string ca_dir_location() { return env("SSL_CERT_DIR").value_or(std::string(kSystemCaDir)); }

std::string environment_proxy_for(std::string_view url) {
  std::string scheme = scheme_of(url);
  std::optional<std::string> specific;
  // HTTP_PROXY is ignored under CGI, where a client could set it as a header.
  if (scheme == "http" && !env("REQUEST_METHOD")) specific = env_either("HTTP_PROXY", "http_proxy");
  if (scheme == "https") specific = env_either("HTTPS_PROXY", "https_proxy");
  if (specific) return *specific;
  return env_either("ALL_PROXY", "all_proxy").value_or("");
}

std::string environment_no_proxy() { return env_either("NO_PROXY", "no_proxy").value_or(""); }

namespace {

// One request: a GET, or a POST when `post_body` is given.
std::expected<ResponseHead, HttpFailure> send_request(const TransportSettings& transport, const std::string& url,
                                                      const HeaderList& headers,
                                                      std::optional<std::string_view> post_body,
                                                      const HttpHandlers& handlers) {
  auto fail = [&](HttpFailureKind kind, std::string detail, bool with_url = true) {
    return std::unexpected(HttpFailure{kind, with_url ? url : std::string(), std::move(detail)});
  };
  if (transport.proxy && !valid_url(*transport.proxy))
    return fail(HttpFailureKind::Builder, "unusable proxy URL", false);

  auto loaded = curl_initialised();
  if (!loaded) return fail(HttpFailureKind::Builder, loaded.error(), false);
  const TlsLibrary& curl = **loaded;
  std::unique_ptr<CURL, CurlDeleter> handle(curl.easy_init());
  if (!handle) return fail(HttpFailureKind::Builder, "curl_easy_init failed", false);
  CURL* h = handle.get();

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl.slist_append(header_list.get(), line.c_str());
    if (next) {
      header_list.release();
      header_list.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& [name, value] : headers)
    if (!append(name + ": " + value)) return fail(HttpFailureKind::Builder, "out of memory", false);
  // The body is read to the end of the connection, so ask the server to
  // close it after this one response.
  if (!has_header(headers, "Connection") && !append("Connection: close"))
    return fail(HttpFailureKind::Builder, "out of memory", false);
  // A body goes at once: without this libcurl first asks the server whether
  // it wants a body of that size and waits for its answer.
  if (post_body && !has_header(headers, "Expect") && !append("Expect:"))
    return fail(HttpFailureKind::Builder, "out of memory", false);

  // The system's certificates reach the TLS library as one store, read
  // once per process: libcurl's own file and directory options fail on a
  // missing file and skip bundles that are not named by hash. Without
  // certificate checks nothing needs to be trusted.
  TrustStorePtr trusted;
  if (!transport.dangerous_accept_invalid_certs) {
    auto store = trust_store(ca_file_location(), ca_dir_location());
    if (!store) return fail(HttpFailureKind::Builder, store.error(), false);
    trusted = std::move(*store);
  }
  auto proxy = proxy_for(transport, url);
  if (!proxy) return fail(HttpFailureKind::Builder, proxy.error(), false);
  std::string no_proxy = (transport.no_proxy || transport.proxy) ? "" : environment_no_proxy();

  Transfer transfer;
  transfer.handle = h;
  transfer.handlers = &handlers;
  transfer.stall.limit = transport.stall_limit;
  char errbuf[CURL_ERROR_SIZE] = {};

  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl.easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_URL, url.c_str());
  if (post_body) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, post_body->data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  set(CURLOPT_HTTPHEADER, header_list.get());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Only https, like every endpoint and release URL, unless plain http is
  // allowed outright.
  set(CURLOPT_PROTOCOLS_STR, transport.dangerous_insecure_transport_protocol ? "http,https" : "https");
  set(CURLOPT_FOLLOWLOCATION, post_body ? 0L : 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // A redirect must stay on https unless plain http is allowed outright.
  set(CURLOPT_REDIR_PROTOCOLS_STR, transport.dangerous_insecure_transport_protocol ? "http,https" : "https");
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  if (trusted) {
    set(CURLOPT_SSL_CTX_FUNCTION, use_trust_store);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(trusted.get()));
  }
  set(CURLOPT_SSL_VERIFYPEER, transport.dangerous_accept_invalid_certs ? 0L : 1L);
  set(CURLOPT_SSL_VERIFYHOST, transport.dangerous_accept_invalid_hostnames ? 0L : 2L);
  set(CURLOPT_PROXY, proxy->c_str());
  set(CURLOPT_NOPROXY, no_proxy.c_str());
  // The body is read to the end of the connection, whatever length was
  // announced; what reads it (the manifest, the release) refuses a body
  // that goes past the announced length or its own limit.
  set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  // Large reads: a release is hundreds of megabytes, and each wake-up of the
  // transfer loop costs more than the copy.
  set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  if (transport.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(transport.timeout->count()));
  set(CURLOPT_HEADERFUNCTION, on_header_line);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  set(CURLOPT_XFERINFODATA, &transfer);
  if (!ok) return fail(HttpFailureKind::Builder, "unsupported client option", false);

  transfer.stall.received();  // the clock starts with the transfer
  CURLcode rc = curl.easy_perform(h);
  std::string detail = transfer.stall.stalled ? "no data received within the stall limit"
                       : errbuf[0]            ? errbuf
                                              : curl.easy_strerror(rc);
  if (rc == CURLE_OK) {
    if (!transfer.head_done) transfer.finish_head();
    if (!transfer.stopped_after_head && truncated(transfer))
      return fail(HttpFailureKind::Body, "connection closed before the announced length");
    return transfer.head;
  }
  if (transfer.stopped_after_head) return transfer.head;
  if (transfer.aborted_by_data) return fail(HttpFailureKind::Body, "the body could not be stored");
  if (rc == CURLE_TOO_MANY_REDIRECTS || refused_redirect(h, rc)) return fail(HttpFailureKind::Redirect, detail);
  if (transfer.head_done) return fail(HttpFailureKind::Body, detail);
  if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) return fail(HttpFailureKind::Builder, detail);
  return fail(HttpFailureKind::Request, detail);
}

}  // namespace

std::expected<ResponseHead, HttpFailure> http_get(const TransportSettings& transport, const std::string& url,
                                                  const HeaderList& headers, const HttpHandlers& handlers) {
  return send_request(transport, url, headers, std::nullopt, handlers);
}

std::expected<ResponseHead, HttpFailure> http_post(const TransportSettings& transport, const std::string& url,
                                                   const HeaderList& headers, std::string_view body,
                                                   const HttpHandlers& handlers) {
  return send_request(transport, url, headers, body, handlers);
}

}  // namespace mv::updater
