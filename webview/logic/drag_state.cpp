/*
 * Turns GTK's drag signals into the events a page receives. DragState goes from Idle to InProgress
 * when the paths arrive, to LeavePending on leave, and back to Idle through drop or leave_idle,
 * whichever comes first, so a drag is not reported as both dropped and left. page_event_for gives
 * a report its event name and JSON payload.
 */
#include "webview/logic/drag_state.hpp"

#include <glib.h>

namespace mv::webview {
namespace {

nlohmann::json position_json(const DragPosition& p) { return {{"x", p.x}, {"y", p.y}}; }

struct ToPageEvent {
  PageEvent operator()(const drag_report::Enter& r) const {
    return {"kestrel://drag-enter", {{"paths", r.paths}, {"position", position_json(r.position)}}};
  }
  PageEvent operator()(const drag_report::Over& r) const {
    return {"kestrel://drag-over", {{"position", position_json(r.position)}}};
  }
  PageEvent operator()(const drag_report::Drop& r) const {
    return {"kestrel://drag-drop", {{"paths", r.paths}, {"position", position_json(r.position)}}};
  }
  PageEvent operator()(const drag_report::Leave&) const { return {"kestrel://drag-leave", nullptr}; }
};

constexpr std::string_view kFilePrefix = "file://";

}  // namespace

PageEvent page_event_for(const DragReport& report) { return std::visit(ToPageEvent{}, report); }

std::string path_from_uri(const std::string& uri) {
  std::string_view rest = uri;
  if (rest.starts_with(kFilePrefix)) rest.remove_prefix(kFilePrefix.size());
  std::string encoded(rest);
  char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (!decoded) return encoded;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

std::optional<DragReport> DragState::motion(DragPosition position) {
  // Kept in each phase, because Enter and Drop take their position from here rather than from
  // their own signal.
  position_ = position;
  if (phase_ != DragPhase::InProgress) return std::nullopt;
  return drag_report::Over{position};
}

DragReport DragState::data_received(std::vector<std::string> paths) {
  phase_ = DragPhase::InProgress;
  // A copy stays for drop, since the argument is moved into the report.
  paths_ = paths;
  return drag_report::Enter{std::move(paths), position_};
}

bool DragState::leave() {
  if (phase_ == DragPhase::Idle) return false;
  phase_ = DragPhase::LeavePending;
  return true;
}

std::optional<DragReport> DragState::leave_idle() {
  if (phase_ != DragPhase::LeavePending) return std::nullopt;
  phase_ = DragPhase::Idle;
  return drag_report::Leave{};
}

std::optional<DragReport> DragState::drop() {
  if (phase_ != DragPhase::LeavePending || !paths_) return std::nullopt;
  // Back to Idle, so the leave check still queued by leave finds nothing to report.
  phase_ = DragPhase::Idle;
  return drag_report::Drop{*paths_, position_};
}

}  // namespace mv::webview
