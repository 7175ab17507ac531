#include "window/logic/update_bar_state.hpp"

#include <cstdio>

#include "core/translation.hpp"
#include "core/utf8_prefix.hpp"

namespace mv::window {

// The texts name the product in the catalogue ("Mournvale"), which keeps
// its name in every language; `product` is that name.
std::string update_progress_text(std::string_view product, std::string_view version, std::optional<int> percent) {
  if (!percent) return "Downloading " + std::string(product) + " " + std::string(version) + "\u2026";
  const std::string v(version);
  // TRANSLATORS: the first %s is the new version, %d the part downloaded in
  // percent; "%%" writes one percent sign.
  const char* format = tr("Downloading Mournvale %s… %d %%");
  char text[512];
  std::snprintf(text, sizeof text, format, v.c_str(), *percent);
  return text;
}

std::string update_ready_text(std::string_view, std::string_view version) {
  // TRANSLATORS: %s is the new version, "9.0.0".
  return tr_format("Mournvale %s is ready", version);
}

std::string updating_text(std::string_view, std::string_view version) {
  // TRANSLATORS: %s is the new version.
  return tr_format("Updating Mournvale to %s…", version);
}

std::string update_required_text(std::string_view, std::string_view version) {
  // TRANSLATORS: %s is the new version; the player's version is too old to
  // go on without it.
  return tr_format("Update needed: Mournvale %s", version);
}

namespace {

// More than any bar shows: the rest of very long notes is left out.
constexpr std::size_t kNotesLimit = 16 * 1024;
constexpr std::size_t kFirstLineLimit = 512;

std::string plain(std::string_view text) {
  std::string out(utf8_prefix(text, kNotesLimit));
  for (char& c : out)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7f) c = ' ';
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

NotesView notes_view(std::string_view notes) {
  NotesView view;
  view.all = plain(notes);
  std::string_view rest = view.all;
  while (!rest.empty() && view.first_line.empty()) {
    const auto end = rest.find('\n');
    view.first_line = std::string(utf8_prefix(trim(rest.substr(0, end)), kFirstLineLimit));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const auto all = trim(view.all);
  if (all.find_first_not_of(" \t\n") == std::string_view::npos) view.all.clear();
  return view;
}

void UpdateBarState::progress(std::string text) {
  if (notice_ == Notice::Ready) return;
  notice_ = Notice::Progress;
  text_ = std::move(text);
}

void UpdateBarState::progress_ended() {
  if (notice_ != Notice::Progress) return;
  notice_ = Notice::None;
  text_.clear();
}

void UpdateBarState::ready(UpdateReady ready) {
  notice_ = Notice::Ready;
  text_ = std::move(ready.text);
  notes_ = notes_view(ready.notes);
  required_ = ready.required;
  notes_open_ = false;
  closed_ = false;
}

void UpdateBarState::clear() {
  notice_ = Notice::None;
  text_.clear();
}

}  // namespace mv::window
