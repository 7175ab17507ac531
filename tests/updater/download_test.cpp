/*
 * Runs download() against the test HTTPS server and checks the file it returns, the errors it
 * gives and what its callbacks see. Each test signs a release with make_release, sets the routes
 * to serve, and builds the PendingUpdate from a URL and signature with update_for. Recorder keeps
 * the callback history, which shows the order the tests rely on: chunks first, then one finish
 * call once the body is complete, and only then the verdict on the signature. A finish call
 * therefore does not mean that the release was accepted.
 */
#include "updater/download.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <random>

#include "https_fixture_env.hpp"
#include "signed_release.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;
using test::content_of;
using test::make_release;
using test::random_bytes;
using test::Release;
using test::server;
using test::update_for;

// What the callbacks saw, in order: chunk lengths with their totals, and the
// position of the finish call among them.
struct Recorder {
  // Each chunk's length with the total reported beside it; the total is nullopt when the response
  // gave no usable length.
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
  int finished = 0;
  // A snapshot of the chunk count taken in the finish call. If it equals the final count, no chunk
  // followed.
  std::size_t chunks_before_finish = 0;

  // The callbacks capture `this`, so the Recorder must stay in place and outlive the download. One
  // Recorder serves one download, because a chunk after any finish call counts as a failure.
  ChunkCallback on_chunk() {
    return [this](std::size_t n, std::optional<std::uint64_t> total) {
      EXPECT_EQ(finished, 0) << "a chunk after the end";
      chunks.emplace_back(n, total);
    };
  }
  FinishCallback on_finish() {
    return [this] {
      ++finished;
      chunks_before_finish = chunks.size();
    };
  }
  std::size_t total_length() const {
    std::size_t sum = 0;
    for (auto& [n, _] : chunks) sum += n;
    return sum;
  }
};

TEST(Download, VerifiesBothSignatureForms) {
  TempDir dir;
  for (bool legacy : {false, true}) {
    // 307207 bytes are enough to arrive in more than one chunk, which is expected below, and the
    // odd 7 keeps the length off any round block size. In minisign's legacy form the signature
    // covers the content itself, in the other form its hash, so the two take different paths
    // through verification.
    Release r = make_release(dir, legacy ? "legacy.bin" : "hashed.bin", random_bytes(300 * 1024 + 7), legacy);
    server().set_routes({{"/release.bin", {{"body_file", r.file.string()}}}});
    Recorder rec;
    auto bytes = download(update_for(server().url("/release.bin"), r.signature), rec.on_chunk(), rec.on_finish());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    EXPECT_EQ(content_of(*bytes), r.content);
    EXPECT_GT(rec.chunks.size(), 1u);
    EXPECT_EQ(rec.total_length(), r.content.size());
    for (auto& [n, total] : rec.chunks) EXPECT_EQ(total, r.content.size());
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(rec.chunks_before_finish, rec.chunks.size());
    // A private file alone in a private directory, gone with the object.
    fs::path dir = bytes->path().parent_path();
    EXPECT_EQ(fs::status(bytes->path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    { ReleaseFile gone = std::move(*bytes); }
    // The move hands the file to `gone`, which is destroyed at the closing brace. The directory
    // must go along with the file, even though the moved-from result is still alive here.
    EXPECT_FALSE(fs::exists(dir));

    auto requests = server().requests();
    // One request on each pass of the loop: the download does not ask twice, and the count does
    // not include the request of the pass before.
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> headers;
    for (const auto& h : requests[0]["headers"]) headers[h[0]] = h[1];
    EXPECT_EQ(headers["Accept"], "application/octet-stream");
    EXPECT_EQ(headers["User-Agent"], "kestrel-plugin-updater/2.10.1");
  }
}

TEST(Download, RefusedStatusNamesItsReason) {
  TempDir dir;
  Release r = make_release(dir, "release.bin", "release");
  // 599 has no registered reason phrase, so the message carries a placeholder where the phrase
  // would be.
  const std::pair<int, std::string> cases[] = {
      {404, "`Download request failed with status: 404 Not Found`"},
      {503, "`Download request failed with status: 503 Service Unavailable`"},
      {599, "`Download request failed with status: 599 <unknown status code>`"},
  };
  for (const auto& [status, text] : cases) {
    server().set_routes({{"/release.bin", {{"status", status}, {"body", "nope"}}}});
    Recorder rec;
    auto bytes = download(update_for(server().url("/release.bin"), r.signature), rec.on_chunk(), rec.on_finish());
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().kind(), UpdateErrorKind::DownloadRefused);
    EXPECT_EQ(bytes.error().message(), text);
    // The body of a refused response never reaches the chunk callback, and the finish callback
    // stays silent too.
    EXPECT_TRUE(rec.chunks.empty());
    EXPECT_EQ(rec.finished, 0);
  }
}

TEST(Download, ExpectedTotalFollowsContentLength) {
  TempDir dir;
  Release r = make_release(dir, "r.bin", random_bytes(1024));
  // The strings are sent as the header's value. A leading plus sign is accepted, while a negative,
  // hexadecimal or empty value counts as no announced length.
  const std::pair<nlohmann::json, std::optional<std::uint64_t>> cases[] = {
      {"1024", 1024},         {"+1024", 1024},    {"-1", std::nullopt},
      {"0x10", std::nullopt}, {"", std::nullopt}, {nullptr, std::nullopt},  // no Content-Length header at all
  };
  for (const auto& [header, expected] : cases) {
    server().set_routes({{"/r.bin", {{"body_file", r.file.string()}, {"content_length", header}}}});
    Recorder rec;
    auto bytes = download(update_for(server().url("/r.bin"), r.signature), rec.on_chunk(), rec.on_finish());
    // An unreadable length costs only the total shown with the progress: the 1024 bytes must still
    // arrive and verify.
    ASSERT_TRUE(bytes.has_value()) << header << ": " << bytes.error().message();
    EXPECT_EQ(bytes->size(), 1024u) << header;
    ASSERT_FALSE(rec.chunks.empty());
    for (auto& [n, total] : rec.chunks) EXPECT_EQ(total, expected) << header;
    EXPECT_EQ(rec.finished, 1);
  }
}

TEST(Download, EmptyBodyIsVerifiedToo) {
  TempDir dir;
  Release empty = make_release(dir, "empty.bin", "");
  Release other = make_release(dir, "other.bin", "other");
  server().set_routes({{"/empty.bin", {{"body", ""}}}});
  Recorder rec;
  auto bytes = download(update_for(server().url("/empty.bin"), empty.signature), rec.on_chunk(), rec.on_finish());
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  EXPECT_EQ(bytes->size(), 0u);
  EXPECT_EQ(content_of(*bytes), "");
  // With no bytes there is no chunk to report, yet the finish call still comes, so a caller cannot
  // count on having seen a chunk before it.
  EXPECT_TRUE(rec.chunks.empty());
  EXPECT_EQ(rec.finished, 1);

  // A fresh Recorder is needed because the first has already counted its finish call. The
  // signature belongs to other content, so an empty body must go through the check like any other
  // and fail it.
  Recorder rec2;
  bytes = download(update_for(server().url("/empty.bin"), other.signature), rec2.on_chunk(), rec2.on_finish());
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message(), "The signature verification failed");
  EXPECT_EQ(rec2.finished, 1);
}

// A signature that cannot be read fails the check, before anything is
// downloaded (see the update check's tests); one that is read but does not
// verify fails here, after the whole file came.
TEST(Download, NothingUnverifiedLeaves) {
  TempDir dir;
  Release r = make_release(dir, "r.bin", random_bytes(4096));
  std::string changed = r.content;
  // Flipping one bit keeps the length at 4096, so only the signature can tell the two files apart.
  changed[100] ^= 1;
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before the server is asked for it.
  std::ofstream(dir.path() / "changed.bin", std::ios::binary) << changed;
  server().set_routes({{"/changed.bin", {{"body_file", (dir.path() / "changed.bin").string()}}},
                       {"/r.bin", {{"body_file", r.file.string()}}}});
  struct Case {
    const char* path;
    std::string signature;
    UpdateErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"/changed.bin", r.signature, UpdateErrorKind::SignatureInvalid, "The signature verification failed"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    auto bytes = download(update_for(server().url(c.path), c.signature), rec.on_chunk(), rec.on_finish());
    ASSERT_FALSE(bytes.has_value()) << c.path;
    EXPECT_EQ(bytes.error().kind(), c.kind) << bytes.error().message();
    EXPECT_EQ(bytes.error().message(), c.text);
    // The end of the download is reported before verification fails.
    EXPECT_EQ(rec.finished, 1);
  }
}

TEST(Download, TransportFailures) {
  TempDir dir;
  Release r = make_release(dir, "r.bin", random_bytes(1024));
  // The connection ends before the announced length: a truncated body.
  server().set_routes({{"/short.bin", {{"body_file", r.file.string()}, {"content_length", "4096"}}}});
  Recorder rec;
  auto bytes = download(update_for(server().url("/short.bin"), r.signature), rec.on_chunk(), rec.on_finish());
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().kind(), UpdateErrorKind::HttpClient);
  EXPECT_EQ(bytes.error().message(), "request or response body error for url (" + server().url("/short.bin") + ")");
  // Only 1024 of the 4096 announced bytes come. The finish call means a complete body, so it must
  // not happen here.
  EXPECT_EQ(rec.finished, 0);

  // Nothing is expected to listen on port 1, so the failure comes before any response and has the
  // sending text, not the body text. Both callbacks may be null.
  bytes = download(update_for("https://127.0.0.1:1/r.bin", r.signature), nullptr, nullptr);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message(), "error sending request for url (https://127.0.0.1:1/r.bin)");
}

// A host that stops sending fails the download after the stall limit, with
// the usual transport texts; one that sends slowly but steadily does not.
TEST(Download, StalledHostFailsButASlowOneIsReadToTheEnd) {
  TempDir dir;
  Release r = make_release(dir, "r.txt", "a release that arrives in small pieces\n");
  // The text is 39 bytes long, so pieces of 8 make five, the last of 7. Four gaps of half a second
  // add up to about two seconds, twice the stall limit set below, while no single gap comes near
  // it. The 20-second pauses are far beyond the limit.
  server().set_routes({
      {"/silent.txt", {{"body", r.content}, {"pause_after", 0}, {"pause_seconds", 20}}},
      {"/halfway.txt", {{"body", r.content}, {"pause_after", 8}, {"pause_seconds", 20}}},
      {"/slow.txt", {{"body", r.content}, {"trickle", {8, 0.5}}}},
  });
  PendingUpdate u = update_for(server().url("/silent.txt"), r.signature);
  u.transport.stall_limit = std::chrono::seconds(1);
  auto bytes = download(u, nullptr, nullptr);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().kind(), UpdateErrorKind::HttpClient);
  // A stall before any of the body came reads as a failure to send the request; the next case,
  // which stalls after 8 bytes, reads as a body error.
  EXPECT_EQ(bytes.error().message(), "error sending request for url (" + u.download_url + ")");

  // Only the URL changes: the routes serve the same content, so the signature and the stall limit
  // carry over.
  u.download_url = server().url("/halfway.txt");
  Recorder rec;
  bytes = download(u, rec.on_chunk(), rec.on_finish());
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message(), "request or response body error for url (" + u.download_url + ")");
  // The bytes that came before the stall were reported although the download fails, so the chunk
  // callback shows progress and not accepted data.
  EXPECT_EQ(rec.total_length(), 8u);
  EXPECT_EQ(rec.finished, 0);

  // Five pieces half a second apart: longer than the limit in all, never
  // silent for as long.
  u.download_url = server().url("/slow.txt");
  bytes = download(u, nullptr, nullptr);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  EXPECT_EQ(content_of(*bytes), r.content);
}

// The signed trusted comment may name the release's version: then it must be
// the offered version, newer than the running one. Without the field the
// release installs as before.
TEST(Download, SignedVersionMustBeTheOfferedOne) {
  struct Case {
    const char* name;
    std::string trusted_comment;  // empty: minisign's own
    std::string refusal;          // empty: accepted
  };
  // The signed version must equal the offer, not merely be newer than the running one: 0.3.0 is
  // refused as well. A leading v is ignored, but a build part counts, although semantic versioning
  // gives it no weight in ordering. A matching first field does not excuse a second one that
  // differs.
  const Case cases[] = {
      {"no version field", "", ""},
      {"other fields only", "timestamp:1765800000\tfile:r.bin\thashed", ""},
      {"the offered version", "timestamp:1765800000\tfile:r.bin\tversion:0.2.0", ""},
      {"with a leading v", "version:v0.2.0\tfile:r.bin", ""},
      {"an older release", "timestamp:1765800000\tfile:r.bin\tversion:0.1.4",
       "release refused: the signed version 0.1.4 is not the offered version 0.2.0"},
      {"another newer release", "version:0.3.0",
       "release refused: the signed version 0.3.0 is not the offered version 0.2.0"},
      {"the offered one with a build part", "version:0.2.0+7",
       "release refused: the signed version 0.2.0+7 is not the offered version 0.2.0"},
      {"not a version", "timestamp:1765800000\tversion:latest",
       "release refused: the signed version `latest` is not a valid version"},
      {"a second, older field", "version:0.2.0\tversion:0.1.4",
       "release refused: the signed version 0.1.4 is not the offered version 0.2.0"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Release r = make_release(dir, "r.bin", random_bytes(4096), false, c.trusted_comment);
    server().set_routes({{"/r.bin", {{"body_file", r.file.string()}}}});
    PendingUpdate u = update_for(server().url("/r.bin"), r.signature);
    // The offer is newer than the running version in every case, so a refusal can only come from
    // the version in the signed comment.
    u.version = "0.2.0";
    u.current_version = "0.1.5";
    auto bytes = download(u, nullptr, nullptr);
    if (c.refusal.empty()) {
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
      EXPECT_EQ(bytes->size(), r.content.size());
    } else {
      ASSERT_FALSE(bytes.has_value());
      // The signature itself is good in these cases, so the error has its own kind, distinct from
      // SignatureInvalid.
      EXPECT_EQ(bytes.error().kind(), UpdateErrorKind::ReleaseRefused);
      EXPECT_EQ(bytes.error().message(), c.refusal);
    }
  }
}

TEST(Download, KeepsACallersAcceptHeader) {
  TempDir dir;
  Release r = make_release(dir, "r.bin", "abc");
  server().set_routes({{"/r.bin", {{"body_file", r.file.string()}}}});
  PendingUpdate u = update_for(server().url("/r.bin"), r.signature);
  // HTTP header names ignore case, so the lower-case name must still replace the default Accept
  // header and not be sent beside it.
  u.headers = {{"accept", "application/x-release"}};
  ASSERT_TRUE(download(u, nullptr, nullptr).has_value());
  auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  int accepts = 0;
  for (const auto& h : requests[0]["headers"])
    if (h[0].get<std::string>() == "accept" || h[0].get<std::string>() == "Accept") {
      ++accepts;
      EXPECT_EQ(h[1], "application/x-release");
    }
  // Counting both spellings catches a default sent in addition to the caller's header as well as a
  // caller's header that was lost.
  EXPECT_EQ(accepts, 1);
}

}  // namespace
}  // namespace mv::updater
