#pragma once
// The crash record: one JSON object, written on one line, that says what
// crashed and on what, and nothing about the player. Both kinds share the
// facts of the program and the system:
//   {"format":1,"kind":"client",<facts>,"signal":11,"signal_name":"SIGSEGV",
//    "code":1,"fault_address":"0x0","uptime_ms":5321,"frames":["0x5581..",..],
//    "modules":[["mournvale","ab12..","0x5581..","0x2a1000"],..]}
//   {"format":1,"kind":"page",<facts>,"reason":"crashed",
//    "origin":"https://play.mournvale.com","count":1,"uptime_ms":81234}
// where <facts> is
//   "client":{"version":"0.1.5","bundle":"rpm"},"gtk":"3.24.38",
//   "webkitgtk":"2.50.6","os":{"id":"debian","version_id":"12"}
// A module is [file name, build ID, load address, size]: a client record
// lists every module the process had loaded (about two hundred with the web
// engine), so each takes as little room as it can while it stays readable.
// The first module is the program itself; the first frame is where the
// fault happened, the others are return addresses.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crash/module_list.hpp"

namespace mv::crash {

inline constexpr int kRecordFormat = 1;
inline constexpr std::string_view kClientKind = "client";
inline constexpr std::string_view kPageKind = "page";

struct OsRelease {
  std::string id;          // "debian"
  std::string version_id;  // "12"
};

struct RecordFacts {
  std::string version;  // the client's, "0.1.5"
  std::string bundle;   // the package kind, "rpm", or "none"
  std::string gtk;      // "3.24.38"
  std::string webkitgtk;
  OsRelease os;
};

// ID and VERSION_ID of an os-release text; a value that is not a plain word
// (letters, digits, ".", "_", "-", at most 32 of them) is left empty, so the
// file can put nothing else into a record.
OsRelease parse_os_release(std::string_view text);
// The system's os-release (/etc/os-release, else /usr/lib/os-release).
OsRelease read_os_release();

// "\"text\"" with JSON escapes; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// The facts' members, without braces, ready to go inside a record.
std::string facts_members(const RecordFacts& facts);

// The "modules" array of a client record.
std::string modules_json(const std::vector<LoadedModule>& modules);

// Why a page's web process ended, as the record names it.
enum class PageEnd { Crashed, MemoryLimit };

// The record of a game page whose web process ended: `origin` is the game's
// origin, or empty when the view showed another site (then recorded as
// "other").
std::string page_record(const RecordFacts& facts, PageEnd reason, std::string_view origin, unsigned count,
                        std::uint64_t uptime_ms);

}  // namespace mv::crash
