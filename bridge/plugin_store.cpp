/*
 * Keeps the plugins as an ordered list behind a mutex. Entries are shared and constant, so a
 * plugin returned by find stays usable without the lock, even after another has replaced it.
 */
#include "bridge/plugin_store.hpp"

#include <algorithm>

namespace mv::bridge {

void PluginStore::register_plugin(Plugin plugin) {
  std::lock_guard lock(mutex_);
  // A replacement moves to the end: registering a, b and then a again leaves b, a.
  std::erase_if(plugins_, [&](const auto& p) { return p->name == plugin.name; });
  plugins_.push_back(std::make_shared<const Plugin>(std::move(plugin)));
}

std::shared_ptr<const Plugin> PluginStore::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p->name == name; });
  return it == plugins_.end() ? nullptr : *it;
}

std::vector<std::string> PluginStore::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& p : plugins_) out.push_back(p->name);
  return out;
}

std::vector<std::string> PluginStore::page_scripts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& p : plugins_)
    if (!p->page_script.empty()) out.push_back(p->page_script);
  return out;
}

void register_builtin_plugins(PluginStore& store, const PluginFactory& factory) {
  for (const std::string& name : factory.names) {
    Plugin plugin = factory.make ? factory.make(name) : Plugin{};
    // Set after the factory call, so the listed name wins over one the factory chose.
    plugin.name = name;
    store.register_plugin(std::move(plugin));
  }
}

}  // namespace mv::bridge
