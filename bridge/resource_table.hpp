#pragma once
// Objects the host keeps on behalf of pages (images), named by a resource
// id. They live until the page closes them or the program ends.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/command_args.hpp"

namespace mv::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);
  // The resource `rid` when it exists and is a T.
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  // Releases the resource; false when there is none.
  bool close(std::uint32_t rid);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

std::string invalid_resource_message(std::uint32_t rid);

// The resources plugin's "close": {rid}.
CommandResult close_resource(ResourceTable& table, const nlohmann::json& args);

}  // namespace mv::bridge
