#include "webview/web_context_table.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/data_directory.hpp"
#include "webview/gobject_ptr.hpp"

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

std::mutex g_mutex;
std::map<std::optional<std::string>, std::unique_ptr<WebContextRecord>> g_table;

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

WebContextChoice acquire_web_context(const std::optional<std::string>& data_directory, const std::string& label) {
  std::lock_guard lock(g_mutex);
  const bool requested = automation_requested();
  if (auto it = g_table.find(data_directory); it != g_table.end()) {
    it->second->labels.push_back(label);
    return {it->second->context.get(), it->second->automation_allowed, false, it->second->application_info};
  }
  auto record = std::make_unique<WebContextRecord>();
  record->context = new_context(data_directory);
  webkit_web_context_set_automation_allowed(record->context.get(), FALSE);
  record->application_info = webkit_application_info_new();
  webkit_application_info_set_name(record->application_info, kAutomationAppName);
  webkit_application_info_set_version(record->application_info, kAutomationMajor, kAutomationMinor, kAutomationMicro);
  // Only one context in the process may be driven by automation.
  record->automation_allowed = requested && g_table.empty();
  webkit_web_context_set_automation_allowed(record->context.get(), record->automation_allowed);
  record->labels.push_back(label);
  WebContextChoice choice{record->context.get(), record->automation_allowed, record->automation_allowed,
                          record->application_info};
  g_table.emplace(data_directory, std::move(record));
  return choice;
}

std::expected<void, std::string> ensure_directory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(ec.message() + ": " + path);
  return {};
}

}  // namespace mv::webview
