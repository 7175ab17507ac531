#pragma once
// The drag-and-drop bookkeeping of a web view. GTK sends "drag-leave" before
// "drag-drop", so a leave is only reported from an idle callback when no
// drop followed it.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "webview/logic/page_event.hpp"

namespace mv::webview {

enum class DragPhase { Idle, InProgress, LeavePending };

struct DragPosition {
  double x = 0, y = 0;
  bool operator==(const DragPosition&) const = default;
};

namespace drag_report {
struct Enter {
  std::vector<std::string> paths;
  DragPosition position;
};
struct Over {
  DragPosition position;
};
struct Drop {
  std::vector<std::string> paths;
  DragPosition position;
};
struct Leave {};
}  // namespace drag_report

using DragReport = std::variant<drag_report::Enter, drag_report::Over, drag_report::Drop, drag_report::Leave>;

PageEvent page_event_for(const DragReport& report);

// A dropped URI as a path: a leading "file://" removed, then percent-decoded.
// A text that does not decode stays as it is.
std::string path_from_uri(const std::string& uri);

class DragState {
 public:
  DragPhase phase() const { return phase_; }

  // "drag-motion": reports over while a drag is in progress; otherwise only
  // remembers the position.
  std::optional<DragReport> motion(DragPosition position);
  // The dropped URI list arrived: the drag is in progress.
  DragReport data_received(std::vector<std::string> paths);
  // "drag-leave": returns true when the deferred leave check must be queued.
  bool leave();
  // The deferred leave check: reports leave when no drop came in between.
  std::optional<DragReport> leave_idle();
  // "drag-drop": reports the drop when a leave is pending and paths are kept.
  std::optional<DragReport> drop();

 private:
  DragPhase phase_ = DragPhase::Idle;
  std::optional<std::vector<std::string>> paths_;
  DragPosition position_;
};

}  // namespace mv::webview
