#include "webview/load_events.hpp"

#include <algorithm>

#include "core/stderr_line.hpp"

namespace mv::webview {

void LoadSubscription::cancel() {
  if (!id_) return;
  if (auto list = listeners_.lock()) std::erase_if(*list, [id = id_](const Entry& entry) { return entry.id == id; });
  id_ = 0;
  listeners_.reset();
}

LoadSubscription LoadEvents::subscribe(LoadListener listener) {
  const std::uint64_t id = next_id_++;
  listeners_->push_back({id, std::make_shared<LoadListener>(std::move(listener))});
  return LoadSubscription(listeners_, id);
}

void LoadEvents::add_for_life(LoadListener listener) {
  listeners_->push_back({next_id_++, std::make_shared<LoadListener>(std::move(listener))});
}

void LoadEvents::dispatch(WebKitLoadEvent event) const {
  // A listener may add or end subscriptions meanwhile: the ones there when
  // the event came are told, unless they ended before their turn.
  const auto listeners = listeners_;
  std::vector<LoadSubscription::Entry> now = *listeners;
  for (const auto& entry : now) {
    const bool still = std::ranges::any_of(*listeners, [&](const auto& e) { return e.id == entry.id; });
    if (still) at_c_boundary("webview load listener", [&] { (*entry.listener)(event); });
  }
}

}  // namespace mv::webview
