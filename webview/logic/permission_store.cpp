/*
 * Turns remembered answers into file text and back, folds them into one verdict for a request, and
 * words the question put to the player. parse fills the map through remember, text writes it out
 * in the form parse reads, and remembered_verdict looks up each kind with find. For the wording,
 * wants_text gives the phrase that wants_sentence and wants_title take.
 */
#include "webview/logic/permission_store.hpp"

#include <array>
#include <sstream>

#include <glib.h>

#include "core/translation.hpp"

namespace mv::webview {
namespace {

constexpr std::string_view kAllow = "allow";
constexpr std::string_view kDeny = "deny";
constexpr std::string_view kHeading =
    "# The player's answers to the game's permission requests: origin, kind, answer.\n"
    "# Delete a line, or the whole file, to be asked again.\n";

// Read in both directions, by kind_of for parsing and by kind_name for writing, so a kind added to
// the enum needs a row here: without one it would be written as an empty word, and parse would
// reject the line.
constexpr std::array<std::pair<PermissionKind, std::string_view>, 4> kKinds{{
    {PermissionKind::Microphone, "microphone"},
    {PermissionKind::Camera, "camera"},
    {PermissionKind::ClipboardRead, "clipboard-read"},
    {PermissionKind::Downloads, "downloads"},
}};

std::optional<PermissionKind> kind_of(std::string_view word) {
  for (const auto& [kind, name] : kKinds)
    if (name == word) return kind;
  return std::nullopt;
}

// The words of one line, split on spaces and tabs.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

std::string fault(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

}  // namespace

std::string_view kind_name(PermissionKind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return {};
}

Verdict remembered_verdict(const PermissionAnswers& answers, const std::string& origin,
                           const std::vector<PermissionKind>& kinds) {
  // An empty request starts as not allowed and so ends in Ask. A refusal returns at once, even
  // after an unanswered kind; with the microphone allowed and the camera unanswered the result is
  // Ask.
  bool all_allowed = !kinds.empty();
  for (PermissionKind kind : kinds) {
    auto answer = answers.find(origin, kind);
    if (answer && !*answer) return Verdict::Deny;
    if (!answer) all_allowed = false;
  }
  return all_allowed ? Verdict::Allow : Verdict::Ask;
}

std::string wants_text(const std::vector<PermissionKind>& kinds) {
  // Whole phrases, indexed by microphone (1), camera (2) and clipboard (4),
  // so that each language can word every combination its own way. They
  // follow "<who> wants to".
  static constexpr std::array<const char*, 8> kPhrases{
      "",
      tr_noop("use your microphone"),
      tr_noop("use your camera"),
      tr_noop("use your microphone and camera"),
      tr_noop("read your clipboard"),
      tr_noop("use your microphone and read your clipboard"),
      tr_noop("use your camera and read your clipboard"),
      tr_noop("use your microphone and camera and read your clipboard"),
  };
  // Each kind sets its own bit, so order and repeats do not matter: microphone and clipboard give
  // 1 | 4 = 5, the phrase "use your microphone and read your clipboard".
  unsigned index = 0;
  for (PermissionKind kind : kinds) {
    // Downloads has no bit and takes over the whole phrase, whatever else is in the list.
    if (kind == PermissionKind::Downloads) return tr("download several files");
    if (kind == PermissionKind::Microphone) index |= 1;
    if (kind == PermissionKind::Camera) index |= 2;
    if (kind == PermissionKind::ClipboardRead) index |= 4;
  }
  return tr(kPhrases[index]);
}

std::string wants_sentence(const std::string& who, const std::string& wants) {
  // TRANSLATORS: "The game wants to use your microphone": the first %s is
  // the game or a host name, the second one of the phrases above.
  return tr_format("%s wants to %s", who, wants);
}

std::string wants_title(const std::string& wants) {
  // The phrase's first letter in upper case, whichever script it is in.
  std::string phrase = wants;
  // g_utf8_next_char and g_utf8_get_char need valid UTF-8, so a phrase that is not valid keeps its
  // first letter as it is.
  if (!phrase.empty() && g_utf8_validate(phrase.data(), static_cast<gssize>(phrase.size()), nullptr)) {
    const char* second = g_utf8_next_char(phrase.c_str());
    // g_unichar_to_utf8 writes at most six bytes and no terminator; the zeroed buffer supplies it
    // for the concatenation below.
    char upper[8] = {};
    g_unichar_to_utf8(g_unichar_toupper(g_utf8_get_char(phrase.c_str())), upper);
    phrase = upper + phrase.substr(static_cast<std::size_t>(second - phrase.c_str()));
  }
  // TRANSLATORS: the permission dialog's title: "Use your microphone?".
  return tr_format("%s?", phrase);
}

std::expected<PermissionAnswers, std::string> PermissionAnswers::parse(std::string_view text) {
  PermissionAnswers answers;
  std::size_t number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline: `end` is then npos, and emptying the text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Skipped lines count too, so the number in a fault matches the line in the file.
    ++number;
    if (line.find('\0') != std::string_view::npos) return std::unexpected(fault(number, "NUL byte"));
    auto w = words(line);
    if (w.empty() || w[0].starts_with('#')) continue;
    if (w.size() != 3) return std::unexpected(fault(number, "expected origin, kind and answer"));
    auto origin = web_origin(w[0]);
    // The word must already be in the form web_origin returns, because find compares origins as
    // exact strings.
    if (!origin || *origin != w[0]) return std::unexpected(fault(number, "not an origin \"" + w[0] + "\""));
    auto kind = kind_of(w[1]);
    if (!kind) return std::unexpected(fault(number, "unknown kind \"" + w[1] + "\""));
    if (w[2] != kAllow && w[2] != kDeny) return std::unexpected(fault(number, "unknown answer \"" + w[2] + "\""));
    // A later line for the same origin and kind replaces the earlier one.
    answers.remember(*origin, *kind, w[2] == kAllow);
  }
  return answers;
}

std::string PermissionAnswers::text() const {
  std::ostringstream out;
  out << kHeading;
  for (const auto& [key, allowed] : answers_)
    out << key.first << ' ' << kind_name(key.second) << ' ' << (allowed ? kAllow : kDeny) << '\n';
  return out.str();
}

std::optional<bool> PermissionAnswers::find(const std::string& origin, PermissionKind kind) const {
  auto it = answers_.find({origin, kind});
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void PermissionAnswers::remember(const std::string& origin, PermissionKind kind, bool allowed) {
  answers_[{origin, kind}] = allowed;
}

}  // namespace mv::webview
