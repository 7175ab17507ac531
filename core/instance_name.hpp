#pragma once
// The session-bus name through which a second start of the client finds the
// client already running on the same data directory.

#include <string>
#include <string_view>

namespace mv {

// `identifier` followed by one element derived from the data directory
// (a letter and 40 hexadecimal digits of its SHA-1), so that clients on
// different data directories never share a name.
std::string instance_bus_name(std::string_view identifier, std::string_view data_directory);

// The object path and interface of the running client's hand-over object.
inline constexpr const char* kInstanceObjectPath = "/com/ostrel/mournvale/Instance";
inline constexpr const char* kInstanceInterface = "com.ostrel.mournvale.Instance";
inline constexpr const char* kInstancePresentMethod = "Present";

// The name of the lock file in the data directory that the running client
// holds locked.
inline constexpr const char* kInstanceLockFile = "instance.lock";

// True when an activation token handed over by a second start may be given
// to the windowing system: 1 to 256 printable ASCII characters without spaces.
bool valid_activation_token(std::string_view token);

}  // namespace mv
