/*
 * Hands out one web context per data directory, so that views naming the same directory share it.
 * acquire_web_context looks the directory up under a mutex and, on a miss, builds the context,
 * points it at the frame guard module, settles automation and stores the record. Records are not
 * removed again, so the raw pointers handed out stay valid while the table lives. The order of
 * first calls matters: only the first context of the process can be open to automation.
 */
#include "webview/web_context_table.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/data_directory.hpp"
#include "core/web_origin.hpp"
#include "webview/gobject_ptr.hpp"
#include "webview/web_process/frame_guard_protocol.hpp"

namespace mv::webview {
namespace {

// Reported to automation clients.
constexpr const char* kAutomationAppName = "varnet";
constexpr guint64 kAutomationMajor = 0, kAutomationMinor = 55, kAutomationMicro = 1;

struct WebContextRecord {
  GObjectPtr<WebKitWebContext> context;
  bool automation_allowed = false;
  WebKitApplicationInfo* application_info = nullptr;
  std::vector<std::string> labels;
};

// The folder of the web process module: beside the executable in the build
// tree, the program's library folder once installed. Empty when neither
// holds it.
std::string frame_guard_directory() {
  // The link names the running executable, so the search does not depend on the working directory.
  g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (!executable) return {};
  g_autofree char* folder = g_path_get_dirname(executable);
  for (const char* relative : {"web-process", MV_FRAME_GUARD_INSTALLED}) {
    g_autofree char* dir = g_build_filename(folder, relative, nullptr);
    g_autofree char* module = g_build_filename(dir, webview::frame_guard::kModuleName, nullptr);
    if (g_file_test(module, G_FILE_TEST_IS_REGULAR)) return dir;
  }
  return {};
}

std::mutex g_mutex;
// Keys compare as exact strings, so "/a" and "/a/" get separate contexts; nullopt is a key too,
// shared by all views without a directory.
std::map<std::optional<std::string>, std::unique_ptr<WebContextRecord>> g_table;

// Only the exact text "true" counts; unset, "1" or "TRUE" mean no.
bool automation_requested() {
  const char* value = std::getenv("KESTREL_WEBVIEW_AUTOMATION");
  return value && std::string_view(value) == "true";
}

GObjectPtr<WebKitWebContext> new_context(const std::optional<std::string>& data_directory) {
  if (!data_directory) return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_directory->c_str(),
                   "base-cache-directory", data_directory->c_str(), nullptr)));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookie_file(*data_directory).c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  return GObjectPtr<WebKitWebContext>::adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr)));
}

}  // namespace

void load_frame_guard(WebKitWebContext* context) {
  // Looked up once per process: a module installed later is not noticed until a restart.
  static const std::string dir = frame_guard_directory();
  if (dir.empty()) {
    static bool reported = false;
    if (!reported)
      std::fprintf(stderr,
                   "the web process module %s is missing beside the program: pages may not read the "
                   "clipboard or ask for notifications\n",
                   webview::frame_guard::kModuleName);
    reported = true;
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
  // The module's initializer receives this string and measures each frame's origin against it.
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(game_origin().c_str()));
}

WebContextChoice acquire_web_context(const std::optional<std::string>& data_directory, const std::string& label) {
  std::lock_guard lock(g_mutex);
  const bool requested = automation_requested();
  if (auto it = g_table.find(data_directory); it != g_table.end()) {
    it->second->labels.push_back(label);
    // The stored decision is returned, not `requested`. With automation requested, the first call
    // for "/a" gets allowed and serving, a second for "/a" allowed but not serving, and a first
    // for "/b" neither.
    return {it->second->context.get(), it->second->automation_allowed, false, it->second->application_info};
  }
  auto record = std::make_unique<WebContextRecord>();
  record->context = new_context(data_directory);
  load_frame_guard(record->context.get());
  webkit_web_context_set_automation_allowed(record->context.get(), FALSE);
  record->application_info = webkit_application_info_new();
  webkit_application_info_set_name(record->application_info, kAutomationAppName);
  webkit_application_info_set_version(record->application_info, kAutomationMajor, kAutomationMinor, kAutomationMicro);
  // Only one context in the process may be driven by automation.
  record->automation_allowed = requested && g_table.empty();
  webkit_web_context_set_automation_allowed(record->context.get(), record->automation_allowed);
  record->labels.push_back(label);
  // Built before the move below, which leaves `record` null; the pointers survive it because the
  // record itself stays in place on the heap.
  WebContextChoice choice{record->context.get(), record->automation_allowed, record->automation_allowed,
                          record->application_info};
  // Inserted last, since the automation check above needs the table still empty for the first
  // context.
  g_table.emplace(data_directory, std::move(record));
  return choice;
}

// A directory that already exists is a success; a failure gives the system's message, then the
// path.
std::expected<void, std::string> ensure_directory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(ec.message() + ": " + path);
  return {};
}

}  // namespace mv::webview
