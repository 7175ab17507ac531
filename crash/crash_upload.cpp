/*
 * Posts one body of crash records and turns the answer into an UploadOutcome. upload_crash_records
 * makes the request and hands the status and the Retry-After header to outcome_of, which alone
 * sorts statuses into kinds; a request that gives no head becomes Failed without passing through
 * it. Nothing here touches the records or the stored limits: that is left to the caller, which
 * acts on the kind.
 */
#include "crash/crash_upload.hpp"

#include "crash/upload_limits.hpp"
#include "updater/http_client.hpp"

namespace mv::crash {

std::string UploadOutcome::describe(std::int64_t now) const {
  // Status 0 means no answer came, so no code is shown.
  const std::string code = status ? " (" + std::to_string(status) + ")" : "";
  switch (kind) {
    case Kind::Accepted:
      return "accepted" + code;
    case Kind::Refused:
      return "refused by the host" + code;
    case Kind::Later:
      // not_before is a point in time and the text gives what is left of it: 4600 at now 1000
      // reads "3600 s".
      if (not_before) return "the host asks to wait " + std::to_string(*not_before - now) + " s" + code;
      return "the host asks to wait" + code;
    case Kind::Failed:
      return "failed" + code + (detail.empty() ? "" : ": " + detail);
  }
  return {};
}

UploadOutcome outcome_of(long status, const std::optional<std::string>& retry_after, std::int64_t now) {
  UploadOutcome outcome;
  outcome.status = status;
  if (status >= 200 && status < 300) {
    outcome.kind = UploadOutcome::Kind::Accepted;
  } else if (status == 429 || status == 503) {
    // This branch stands before the one for 4xx, which would otherwise take 429 as Refused and
    // cost the records.
    outcome.kind = UploadOutcome::Kind::Later;
    if (retry_after) outcome.not_before = retry_after_time(*retry_after, now);
  } else if (status >= 400 && status < 500 && status != 408) {
    outcome.kind = UploadOutcome::Kind::Refused;
  } else {
    // Takes in 408, redirects and server errors such as 500: none of them settles what becomes of
    // the records.
    outcome.kind = UploadOutcome::Kind::Failed;
  }
  return outcome;
}

UploadOutcome upload_crash_records(const TransportSettings& transport, const std::string& endpoint,
                                   std::string_view body, std::int64_t now) {
  const updater::HeaderList headers = {{"Content-Type", "application/json"}, {"Accept", "*/*"}};
  // The answer's body says nothing the client needs: the transfer ends with
  // the head.
  auto head = updater::http_post(transport, endpoint, headers, body,
                                 {.on_head = [](const updater::ResponseHead&) { return false; }, .on_data = {}});
  if (!head) {
    // The defaults already say Failed with status 0; only the detail is added.
    UploadOutcome failed;
    failed.detail = head.error().message() + ": " + head.error().detail;
    return failed;
  }
  return outcome_of(head->status, updater::find_header(head->headers, "Retry-After"), now);
}

}  // namespace mv::crash
