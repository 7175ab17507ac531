#include "webview/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <glib/gstdio.h>

#include "core/stderr_line.hpp"
#include "core/translation.hpp"
#include "webview/door_guard.hpp"
#include "webview/gobject_ptr.hpp"
#include "webview/logic/download_name.hpp"
#include "webview/notifications.hpp"
#include "webview/permission_requests.hpp"
#include "webview/webview.hpp"

namespace mv::webview {
namespace {

constexpr const char* kConnectedKey = "mv-downloads-connected";
constexpr const char* kFailedKey = "mv-download-failed";
constexpr const char* kRefusedKey = "mv-download-refused";
constexpr unsigned kMaxNumber = 10000;

// The folder, created when missing (GLib reads the desktop's folder names
// once per process).
std::string folder() {
  const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string dir =
      download_folder(desktop ? std::optional<std::string_view>(desktop) : std::nullopt, g_get_home_dir());
  g_mkdir_with_parents(dir.c_str(), 0755);
  return dir;
}

// Creates the first free name in `dir` and returns its path: holding the
// name from the start keeps two downloads of one name, or another program,
// from ending up in the same file.
std::string reserve(const std::string& dir, const std::string& name) {
  for (unsigned n = 0; n < kMaxNumber; ++n) {
    std::string path = dir + "/" + numbered_name(name, n);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

void save(WebKitDownload* download, const std::string& suggested) {
  const std::string dir = folder();
  const std::string path = reserve(dir, safe_file_name(suggested));
  if (path.empty()) {
    std::fprintf(stderr, "download not saved: no free name in %s\n", dir.c_str());
    webkit_download_cancel(download);
    return;
  }
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // Only our own empty reservation is overwritten.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
}

// A download the player did not allow: cancelled, and counted with the
// page's other refusals instead of a line of its own.
void refuse(WebKitDownload* download, WebKitWebView* view) {
  g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
  if (WebviewRecord* record = view ? record_of(view) : nullptr) record->doors.count_refused(Refused::Download);
  webkit_download_cancel(download);
}

// Who started the download, as far as its request tells.
std::optional<std::string> initiator_of(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return download_initiator(uri ? uri : "", referer ? referer : "");
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) noexcept {
  try {
    WebKitWebView* view = webkit_download_get_web_view(download);
    // A download with the player's fresh activation, and the game's first
    // one without, need nothing; the game's further ones wait for the
    // player's answer (asked once, remembered), and go on from here when it
    // comes: the engine holds a download until it has a destination.
    WebviewRecord* record = view ? record_of(view) : nullptr;
    const DownloadVerdict verdict =
        record ? record->doors.decide_download(initiator_of(download)) : DownloadVerdict::Save;
    if (verdict == DownloadVerdict::Save) {
      save(download, suggested ? suggested : "");
      return TRUE;
    }
    if (verdict == DownloadVerdict::Refuse) {
      refuse(download, view);
      return TRUE;
    }
    auto held = std::make_shared<GObjectPtr<WebKitDownload>>(GObjectPtr<WebKitDownload>::retain(download));
    auto watched = std::make_shared<GObjectPtr<WebKitWebView>>(GObjectPtr<WebKitWebView>::retain(view));
    ask_for_game(view, PermissionKind::Downloads,
                 [held, watched, name = std::string(suggested ? suggested : "")](bool allowed) {
                   if (allowed)
                     save(held->get(), name);
                   else
                     refuse(held->get(), watched->get());
                 });
  } catch (...) {
    std::fprintf(stderr, "download not saved: it could not be handled\n");
    webkit_download_cancel(download);
  }
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) noexcept {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  if (g_object_get_data(G_OBJECT(download), kRefusedKey)) return;
  const char* uri = webkit_download_get_destination(download);
  g_autofree char* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  std::fprintf(stderr, "download failed: %s\n", error ? error->message : "no reason given");
  // The reservation, when nothing was written into it.
  GStatBuf st;
  if (path && g_stat(path, &st) == 0 && st.st_size == 0) g_unlink(path);
}

void on_finished(WebKitDownload* download, gpointer) noexcept {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const char* uri = webkit_download_get_destination(download);
  g_autofree char* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  if (!path) return;
  g_autofree char* name = g_path_get_basename(path);
  g_autofree char* dir = g_path_get_dirname(path);
  at_c_boundary("downloads on_finished", [&] {
    notify_player(tr("Download complete"),
                  // TRANSLATORS: "save.json was saved in /home/robin/Downloads".
                  tr_format("%s was saved in %s", name, dir));
  });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void save_downloads_in_download_folder(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kConnectedKey)) return;
  g_object_set_data(G_OBJECT(context), kConnectedKey, GINT_TO_POINTER(1));
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace mv::webview
