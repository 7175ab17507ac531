/*
 * Builds the callbacks through which a web view reaches its window by label; each looks the
 * registry up at the moment it is called.
 */
#include "window/view_hooks.hpp"

#include "window/permission_dialog.hpp"
#include "window/window_presenter.hpp"

namespace mv::window {

std::shared_ptr<const webview::WindowHooks> view_hooks(std::shared_ptr<std::weak_ptr<WindowRegistry>> registry) {
  auto hooks = std::make_shared<webview::WindowHooks>();
  hooks->present = [registry](const std::string& label) {
    if (auto windows = registry->lock()) present_window(*windows, label, "");
  };
  hooks->ask = [registry](const std::string& label, const webview::PermissionQuestion& question,
                          std::function<void(std::optional<bool>)> answer) {
    // `answer` is called with an empty optional when there is no registry, so the asker is not
    // left waiting.
    if (auto windows = registry->lock())
      ask_on_window(*windows, label, question, std::move(answer));
    else
      answer(std::nullopt);
  };
  return hooks;
}

}  // namespace mv::window
