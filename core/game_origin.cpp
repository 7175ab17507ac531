#include "core/web_origin.hpp"

#include "core/deployment.hpp"

// Kept apart from the origin rule, which the web process's frame guard is
// built from without the deployment settings.
namespace mv {

const std::string& game_origin() {
  static const std::string origin = web_origin(deployment::game_origin()).value_or("");
  return origin;
}

const std::string& game_host() {
  static const std::string host = url_host(deployment::game_origin());
  return host;
}

}  // namespace mv
