#pragma once
// The one place a web view's loads are told to those that follow them
// beyond the view's own parts: listeners added for the view's life, or for
// as long as a subscription is kept. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace mv::webview {

using LoadListener = std::function<void(WebKitLoadEvent)>;

class LoadEvents;

// Ends its listener when it goes; a listener may end its own subscription
// while it is being called.
class LoadSubscription {
 public:
  LoadSubscription() = default;
  ~LoadSubscription() { cancel(); }
  LoadSubscription(LoadSubscription&& other) noexcept
      : listeners_(std::move(other.listeners_)), id_(std::exchange(other.id_, 0)) {}
  LoadSubscription& operator=(LoadSubscription&& other) noexcept {
    if (this != &other) {
      cancel();
      listeners_ = std::move(other.listeners_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  LoadSubscription(const LoadSubscription&) = delete;
  LoadSubscription& operator=(const LoadSubscription&) = delete;

  void cancel();

 private:
  friend class LoadEvents;
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<LoadListener> listener;
  };
  using List = std::vector<Entry>;
  LoadSubscription(std::weak_ptr<List> listeners, std::uint64_t id) : listeners_(std::move(listeners)), id_(id) {}

  std::weak_ptr<List> listeners_;
  std::uint64_t id_ = 0;
};

class LoadEvents {
 public:
  // Called with each load event, in the order the listeners were added.
  [[nodiscard]] LoadSubscription subscribe(LoadListener listener);
  // A listener for as long as the view's record lives.
  void add_for_life(LoadListener listener);
  // Tells every listener; one that fails is reported and the rest still hear.
  void dispatch(WebKitLoadEvent event) const;

 private:
  std::shared_ptr<LoadSubscription::List> listeners_ = std::make_shared<LoadSubscription::List>();
  std::uint64_t next_id_ = 1;
};

}  // namespace mv::webview
