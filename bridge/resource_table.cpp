/*
 * Hands out numeric ids for shared objects and releases them on request, with each operation under
 * the table's mutex. close_resource is the command form of close and turns its result into an
 * answer for the page.
 */
#include "bridge/resource_table.hpp"

namespace mv::bridge {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Neither close nor clear winds the counter back, so the next add does not reuse a closed id.
  std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  // Drops only the table's reference; an object someone still holds through get lives on.
  return resources_.erase(rid) > 0;
}

void ResourceTable::clear() {
  std::lock_guard lock(mutex_);
  resources_.clear();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

std::string invalid_resource_message(std::uint32_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

CommandResult close_resource(ResourceTable& table, const nlohmann::json& args) {
  auto rid = required_arg<std::uint32_t>(args, "close", "rid");
  if (!rid) return std::unexpected(rid.error());
  if (!table.close(*rid)) return std::unexpected(invalid_resource_message(*rid));
  // A null JSON value reports success. Closing the same id a second time gives the error above.
  return nlohmann::json();
}

}  // namespace mv::bridge
