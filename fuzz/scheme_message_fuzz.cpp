// The whole ipc scheme transport up to the command: method, headers, body,
// dispatch with permission tables of the program's shape, from whatever
// origin the request names. Every request is answered exactly once (apart from a wrong
// invoke key, which the dispatcher's key here never is), with the CORS
// headers, and the body is read at most once and only when the call can use it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "bridge/dispatch.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/ipc_transport.hpp"
#include "scheme_input.hpp"

namespace {

std::shared_ptr<mv::bridge::PluginStore> plugins() {
  static auto store = [] {
    auto s = std::make_shared<mv::bridge::PluginStore>();
    mv::bridge::Plugin app{.name = "app", .page_script = {}, .commands = {}};
    app.commands["version"] = [](mv::bridge::Invocation call) { call.resolver.resolve_json("0.1.5"); };
    app.commands["name"] = [](mv::bridge::Invocation) { throw std::runtime_error("handler failure"); };
    s->register_plugin(std::move(app));
    return s;
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says whether the web view is still there.
  const bool view_gone = data[0] & 1;
  mv::bridge::SchemeRequest request = mv::fuzz::scheme_request(data + 1, size - 1);
  // The dispatcher expects whatever key the request carries.
  std::string key(mv::bridge::find_header(request.headers, mv::bridge::kInvokeKeyHeader).value_or("key"));
  // The local page may call both commands of the plugin above, and one of a
  // plugin that is never registered.
  static const auto authority = mv::bridge::PermissionAuthority::for_local_page(
      std::vector<std::string>{"plugin:app|version", "plugin:app|name", "plugin:tray|set_title"});
  mv::bridge::Dispatcher dispatcher{key, authority, plugins(), {}};
  int reads = 0;
  request.read_body = [&reads, body = request.body] {
    ++reads;
    return body;
  };
  int answers = 0;
  mv::bridge::SchemeResponse last;
  auto source = view_gone ? std::optional<mv::bridge::CallSource>() : mv::bridge::CallSource{"main", "main"};
  mv::bridge::handle_ipc_scheme_request(dispatcher, request, source, [&](mv::bridge::SchemeResponse r) {
    ++answers;
    last = std::move(r);
  });
  if (answers != 1 || reads > 1) std::abort();
  if (last.status != 200 && last.status != 405 && last.status != 500) std::abort();
  if (mv::bridge::find_header(last.headers, "Access-Control-Allow-Origin") != "*") std::abort();
  if (reads == 1) {
    auto head = mv::bridge::parse_ipc_request_head(request);
    if (!head || !mv::bridge::call_reads_body(dispatcher, head->call, "main", "main")) std::abort();
  }
  return 0;
}
