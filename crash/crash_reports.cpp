/*
 * Takes stored crash records from a start to their end. decide_at_start reads them, joins their
 * texts into one upload body and picks an action; send_reports or refuse_reports then works on
 * that same PendingReports, so the records sent or deleted are those the decision was about. The
 * upload state in the data directory ties the two steps together: both read it anew, and
 * send_reports writes it before it uploads.
 */
#include "crash/crash_reports.hpp"

#include <string_view>

#include "crash/record_format.hpp"
#include "crash/report_settings.hpp"
#include "crash/stored_record.hpp"
#include "crash/upload_limits.hpp"

namespace mv::crash {

std::vector<std::string> PendingReports::names() const {
  std::vector<std::string> names;
  for (const auto& record : records) names.push_back(record.name);
  return names;
}

// Cuts the prefix, then the time and its dash, and compares what is left. A name whose remainder
// has no dash after the time matches no process.
bool written_by_process(std::string_view name, long pid) {
  // "page-<seconds>-<pid>-<count>.json"
  if (!name.starts_with(kPagePrefix)) return false;
  name.remove_prefix(kPagePrefix.size());
  const auto after_time = name.find('-');
  if (after_time == std::string_view::npos) return false;
  name.remove_prefix(after_time + 1);
  // The dash closes the number: for pid 42 the tag "42-" matches "42-1.json" but not "421-1.json".
  const std::string tag = std::to_string(pid) + "-";
  return name.starts_with(tag);
}

StartDecision decide_at_start(const ReportingSettings& settings, const std::string& folder, int folder_fd,
                              std::int64_t now, std::vector<Removed>* refused, long session_pid) {
  StartDecision decision;
  decision.pending.records = read_crash_records(folder, folder_fd, refused);
  // The default session_pid of 0 leaves every record in.
  if (session_pid > 0)
    std::erase_if(decision.pending.records,
                  [&](const StoredRecord& record) { return written_by_process(record.name, session_pid); });
  // The action is still Nothing here, and neither the settings nor the upload state have been
  // looked at.
  if (decision.pending.records.empty()) return decision;
  std::vector<std::string_view> texts;
  for (const auto& record : decision.pending.records) {
    texts.push_back(record.text);
    if (record.kind == kClientKind) decision.pending.client_crashed = true;
  }
  decision.pending.body = upload_body(texts);
  // Comes before the limits and the standing choice, so without an endpoint neither of their files
  // is read.
  if (settings.endpoint.empty()) {
    decision.action = StartAction::KeepOnly;
    return decision;
  }
  decision.wait_seconds = seconds_until_upload(read_upload_state(settings.data_directory), now);
  if (decision.wait_seconds > 0) {
    decision.action = StartAction::Hold;
    return decision;
  }
  // The standing choice only replaces the question; it does not shorten a wait, which has already
  // returned Hold above.
  decision.action = always_send(settings.data_directory) ? StartAction::SendAsked : StartAction::Ask;
  return decision;
}

UploadOutcome send_reports(const ReportingSettings& settings, int folder_fd, const PendingReports& pending,
                           std::int64_t now) {
  UploadState state = read_upload_state(settings.data_directory);
  if (settings.endpoint.empty() || pending.records.empty()) return {};
  // Checked again although decide_at_start did so, since the pending records may have been held
  // while the player made up their mind.
  if (const auto wait = seconds_until_upload(state, now); wait > 0) {
    UploadOutcome held;
    held.kind = UploadOutcome::Kind::Later;
    // An absolute time, unlike wait: at now 1000 with 600 seconds left it is 1600.
    held.not_before = now + wait;
    return held;
  }
  // The attempt counts from before it is made: a client that ends during
  // the upload still keeps to one an hour.
  state.last_attempt = now;
  // The limits have just allowed an upload, so an earlier wait asked for by the host is over and
  // must not be written back.
  state.not_before.reset();
  (void)write_upload_state(settings.data_directory, state);
  UploadOutcome outcome = upload_crash_records(settings.transport, settings.endpoint, pending.body, now);
  switch (outcome.kind) {
    // Both answers are final, so the records go; after Later or Failed they stay in the folder for
    // another start.
    case UploadOutcome::Kind::Accepted:
    case UploadOutcome::Kind::Refused:
      delete_crash_records(folder_fd, pending.names());
      break;
    case UploadOutcome::Kind::Later:
      // This second write still carries last_attempt from above. When the host named no time, the
      // state written before the upload stands.
      if (outcome.not_before) {
        state.not_before = outcome.not_before;
        (void)write_upload_state(settings.data_directory, state);
      }
      break;
    case UploadOutcome::Kind::Failed:
      break;
  }
  return outcome;
}

void refuse_reports(int folder_fd, const PendingReports& pending) { delete_crash_records(folder_fd, pending.names()); }

}  // namespace mv::crash
