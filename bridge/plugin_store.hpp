#pragma once
// The registered plugins: named groups of commands that pages invoke as
// "plugin:" + name + "|" + command, each with an optional page script.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_grants.hpp"
#include "bridge/invoke.hpp"

namespace mv::bridge {

// One call as a command handler receives it.
struct Invocation {
  InvokeRequest request;
  std::string command;  // the plugin's own command name
  std::string window_label;
  std::string webview_label;
  std::vector<CommandGrant> grants;  // empty when the check did not apply
  InvokeResolver resolver;
};

// Handles one command. It answers through the invocation's resolver, now or
// later from any thread.
using CommandHandler = std::function<void(Invocation)>;

struct Plugin {
  std::string name;
  // Script added to every page, in registration order; empty for none.
  std::string page_script;
  std::map<std::string, CommandHandler, std::less<>> commands;
};

class PluginStore {
 public:
  // Adds a plugin at the end of the list; one of the same name is replaced.
  void register_plugin(Plugin plugin);
  // The first plugin of that name in registration order.
  std::shared_ptr<const Plugin> find(std::string_view name) const;
  std::vector<std::string> names() const;
  // Non-empty page scripts in registration order.
  std::vector<std::string> page_scripts() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const Plugin>> plugins_;
};

inline constexpr std::string_view kChannelPlugin = "__KESTREL_CHANNEL__";

// The built-in plugins: which ones start-up registers, in registration order
// (the order of their page scripts too), and how each is built. The layer
// that owns the commands decides the names; this layer only registers them.
struct PluginFactory {
  std::vector<std::string> names;
  // Supplies a plugin's commands and page script; called once per name, in
  // order. Without it every plugin is registered with no commands.
  std::function<Plugin(std::string_view name)> make;
};

// Registers each plugin `factory` names, in its order, under that name.
void register_builtin_plugins(PluginStore& store, const PluginFactory& factory);

}  // namespace mv::bridge
