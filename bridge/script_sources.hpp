#pragma once
// The page scripts as written in bridge/scripts/, compiled into the program.
// Placeholders are filled by the template renderer.

#include <string_view>

namespace mv::bridge::script_sources {

extern const std::string_view bootstrap;
extern const std::string_view invoke;
extern const std::string_view process_ipc_message;
extern const std::string_view metadata;
extern const std::string_view initialization;
extern const std::string_view freeze_prototype;
extern const std::string_view pattern;
extern const std::string_view ipc_pattern;
extern const std::string_view core;
extern const std::string_view event_initialization;
extern const std::string_view plugin_path;
extern const std::string_view plugin_event;
extern const std::string_view plugin_window;
extern const std::string_view zoom;

}  // namespace mv::bridge::script_sources
