#pragma once
// What the built-in commands use. `install_page_bridge` builds the one
// instance at start-up and every command's handler is built from it; tests
// build their own.

#include <memory>
#include <string>

#include "bridge/event_hub.hpp"
#include "bridge/resource_table.hpp"
#include "commands/live_objects.hpp"
#include "core/launch_environment.hpp"
#include "core/package_identity.hpp"

namespace mv::commands {

struct CommandContext {
  // The application's identifier ("identifier", and the name of the
  // application's own directories for the path commands).
  std::string identifier;
  std::string product_name;
  PackageIdentity identity;
  // The process arguments and the AppImage path, for the updater.
  LaunchEnvironment launch;
  // The application owns the event hub; commands hold it weakly and answer
  // that the event system has shut down once it is gone.
  std::weak_ptr<bridge::EventHub> events;
  // Resources (images, offered updates) held for pages until the run loop
  // ends.
  std::shared_ptr<bridge::ResourceTable> resources;
  // What is looked up when a call arrives.
  std::shared_ptr<const LiveObjects> live = std::make_shared<const LiveObjects>();
};

}  // namespace mv::commands
