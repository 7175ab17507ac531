#pragma once
// The player's remembered answers to pages' permission requests, one per
// origin and kind, and the text of the small file that keeps them:
//
//   # comment lines and blank lines are skipped
//   https://play.mournvale.com microphone allow
//   https://play.mournvale.com clipboard-read deny
//
// Pure: no file access here.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/web_origin.hpp"

namespace mv::webview {

// Downloads: more than one download in one page load.
enum class PermissionKind { Microphone, Camera, ClipboardRead, Downloads };

// The kind's word in the file ("microphone", "camera", "clipboard-read",
// "downloads").
std::string_view kind_name(PermissionKind kind);

class PermissionAnswers;

// What the player has said about every kind of one request: allowed when
// every kind was allowed, refused when one was refused, otherwise the player
// is to be asked.
enum class Verdict { Allow, Deny, Ask };
Verdict remembered_verdict(const PermissionAnswers& answers, const std::string& origin,
                           const std::vector<PermissionKind>& kinds);

// What a request wants, completing "<host> wants to ...": "use your
// microphone", "use your microphone and camera", "read your clipboard",
// "download several files". In the player's language, as the two below.
std::string wants_text(const std::vector<PermissionKind>& kinds);
// The question: "127.0.0.1 wants to use your microphone".
std::string wants_sentence(const std::string& who, const std::string& wants);
// The question's title: "Use your microphone?".
std::string wants_title(const std::string& wants);

class PermissionAnswers {
 public:
  // Reads the file's text. A damaged file gives its first fault
  // ("line 3: unknown kind \"speaker\"") and no answers at all.
  static std::expected<PermissionAnswers, std::string> parse(std::string_view text);
  // The file's text, answers in a stable order, with a heading comment.
  std::string text() const;

  std::optional<bool> find(const std::string& origin, PermissionKind kind) const;
  void remember(const std::string& origin, PermissionKind kind, bool allowed);
  bool empty() const { return answers_.empty(); }

 private:
  std::map<std::pair<std::string, PermissionKind>, bool> answers_;
};

}  // namespace mv::webview
