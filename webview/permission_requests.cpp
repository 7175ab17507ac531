#include "webview/permission_requests.hpp"

#include <cstdio>
#include <map>
#include <vector>

#include <glib/gstdio.h>

#include "core/data_file.hpp"
#include "core/deployment.hpp"
#include "webview/gobject_ptr.hpp"
#include "webview/logic/permission_store.hpp"

namespace mv::webview {
namespace {

// The remembered answers of one file, read when the first request needs
// them (nothing is read at start-up) and written back after every answer.
class AnswerFile {
 public:
  static AnswerFile& at(const std::string& path) {
    static std::map<std::string, AnswerFile> files;
    auto [it, added] = files.try_emplace(path);
    if (added) it->second.path_ = path;
    return it->second;
  }

  PermissionAnswers& answers() {
    if (!loaded_) load();
    return answers_;
  }

  void save() {
    if (path_.empty()) return;
    std::string text = answers_.text();
    g_autoptr(GError) error = nullptr;
    // Written to a new file renamed over the old one, so that a crash never
    // leaves half a file.
    if (!g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error))
      std::fprintf(stderr, "permission answers not saved: %s\n", error->message);
  }

 private:
  void load() {
    loaded_ = true;
    if (path_.empty()) return;
    // Anything but a small regular file is not read (a FIFO would hold the
    // main thread, a device would fill the memory); the next answer renames
    // a new file over it.
    auto text = read_data_file(path_, kDataFileLimit);
    if (!text) {
      std::fprintf(stderr, "permission answers not read, asking again: %s: %s\n", path_.c_str(), text.error().c_str());
      return;
    }
    if (!*text) return;
    auto parsed = PermissionAnswers::parse(**text);
    if (!parsed) {
      std::fprintf(stderr, "permission answers in %s are damaged, asking again: %s\n", path_.c_str(),
                   parsed.error().c_str());
      return;
    }
    answers_ = std::move(*parsed);
  }

  std::string path_;
  bool loaded_ = false;
  PermissionAnswers answers_;
};

struct Connection {
  PermissionSetup setup;
};

// The kinds a request asks for; none: a request that is never put to the
// player. `pointer_lock` is set for the one kind the engine answers itself.
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request, bool& pointer_lock) {
  pointer_lock = WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request);
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::ClipboardRead};
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return {};
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // Sharing the screen is not something the game asks for.
  if (webkit_user_media_permission_is_for_display_device(media)) return {};
  std::vector<PermissionKind> kinds;
  if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
  if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
  return kinds;
}

void answer(WebKitPermissionRequest* request, bool allowed) {
  if (allowed)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) noexcept {
  try {
    const PermissionSetup& setup = static_cast<Connection*>(data)->setup;
    bool pointer_lock = false;
    std::vector<PermissionKind> kinds = kinds_of(request, pointer_lock);
    if (pointer_lock) return FALSE;
    const std::string game = std::string(deployment::game_origin());
    const char* page = webkit_web_view_get_uri(view);
    auto origin = web_origin(page ? page : "");
    if (kinds.empty() || !origin || origin != web_origin(game)) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    AnswerFile& file = AnswerFile::at(setup.answers_file);
    Verdict verdict = remembered_verdict(file.answers(), *origin, kinds);
    if (verdict != Verdict::Ask || !setup.hooks || !setup.hooks->ask) {
      answer(request, verdict == Verdict::Allow);
      return TRUE;
    }
    // The page's promise waits until the player answers.
    auto held =
        std::make_shared<GObjectPtr<WebKitPermissionRequest>>(GObjectPtr<WebKitPermissionRequest>::retain(request));
    setup.hooks->ask(setup.label, {url_host(game), wants_text(kinds)},
                     [held, kinds, origin = *origin, path = setup.answers_file](bool allowed) {
                       AnswerFile& file = AnswerFile::at(path);
                       for (PermissionKind kind : kinds) file.answers().remember(origin, kind, allowed);
                       file.save();
                       answer(held->get(), allowed);
                     });
    return TRUE;
  } catch (...) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
}

void delete_connection(gpointer data, GClosure*) noexcept { delete static_cast<Connection*>(data); }

}  // namespace

std::string answers_file_in(const std::string& data_directory) { return data_directory + "/permissions"; }

void connect_permission_requests(WebKitWebView* view, PermissionSetup setup) {
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), new Connection{std::move(setup)},
                        delete_connection, GConnectFlags(0));
}

}  // namespace mv::webview
