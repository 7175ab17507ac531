#pragma once
// The client's own pages, shown in place of a game page that could not be
// reached (offline) or whose web content process ended twice in a short time
// (stopped). Plain HTML built into the program: the texts are escaped, the
// page loads nothing from outside and carries no command.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mv::webview {

enum class RecoveryPageKind { Offline, Stopped };

struct RecoveryPage {
  RecoveryPageKind kind = RecoveryPageKind::Offline;
  std::string product_name;
  // The technical reason, shown in small print.
  std::string reason;
  // Where the page's button leads.
  std::string target;
  // When the client tries again on its own (offline page only).
  std::optional<std::chrono::seconds> next_try;
};

// Escapes text for HTML content and quoted attribute values.
std::string escape_html(std::string_view text);

std::string render_recovery_page(const RecoveryPage& page);

}  // namespace mv::webview
