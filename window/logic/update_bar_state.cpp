#include "window/logic/update_bar_state.hpp"

#include <cstdio>

#include "core/translation.hpp"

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

void UpdateBarState::ready(std::string text) {
  notice_ = Notice::Ready;
  text_ = std::move(text);
  closed_ = false;
}

void UpdateBarState::clear() {
  notice_ = Notice::None;
  text_.clear();
}

}  // namespace mv::window
