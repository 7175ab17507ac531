// Crash records sent to a local HTTPS host whose certificate comes from a
// test CA (trusted through SSL_CERT_FILE, as the updater reads it): what is
// sent, what is kept, and the limits across starts.
#include <gtest/gtest.h>

#include <filesystem>

#include "crash/crash_reports.hpp"
#include "crash/record_format.hpp"
#include "crash/report_settings.hpp"
#include "https_fixture_env.hpp"
#include "support/temp_dir.hpp"

namespace mv::crash {
namespace {
namespace fs = std::filesystem;
using updater::test::https_env;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr const char* kCrashPath = "/desktop/crash";

// Only `count` differs between two records, which is enough to tell them apart, and their order,
// in the body of an upload.
std::string page(unsigned count) {
  return page_record({"0.1.5", "rpm", "3.24.38", "2.50.6", {"debian", "12"}}, PageEnd::Crashed,
                     "https://play.mournvale.com", count, 10);
}

// Gives each test its own data directory with two records in the crash folder and points the
// settings at the shared HTTPS server. The usual path is answer(), then decide(), then
// send_reports() with what decide() found pending.
class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = https_env().server.get();
    settings_ = {data_.path().string(), server_->url(kCrashPath), TransportSettings{}};
    // The folder has to be open before the records are placed, since they are written through its
    // descriptor; the assertion guards the dereference below.
    auto opened = open_crash_folder(folder());
    ASSERT_TRUE(opened.has_value());
    fd_ = std::move(*opened);
    place_records();
  }

  // Also called again within a test. The names are fixed, so a second call replaces records that
  // are still there instead of adding to them.
  void place_records() {
    ASSERT_TRUE(write_crash_record(fd_.get(), "page-100-1-1.json", page(1)).has_value());
    ASSERT_TRUE(write_crash_record(fd_.get(), "page-200-1-2.json", page(2)).has_value());
  }

  std::string folder() const { return crash_folder_path(data_.path().string()); }
  // Besides setting the reply, this has to start the server's request list afresh: tests that call
  // it more than once count only the requests made since the last call.
  void answer(int status, nlohmann::json headers = nlohmann::json::array()) {
    server_->set_routes({{kCrashPath, {{"status", status}, {"headers", headers}, {"body", "ok"}}}});
  }
  StartDecision decide(std::int64_t now) { return decide_at_start(settings_, folder(), fd_.get(), now); }
  // Counts each entry of the crash folder, whatever its name. The upload state is kept in the data
  // directory outside that folder, so it does not disturb the count.
  std::size_t records_left() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()));
  }

  // Declared before fd_ and so destroyed after it: the descriptor is closed before the directory
  // goes.
  mv::test::TempDir data_;
  // Borrowed from the test environment, which owns the server and shares it among the tests.
  updater::test::HttpsServer* server_ = nullptr;
  ReportingSettings settings_;
  UniqueFd fd_;
};

TEST_F(Upload, OnePostCarriesTheRecordsAsShownAndWhatTheHostSaysDecidesTheirFate) {
  using K = UploadOutcome::Kind;
  struct Case {
    int status;
    K kind;
    std::size_t left;
  };
  // Accepted and Refused both delete the records, as sending them again would change nothing;
  // Failed and Later keep both for another try.
  const Case cases[] = {{200, K::Accepted, 0}, {400, K::Refused, 0}, {500, K::Failed, 2}, {503, K::Later, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Each pass uses the same kNow, so the attempt stored by the pass before would hold this one
    // back for 3600 seconds and decide() would not ask.
    fs::remove(data_ / std::string(kUploadStateFile));
    // After 200 and 400 the folder is empty; after 500 the two are still there, and the size check
    // below shows that they do not become four.
    place_records();
    answer(c.status);
    auto decision = decide(kNow);
    ASSERT_EQ(decision.action, StartAction::Ask);
    ASSERT_EQ(decision.pending.records.size(), 2u);
    // The body is a JSON array of the records' own text, joined in the order of their names
    // without being written anew. It is fixed here, at the decision, and the request below must
    // carry exactly this string.
    EXPECT_EQ(decision.pending.body, "[" + page(1) + "," + page(2) + "]");
    EXPECT_FALSE(decision.pending.client_crashed);

    auto outcome = send_reports(settings_, fd_.get(), decision.pending, kNow);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.describe(kNow);
    auto requests = server_->requests();
    // Stops the test before requests[0] is read from an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], kCrashPath);
    EXPECT_EQ(requests[0]["body"], decision.pending.body);
    // The server reports headers as pairs of name and value, in the order they came, so the one
    // wanted has to be searched for.
    bool json_type = false;
    for (const auto& header : requests[0]["headers"])
      if (header[0] == "Content-Type" && header[1] == "application/json") json_type = true;
    EXPECT_TRUE(json_type);
    EXPECT_EQ(records_left(), c.left);
    // The attempt is stored whatever the host answered, so a failed upload uses up the hour just
    // as an accepted one does.
    EXPECT_EQ(read_upload_state(settings_.data_directory).last_attempt, kNow);
  }
}

TEST_F(Upload, RecordsOfThisSessionWaitForTheNextStart) {
  // The page of process 1 stopped twice in an earlier session; process 77
  // (this one) saw its page stop once before the offer.
  ASSERT_TRUE(write_crash_record(fd_.get(), "page-300-77-1.json", page(1)).has_value());
  // The last argument is the process whose records are left out; the second number in a page
  // record's name is compared with it.
  auto decision = decide_at_start(settings_, folder(), fd_.get(), kNow, nullptr, 77);
  ASSERT_EQ(decision.action, StartAction::Ask);
  EXPECT_EQ(decision.pending.names(), (std::vector<std::string>{"page-100-1-1.json", "page-200-1-2.json"}));
  EXPECT_EQ(records_left(), 3u);
  // Only this session's record: nothing to ask.
  refuse_reports(fd_.get(), decision.pending);
  // The offered pair has been deleted and page-300-77-1.json is left. Process 77 has nothing to
  // ask about, while the next line, without that process number, is offered the same record.
  EXPECT_EQ(decide_at_start(settings_, folder(), fd_.get(), kNow, nullptr, 77).action, StartAction::Nothing);
  EXPECT_EQ(decide(kNow).action, StartAction::Ask);
  for (auto [name, pid, mine] : {std::tuple{"page-300-77-1.json", 77L, true},
                                 {"page-300-771-1.json", 77L, false},
                                 {"page-77-1-1.json", 77L, false},
                                 {"client-300-77.json", 77L, false}})
    EXPECT_EQ(written_by_process(name, pid), mine) << name;
}

TEST_F(Upload, ARetryAfterOfAnHourHoldsEveryUploadForThatHourAcrossStarts) {
  // Headers are an array of pairs, hence the array within an array for a single header.
  answer(429, nlohmann::json::array({nlohmann::json::array({"Retry-After", "3600"})}));
  auto first = send_reports(settings_, fd_.get(), decide(kNow).pending, kNow);
  ASSERT_EQ(first.kind, UploadOutcome::Kind::Later);
  EXPECT_EQ(first.not_before, kNow + 3600);
  EXPECT_EQ(records_left(), 2u);
  EXPECT_EQ(read_upload_state(settings_.data_directory).not_before, kNow + 3600);

  // Later starts within the hour: nothing is asked, nothing is sent, even
  // when the player always agreed.
  ASSERT_TRUE(set_always_send(settings_.data_directory, true).has_value());
  // From here on the host would accept, so only the stored state can hold the uploads back. The
  // call also clears the first request from the server's list.
  answer(200);
  for (std::int64_t later : {kNow + 1, kNow + 1800, kNow + 3599}) {
    // The wait shrinks with the clock: 3599 seconds at kNow + 1, 1800 halfway, and 1 at kNow +
    // 3599.
    auto decision = decide(later);
    EXPECT_EQ(decision.action, StartAction::Hold) << later - kNow;
    EXPECT_EQ(decision.wait_seconds, kNow + 3600 - later);
    // send_reports() checks the limit itself and does not rely on its caller having obeyed Hold:
    // it answers Later without reaching the host.
    auto held = send_reports(settings_, fd_.get(), decision.pending, later);
    EXPECT_EQ(held.kind, UploadOutcome::Kind::Later);
  }
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(records_left(), 2u);

  // Once the hour is over the records go, without asking.
  auto decision = decide(kNow + 3600);
  // At exactly kNow + 3600 both the host's wait and the own hour since kNow are over. This also
  // shows that the held calls stored no attempt; one stored at kNow + 3599 would have held the
  // records for nearly another hour.
  ASSERT_EQ(decision.action, StartAction::SendAsked);
  EXPECT_EQ(send_reports(settings_, fd_.get(), decision.pending, kNow + 3600).kind, UploadOutcome::Kind::Accepted);
  EXPECT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(records_left(), 0u);
}

TEST_F(Upload, WithoutAnEndpointRecordsAreKeptAndNothingIsAskedOrSent) {
  // An empty endpoint is the setting for keeping records without sending them. It outranks the
  // player's standing consent, given below.
  settings_.endpoint.clear();
  answer(200);
  ASSERT_TRUE(set_always_send(settings_.data_directory, true).has_value());
  auto decision = decide(kNow);
  EXPECT_EQ(decision.action, StartAction::KeepOnly);
  // Failed, not Later: no wait will make this upload possible. Failed also keeps the records.
  EXPECT_EQ(send_reports(settings_, fd_.get(), decision.pending, kNow).kind, UploadOutcome::Kind::Failed);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(records_left(), 2u);
}

TEST_F(Upload, ARedirectIsNotFollowedWithTheRecords) {
  settings_.endpoint = server_->url("/chain/1");
  // Going on to /chain/0 would meet a 200, which would turn the outcome into Accepted, delete the
  // records and add a second request; the checks below would catch each of these.
  server_->set_routes({{"/chain/0", {{"status", 200}, {"body", "ok"}}}});
  auto outcome = send_reports(settings_, fd_.get(), decide(kNow).pending, kNow);
  EXPECT_EQ(outcome.kind, UploadOutcome::Kind::Failed);
  EXPECT_EQ(outcome.status, 302);
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(records_left(), 2u);
}

TEST_F(Upload, ThePlayersNoDeletesTheRecordsUnsent) {
  // The host stands ready to accept, so the empty request list shows that refusing made no
  // attempt.
  answer(200);
  refuse_reports(fd_.get(), decide(kNow).pending);
  EXPECT_EQ(records_left(), 0u);
  EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace mv::crash
