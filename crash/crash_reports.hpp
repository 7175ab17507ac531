#pragma once
// What happens to the crash records found at a start, and to the player's
// answer. Nothing is sent without a yes: either the player's "Send" for the
// records shown, or their standing "Always send". With no endpoint built in,
// records are kept and nothing is asked. Uploads keep to the limits of
// upload_limits.hpp; a record is deleted once the host took it or refused it
// for good, or once the player said no. Any thread but the main one: every
// step reads or writes files, and sending waits for the network.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/updater_settings.hpp"
#include "crash/crash_folder.hpp"
#include "crash/crash_upload.hpp"

namespace mv::crash {

struct ReportingSettings {
  std::string data_directory;
  std::string endpoint;  // empty: nothing is ever sent
  TransportSettings transport;
};

// The records one answer is about, and exactly what sending them sends.
struct PendingReports {
  std::vector<StoredRecord> records;
  std::string body;
  // Whether the client itself crashed (else only the game's page stopped).
  bool client_crashed = false;

  std::vector<std::string> names() const;
};

enum class StartAction {
  Nothing,    // no records
  KeepOnly,   // no endpoint: kept, never sent, nothing asked
  Hold,       // an upload is not allowed yet: kept, asked again at a later start
  Ask,        // the player is asked
  SendAsked,  // the player's "Always send" holds: sent without asking
};

struct StartDecision {
  StartAction action = StartAction::Nothing;
  PendingReports pending;
  std::int64_t wait_seconds = 0;  // for Hold
};

// Whether record `name` was written by the process `pid` (a page's record
// of this session: the client's own record ends its process).
bool written_by_process(std::string_view name, long pid);

// Reads the records (removing what is no record, listed in `refused`) and
// decides what this start does with them, at `now` (system clock seconds).
// Records that process `session_pid` wrote itself wait for the next start,
// as every record does: the player is asked about earlier sessions only.
StartDecision decide_at_start(const ReportingSettings& settings, const std::string& folder, int folder_fd,
                              std::int64_t now, std::vector<Removed>* refused = nullptr, long session_pid = 0);

// Sends the records the player agreed to send, if the limits allow it now;
// notes the attempt, deletes what the host took or refused, and keeps a wait
// the host asked for. Without an upload made, the outcome is Later with the
// time the limits allow the next one.
UploadOutcome send_reports(const ReportingSettings& settings, int folder_fd, const PendingReports& pending,
                           std::int64_t now);

// The player said no: the records go, unsent.
void refuse_reports(int folder_fd, const PendingReports& pending);

}  // namespace mv::crash
