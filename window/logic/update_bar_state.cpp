#include "window/logic/update_bar_state.hpp"

namespace mv::window {

std::string update_progress_text(std::string_view product, std::string_view version, std::optional<int> percent) {
  std::string text = "Downloading " + std::string(product) + " " + std::string(version) + "\u2026";
  if (percent) text += " " + std::to_string(*percent) + " %";
  return text;
}

std::string update_ready_text(std::string_view product, std::string_view version) {
  return std::string(product) + " " + std::string(version) + " is ready";
}

std::string updating_text(std::string_view product, std::string_view version) {
  return "Updating " + std::string(product) + " to " + std::string(version) + "\u2026";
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
