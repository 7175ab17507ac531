// The record's pieces: the signal handler's formatter, os-release, the
// record's JSON and the check of a record read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "crash/record_format.hpp"
#include "crash/signal_safe_text.hpp"
#include "crash/stored_record.hpp"

namespace mv::crash {
namespace {

// Every case gets a buffer of its own and must fit it whole. The longest expected texts, the most
// negative signed and the largest unsigned number, have 20 characters against 64 bytes, so a set
// truncated flag here would be a false alarm.
TEST(SignalSafeText, FormatsNumbersAsTheRecordNeedsThem) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must stay without captures.
    void (*append)(SignalSafeText&);
    std::string_view expected;
  };
  const Case cases[] = {
      {"zero", [](SignalSafeText& t) { t.append_decimal(0); }, "0"},
      {"negative", [](SignalSafeText& t) { t.append_decimal(-45); }, "-45"},
      {"most negative", [](SignalSafeText& t) { t.append_decimal(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {"largest unsigned", [](SignalSafeText& t) { t.append_unsigned(std::numeric_limits<std::uint64_t>::max()); },
       "18446744073709551615"},
      {"hex zero", [](SignalSafeText& t) { t.append_hex(0); }, "0x0"},
      {"hex address", [](SignalSafeText& t) { t.append_hex(0x7f12ab00c0ffeeULL); }, "0x7f12ab00c0ffee"},
      {"hex largest", [](SignalSafeText& t) { t.append_hex(~0ULL); }, "0xffffffffffffffff"},
      {"text then number",
       [](SignalSafeText& t) {
         // Two appends in a row show that the second goes on where the first ended, with nothing
         // put between them.
         t.append("\"signal\":");
         t.append_decimal(11);
       },
       "\"signal\":11"},
  };
  for (const auto& c : cases) {
    // The buffer is left uninitialized on purpose of the check below: the view may cover only what
    // was appended, without relying on zeroed bytes or a terminator after it.
    char buffer[64];
    SignalSafeText text(buffer, sizeof buffer);
    c.append(text);
    EXPECT_EQ(text.view(), c.expected) << c.name;
    EXPECT_FALSE(text.truncated()) << c.name;
  }
}

// Of the 6 bytes offered, "abcd" takes 4 and the prefix "0x" the last 2, so the digits ffff are
// dropped. A cut can therefore fall inside a number, and what remains may look like a finished
// text; the truncated flag is what tells them apart.
TEST(SignalSafeText, StopsAtTheEndOfItsBufferAndSaysSo) {
  // The array is 2 bytes longer than the size handed over and filled with a known letter, so that
  // a write beyond the limit shows up in the test instead of landing in unrelated memory.
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  SignalSafeText text(buffer, 6);
  text.append("abcd");
  text.append_hex(0xffff);
  EXPECT_EQ(text.view(), "abcd0x");
  EXPECT_TRUE(text.truncated());
  EXPECT_EQ(buffer[6], 'x');  // nothing written past the given size
}

// Values may stand bare or in single or double quotes, and the last line needs no newline. The key
// has to match in full, so ID_LIKE does not fill the id. Each value is judged alone: an unfit id,
// such as one of 33 letters, comes back empty while a good version beside it is kept.
TEST(OsRelease, TakesIdAndVersionIdAndNothingThatIsNotAPlainWord) {
  struct Case {
    const char* name;
    std::string text;
    // An empty field stands both for a missing line and for a refused value; the result does not
    // distinguish them.
    OsRelease expected;
  };
  const Case cases[] = {
      {"debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n", {"debian", "12"}},
      {"single quotes", "ID='fedora'\nVERSION_ID='40'", {"fedora", "40"}},
      {"rolling, no version", "ID=arch\nBUILD_ID=rolling\n", {"arch", ""}},
      {"a path or spaces are left out", "ID=\"/home/ada/os\"\nVERSION_ID=\"12 (bookworm)\"\n", {"", ""}},
      {"too long", "ID=" + std::string(33, 'a') + "\n", {"", ""}},
      {"id-like is not id", "ID_LIKE=debian\nVERSION_ID=22.04\n", {"", "22.04"}},
  };
  for (const auto& c : cases) {
    auto os = parse_os_release(c.text);
    EXPECT_EQ(os.id, c.expected.id) << c.name;
    EXPECT_EQ(os.version_id, c.expected.version_id) << c.name;
  }
}

// The version "0.1.5" and the system version "12" are repeated in the checks of the page record
// below, so change them together.
RecordFacts facts() { return {"0.1.5", "rpm", "3.24.38", "2.50.6", {"debian", "12"}}; }

// An empty origin is written as the word "other", so the member is present in each of these
// records.
TEST(PageRecord, NamesTheReasonTheGameOriginAndTheCountAndIsARecord) {
  struct Case {
    PageEnd reason;
    std::string origin;
    unsigned count;
    const char* reason_text;
    const char* origin_text;
  };
  const Case cases[] = {
      {PageEnd::Crashed, "https://play.mournvale.com", 1, "crashed", "https://play.mournvale.com"},
      {PageEnd::MemoryLimit, "https://play.mournvale.com", 3, "exceeded-memory-limit", "https://play.mournvale.com"},
      {PageEnd::Crashed, "", 2, "crashed", "other"},
  };
  for (const auto& c : cases) {
    const std::string text = page_record(facts(), c.reason, c.origin, c.count, 81234);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto json = nlohmann::json::parse(text);
    // Indexing a mutable JSON object with an absent key yields null, so a missing member fails its
    // comparison here rather than stopping the test.
    EXPECT_EQ(json["kind"], "page");
    EXPECT_EQ(json["reason"], c.reason_text);
    EXPECT_EQ(json["origin"], c.origin_text);
    EXPECT_EQ(json["count"], c.count);
    EXPECT_EQ(json["client"]["version"], "0.1.5");
    EXPECT_EQ(json["os"]["version_id"], "12");
    // Ties the writer to the reader: a member added to page records must also be accepted by
    // record_kind, or the client would refuse its own records.
    EXPECT_EQ(record_kind(text).value_or("refused"), "page");
  }
}

// Each module is an array read by position: name, build ID, address, size. A missing build ID
// therefore stays as an empty string and does not shift the rest. The quotes in the second name
// would break the parse if they were not escaped.
TEST(ModulesJson, GivesNamesBuildIdsAndAddressesInHex) {
  std::vector<LoadedModule> modules = {{"mournvale", "ab12", 0x555500000000, 0x2a1000},
                                       {"lib\"odd\".so", "", 0x7f0000000000, 0x1000}};
  auto json = nlohmann::json::parse(modules_json(modules));
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0], nlohmann::json::parse(R"(["mournvale","ab12","0x555500000000","0x2a1000"])"));
  EXPECT_EQ(json[1][0], "lib\"odd\".so");
  EXPECT_EQ(json[1][1], "");
}

// This looks at the running test program itself, so the first name must follow the test
// executable's name, and the program must be linked with a 20-byte build ID, which is 40 hex
// digits.
TEST(LoadedModules, ListTheProgramFirstWithItsBuildIdAndNoFolders) {
  auto modules = loaded_modules();
  // Stops the test here on an empty list, since the next lines read the first element.
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules[0].name, "mv_crash_tests");
  EXPECT_EQ(modules[0].build_id.size(), 40u) << "the program's GNU build ID (SHA-1)";
  for (const auto& module : modules) EXPECT_EQ(module.name.find('/'), std::string::npos) << module.name;
  // Nothing is loaded or unloaded between the two calls, so the generation must not move merely by
  // being asked for.
  EXPECT_EQ(module_generation(), module_generation());
}

TEST(RecordKind, AcceptsTheClientsRecordsAndRefusesEverythingElse) {
  // A fragment without outer braces or commas at its ends; each case that uses it supplies the
  // comma before and after.
  const std::string shared = R"("client":{"version":"0.1.5","bundle":"rpm"},"gtk":"3.24.38","webkitgtk":"2.50.6",)"
                             R"("os":{"id":"debian","version_id":"12"})";
  struct Case {
    const char* name;
    std::string text;
    const char* kind;  // null: refused
  };
  const Case cases[] = {
      {"client",
       R"({"format":1,"kind":"client",)" + shared +
           R"(,"signal":11,"signal_name":"SIGSEGV","code":1,"fault_address":"0x0","uptime_ms":5,)"
           R"("frames":["0x1"],"modules":[]})",
       "client"},
      {"page", R"({"format":1,"kind":"page",)" + shared + R"(,"reason":"crashed","origin":"other","count":1})", "page"},
      {"not JSON", "ssh-rsa AAAA", nullptr},
      {"cut short", R"({"format":1,"kind":"client",)", nullptr},
      {"an array", "[1,2]", nullptr},
      {"another format", R"({"format":2,"kind":"page"})", nullptr},
      {"unknown kind", R"({"format":1,"kind":"mail"})", nullptr},
      {"a member the client never writes", R"({"format":1,"kind":"page","home":"/home/ada"})", nullptr},
      {"a client member in a page record", R"({"format":1,"kind":"page","frames":[]})", nullptr},
  };
  for (const auto& c : cases) {
    auto kind = record_kind(c.text);
    if (c.kind)
      EXPECT_EQ(kind.value_or("refused: " + kind.error()), c.kind) << c.name;
    else
      EXPECT_FALSE(kind.has_value()) << c.name;
  }
}

// Compares exact text, not parsed JSON, so reordered members or added spaces would fail too. A
// single record is still wrapped in an array, with no trailing comma.
TEST(UploadBody, HoldsTheRecordsUnchangedInAnArray) {
  EXPECT_EQ(upload_body({R"({"a":1})", R"({"b":2})"}), R"([{"a":1},{"b":2}])");
  EXPECT_EQ(upload_body({R"({"a":1})"}), R"([{"a":1}])");
}

}  // namespace
}  // namespace mv::crash
