/*
 * Builds the updater plugin's handlers, which share one release object across separate calls from
 * the page. A check validates its arguments in the handler, looks for an update on the background
 * runtime, puts what it found in the resource table and answers with its id. Download and install
 * receive that id as `rid`, find the object again and work on it in the background: download fills
 * in its release file, and install refuses to run until that file is there. Calls are rejected
 * once the application has stopped running.
 */
#include "commands/updater_commands.hpp"

#include <exception>
#include <filesystem>
#include <mutex>

#include "bridge/channels.hpp"
#include "commands/handler.hpp"
#include "core/task_runtime.hpp"
#include "updater/download.hpp"
#include "updater/install.hpp"
#include "updater/update_check.hpp"

namespace mv::commands::updater_cmd {
namespace {

using bridge::CommandResult;
using bridge::Invocation;
using nlohmann::json;

// An offered release held for the page between check, download and install.
struct UpdateResource : bridge::Resource {
  // Set before the resource enters the table and only read afterwards, which is why it is read
  // without the mutex.
  updater::PendingUpdate update;
  // Guards `release`, which background tasks of different calls may touch at the same time.
  std::mutex mutex;
  std::optional<updater::ReleaseFile> release;  // verified release file, once downloaded
};

// Accepts two shapes: {"A": "1"} and [["A", "1"]] both give the single header A with value 1. A
// missing or null argument gives an empty list, and one bad entry refuses the whole argument.
std::expected<updater::HeaderList, std::string> headers_arg(const json& args, std::string_view command) {
  updater::HeaderList headers;
  if (!args.is_object() || !args.contains("headers") || args["headers"].is_null()) return headers;
  const json& value = args["headers"];
  if (value.is_object()) {
    for (const auto& [name, v] : value.items()) {
      auto text = bridge::convert_arg<std::string>(v);
      if (!text) return std::unexpected(bridge::invalid_arg(command, "headers", name + ": " + text.error()));
      headers.emplace_back(name, std::move(*text));
    }
    return headers;
  }
  // Otherwise a list of [name, value] pairs.
  auto pairs = bridge::convert_arg<std::vector<std::vector<std::string>>>(value);
  if (!pairs) return std::unexpected(bridge::invalid_arg(command, "headers", pairs.error()));
  for (auto& pair : *pairs) {
    // The conversion accepts inner lists of other lengths, so [["A"]] gets this far and must be
    // refused before pair[1] is read.
    if (pair.size() != 2)
      return std::unexpected(bridge::invalid_arg(command, "headers", "expected [name, value] pairs"));
    headers.emplace_back(std::move(pair[0]), std::move(pair[1]));
  }
  return headers;
}

// The optional arguments of a check; one of the wrong kind refuses the call.
std::expected<void, std::string> read_check_options(const json& args, updater::CheckerOptions& options) {
  // Milliseconds; 32 bits hold some seven weeks.
  auto timeout = bridge::optional_arg<std::uint32_t>(args, "check", "timeout");
  if (!timeout) return std::unexpected(timeout.error());
  auto proxy = bridge::optional_arg<std::string>(args, "check", "proxy");
  if (!proxy) return std::unexpected(proxy.error());
  auto target = bridge::optional_arg<std::string>(args, "check", "target");
  if (!target) return std::unexpected(target.error());
  // The outer level tells whether the conversion worked, the inner one whether the page gave a
  // value. Options are written only after all three arguments were read, so a refused call leaves
  // them untouched, and an absent argument keeps the default.
  if (*timeout) options.timeout = std::chrono::milliseconds(**timeout);
  if (*proxy) options.proxy = std::move(**proxy);
  if (*target) options.target = std::move(**target);
  return {};
}

json update_json(std::uint32_t rid, const updater::PendingUpdate& u) {
  return {{"rid", rid},
          {"currentVersion", u.current_version},
          {"version", u.version},
          {"date", u.pub_date ? json(updater::format_rfc3339(*u.pub_date)) : json(nullptr)},
          {"body", u.notes ? json(*u.notes) : json(nullptr)},
          {"rawJson", json::parse(u.raw_json.dump())}};
}

// Fails when `rid` is missing or of the wrong kind, or when the table has no update under it. The
// returned pointer shares ownership, so the update survives the background work even if the table
// lets go of it meanwhile.
std::expected<std::shared_ptr<UpdateResource>, std::string> update_arg(const bridge::ResourceTable& resources,
                                                                       const json& args, std::string_view command) {
  auto rid = bridge::required_arg<std::uint32_t>(args, command, "rid");
  if (!rid) return std::unexpected(rid.error());
  auto update = resources.get<UpdateResource>(*rid);
  if (!update) return std::unexpected(bridge::invalid_resource_message(*rid));
  return update;
}

// Runs `work` on the background runtime and answers with its result.
void answer_later(Invocation call, std::function<CommandResult()> work) {
  spawn_background([call = std::move(call), work = std::move(work)] {
    CommandResult result;
    try {
      // A standard exception becomes a rejection that names the command, so the page still gets an
      // answer instead of waiting for one.
      result = work();
    } catch (const std::exception& e) {
      result = std::unexpected("Command " + call.command + " failed: " + e.what());
    }
    if (result)
      call.resolver.resolve_json(*result);
    else
      call.resolver.reject(result.error());
  });
}

// Fetches the release and stores it in the resource, reporting progress if the page passed a
// channel reference in `onEvent`. A malformed reference is refused before the download begins.
CommandResult run_download(const std::shared_ptr<const LiveObjects>& live, const std::string& webview, const json& args,
                           const std::shared_ptr<UpdateResource>& resource, std::string_view command) {
  std::shared_ptr<bridge::Channel> channel;
  auto on_event = bridge::optional_arg<std::string>(args, command, "onEvent");
  if (!on_event) return std::unexpected(on_event.error());
  if (*on_event) {
    auto id = bridge::parse_channel_ref(**on_event);
    if (!id) return std::unexpected(bridge::invalid_arg(command, "onEvent", id.error()));
    channel = std::make_shared<bridge::Channel>(
        *id, [live, webview](std::string script) { live->evaluate(webview, std::move(script)); });
  }
  // Without a channel the messages are simply dropped. This lambda and the two callbacks below
  // capture locals by reference, so they must not be called after this function returns.
  auto send = [&](const json& message) {
    if (channel) channel->send_json(message.dump());
  };
  bool started = false;
  auto release = updater::download(
      resource->update,
      [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        // The total is known only with the first chunk, so Started waits for it. Chunks of 100 and
        // 50 bytes with a total of 150 give Started 150, Progress 100, Progress 50, Finished.
        if (!started) {
          started = true;
          send({{"event", "Started"}, {"data", {{"contentLength", total ? json(*total) : json(nullptr)}}}});
        }
        send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
      },
      [&] {
        // A download that delivered no chunk still sends Started, with a null length, so Finished
        // never comes without it.
        if (!started) send({{"event", "Started"}, {"data", {{"contentLength", nullptr}}}});
        send({{"event", "Finished"}});
      });
  if (!release) return std::unexpected(release.error().message());
  // Locked only to store the result, so the transfer itself does not hold up others. A failed
  // download has returned above and leaves an earlier release in place; a successful one replaces
  // it.
  std::lock_guard lock(resource->mutex);
  resource->release = std::move(*release);
  return nullptr;
}

CommandResult run_install(const std::shared_ptr<UpdateResource>& resource) {
  // Held through the whole installation, so a parallel download cannot replace the file in use and
  // two installs of one update run in turn.
  std::lock_guard lock(resource->mutex);
  if (!resource->release) return std::unexpected("the update has not been downloaded yet");
  auto installed = updater::install(*resource->release, resource->update);
  if (!installed) return std::unexpected(installed.error().message());
  return nullptr;
}

// The commands that work on an offered release: the page names it by `rid`,
// and `work` runs on the background runtime.
using UpdateWork = CommandResult (*)(const std::shared_ptr<const LiveObjects>& live, const std::string& webview,
                                     const json& args, const std::shared_ptr<UpdateResource>& resource,
                                     std::string_view command);
bridge::CommandHandler with_update(const CommandContext& context, std::string_view command, UpdateWork work) {
  return [live = context.live, resources = context.resources, command = std::string(command), work](Invocation call) {
    auto args = json_args(call);
    // Bad arguments take precedence: the shutdown message is given only when the arguments parsed.
    if (!live->running() || !args) return call.resolver.reject(args ? "the application has shut down" : args.error());
    auto resource = update_arg(*resources, *args, command);
    if (!resource) return call.resolver.reject(resource.error());
    // Copied out first, because the next statement moves `call` away.
    std::string webview = call.webview_label;
    answer_later(std::move(call), [live, webview, args = *args, resource = *resource, work, command] {
      return work(live, webview, args, resource, command);
    });
  };
}

}  // namespace

bridge::CommandHandler check(const CommandContext& context, std::string_view) {
  return [live = context.live, resources = context.resources, identity = context.identity,
          launch = context.launch](Invocation call) {
    auto args = json_args(call);
    if (!live->running() || !args) return call.resolver.reject(args ? "the application has shut down" : args.error());
    auto headers = headers_arg(*args, "check");
    if (!headers) return call.resolver.reject(headers.error());
    updater::CheckerOptions options;
    options.args = launch.args;
    options.appimage = launch.appimage;
    if (auto read = read_check_options(*args, options); !read) return call.resolver.reject(read.error());
    // Read here in the handler, so that the background work has its own settings and needs nothing
    // from `live`.
    auto settings = live->updater_settings();
    if (!settings) return call.resolver.reject("the updater is not configured");
    answer_later(
        std::move(call),
        [resources, identity, settings = std::move(*settings), headers = *headers, options]() -> CommandResult {
          auto checker = updater::build_update_checker(identity.name(), identity.version(), settings, headers, options);
          if (!checker) return std::unexpected(checker.error().message());
          auto found = updater::check(*checker);
          if (!found) return std::unexpected(found.error().message());
          // No update on offer is a success and answers null.
          if (!*found) return nullptr;
          auto resource = std::make_shared<UpdateResource>();
          resource->update = **found;
          // The table shares ownership from here on, which keeps the update alive between calls.
          std::uint32_t rid = resources->add(resource);
          return update_json(rid, resource->update);
        });
  };
}

bridge::CommandHandler download(const CommandContext& context, std::string_view command) {
  return with_update(context, command, run_download);
}

bridge::CommandHandler install(const CommandContext& context, std::string_view command) {
  return with_update(context, command,
                     [](const std::shared_ptr<const LiveObjects>&, const std::string&, const json&,
                        const std::shared_ptr<UpdateResource>& r, std::string_view) { return run_install(r); });
}

bridge::CommandHandler download_and_install(const CommandContext& context, std::string_view command) {
  return with_update(context, command,
                     [](const std::shared_ptr<const LiveObjects>& live, const std::string& webview, const json& args,
                        const std::shared_ptr<UpdateResource>& r, std::string_view command) {
                       // A failed download passes its error on and nothing is installed. The mutex
                       // is not recursive, so it matters that run_download has released it before
                       // run_install locks it.
                       auto downloaded = run_download(live, webview, args, r, command);
                       return downloaded ? run_install(r) : downloaded;
                     });
}

}  // namespace mv::commands::updater_cmd
