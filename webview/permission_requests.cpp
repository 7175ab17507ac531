#include "webview/permission_requests.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <glib/gstdio.h>

#include "core/data_file.hpp"
#include "core/translation.hpp"
#include "core/web_origin.hpp"
#include "webview/door_guard.hpp"
#include "webview/gobject_ptr.hpp"
#include "webview/logic/permission_store.hpp"
#include "webview/notifications.hpp"
#include "webview/webview.hpp"

namespace mv::webview {
namespace {

// Who asks, in a question that is not the page's own request.
constexpr const char* kGameAsker = tr_noop("The game");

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

}  // namespace

// The view's questions: the setup, and who waits for each question on the
// screen, so that a flood of one request puts one question to the player.
struct PermissionQuestions {
  PermissionSetup setup;
  std::map<std::pair<std::string, std::vector<PermissionKind>>, std::vector<std::function<void(bool)>>> waiting;
};

namespace {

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

// Answers from the remembered answers of `origin` (the game's, or a frame's
// the game handed the feature to), or puts the question to the player;
// `done` runs once. A question the player did not answer (the game was
// closed meanwhile) is refused and leaves nothing remembered.
void decide(const std::shared_ptr<PermissionQuestions>& connection, const std::string& origin, const std::string& who,
            std::vector<PermissionKind> kinds, std::function<void(bool)> done) {
  const PermissionSetup& setup = connection->setup;
  AnswerFile& file = AnswerFile::at(setup.answers_file);
  Verdict verdict = remembered_verdict(file.answers(), origin, kinds);
  if (verdict != Verdict::Ask || !setup.hooks || !setup.hooks->ask) return done(verdict == Verdict::Allow);
  auto& queue = connection->waiting[{origin, kinds}];
  queue.push_back(std::move(done));
  if (queue.size() > 1) return;  // already on the screen
  setup.hooks->ask(setup.label, {who, wants_text(kinds)},
                   [connection, origin, kinds, path = setup.answers_file](std::optional<bool> allowed) {
                     auto node = connection->waiting.extract({origin, kinds});
                     if (allowed) {
                       AnswerFile& file = AnswerFile::at(path);
                       for (PermissionKind kind : kinds) file.answers().remember(origin, kind, *allowed);
                       file.save();
                     }
                     if (!node.empty())
                       for (auto& waiting : node.mapped()) waiting(allowed.value_or(false));
                   });
}

bool shows_the_game(WebKitWebView* view) {
  const char* page = webkit_web_view_get_uri(view);
  return !game_origin().empty() && web_origin(page ? page : "") == game_origin();
}

}  // namespace

std::string answers_file_in(const std::string& data_directory) { return data_directory + "/permissions"; }

PermissionRequests::PermissionRequests(WebKitWebView* view, DoorGuard& doors, PermissionSetup setup)
    : doors_(doors),
      questions_(std::make_shared<PermissionQuestions>(PermissionQuestions{std::move(setup), {}})),
      request_(view, "permission-request", G_CALLBACK(on_request), this) {}

PermissionRequests::~PermissionRequests() = default;

bool PermissionRequests::handle(WebKitWebView* view, WebKitPermissionRequest* request) {
  bool pointer_lock = false;
  std::vector<PermissionKind> kinds = kinds_of(request, pointer_lock);
  if (pointer_lock) return false;
  // The top frame must be the game's; which frame below it asks is the web
  // process's frame guard's to judge (a frame the game did not delegate
  // the feature to never gets here), and until it is there for the view,
  // what it judges is refused. The engine itself keeps frames without the
  // game's delegation from the microphone and camera.
  const bool game = shows_the_game(view);
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    answer(request, game && doors_.frames_guarded() && desktop_notifications_granted());
    return true;
  }
  const bool guarded =
      std::ranges::find(kinds, PermissionKind::ClipboardRead) == kinds.end() || doors_.frames_guarded();
  if (kinds.empty() || !game || !guarded) {
    webkit_permission_request_deny(request);
    return true;
  }
  if (kinds == std::vector{PermissionKind::ClipboardRead}) return read_clipboard(request);
  // The page's promise waits until the player answers.
  auto held =
      std::make_shared<GObjectPtr<WebKitPermissionRequest>>(GObjectPtr<WebKitPermissionRequest>::retain(request));
  decide(questions_, game_origin(), game_host(), std::move(kinds),
         [held](bool allowed) { answer(held->get(), allowed); });
  return true;
}

// The engine holds the page's whole web process while a clipboard read
// waits for its answer (its timers stop, the game freezes), so it is
// answered at once: from the remembered answer of the frame that asks, or
// refused while the question goes to the player, whose answer holds for the
// next read. The question names the origin of the frame that asks.
bool PermissionRequests::read_clipboard(WebKitPermissionRequest* request) {
  const std::string origin = doors_.clipboard_asker().value_or(game_origin());
  AnswerFile& file = AnswerFile::at(questions_->setup.answers_file);
  const Verdict verdict = remembered_verdict(file.answers(), origin, {PermissionKind::ClipboardRead});
  answer(request, verdict == Verdict::Allow);
  if (verdict == Verdict::Ask) {
    const std::string host = url_host(origin);
    decide(questions_, origin, host.empty() ? origin : host, {PermissionKind::ClipboardRead}, [](bool) {});
  }
  return true;
}

gboolean PermissionRequests::on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) noexcept {
  try {
    return static_cast<PermissionRequests*>(self)->handle(view, request);
  } catch (...) {
    std::fprintf(stderr, "permission request refused: it could not be handled\n");
    webkit_permission_request_deny(request);
    return TRUE;
  }
}

void PermissionRequests::ask_for_game(WebKitWebView* view, PermissionKind kind, std::function<void(bool)> done) {
  if (!shows_the_game(view)) return done(false);
  decide(questions_, game_origin(), tr(kGameAsker), {kind}, std::move(done));
}

void ask_for_game(WebKitWebView* view, PermissionKind kind, std::function<void(bool)> done) {
  WebviewRecord* record = view ? record_of(view) : nullptr;
  if (!record || !record->permissions) return done(false);
  record->permissions->ask_for_game(view, kind, std::move(done));
}

}  // namespace mv::webview
