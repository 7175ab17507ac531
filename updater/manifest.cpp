/*
 * Turns a parsed JSON document into a ReleaseManifest, or into one error text for the first
 * problem met. to_release_manifest has read_record fill a RawManifest, which goes through
 * read_field for each recognised member and checks types and repeated keys. It then converts the
 * publication date and the rollout, and settles which form the releases take. Readers hand errors
 * back as values and their callers pass them up at once, so a manifest is accepted whole or not at
 * all. The JsonDocument travels along with a JSON pointer because repeated keys are looked up
 * there.
 */
#include "updater/manifest.hpp"

#include <glib.h>

#include <cmath>

namespace mv::updater {
namespace {

using Json = nlohmann::ordered_json;

// Lengths of the array forms, in which position stands in for the key: the manifest follows kOrder
// in read_record, and a platform release is the URL, then the signature.
constexpr std::size_t kManifestArrayLength = 6;
constexpr std::size_t kPlatformArrayLength = 2;

// Names what was found, for a type error. Scalars show their value, so 5 reads as an integer with
// its digits, while an array or object is named by kind alone and its content stays out of the
// message.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

// Checks that the text is an absolute URL; the error is the URL parser's.
std::expected<std::string, std::string> read_url(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  const auto& text = v.get_ref<const std::string&>();
  GError* error = nullptr;
  // The parsed form serves only as a test and is released below. The caller gets the text as the
  // manifest wrote it, not a form rebuilt by GLib.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    // Copies the message before g_clear_error frees it, with a fixed text in case there is none.
    std::string msg = error && error->message ? error->message : "invalid URL";
    g_clear_error(&error);
    return std::unexpected(msg);
  }
  g_uri_unref(uri);
  return text;
}

std::expected<std::string, std::string> read_string(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Null counts as a field left out. The outer layer of the result says whether reading worked, the
// inner one whether there is a text.
std::expected<std::optional<std::string>, std::string> read_optional_string(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto s = read_string(v);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

// Null is refused here like any other non-string, so a caller that allows it, as for the minimum
// version, must test for it first.
std::expected<SemVer, std::string> read_version(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return parse_release_version(v.get_ref<const std::string&>());
}

// Reads either the array or the object form into the same record. `pointer` is the JSON pointer of
// `v`, needed only to look up repeated keys, which the array form cannot have.
std::expected<PlatformRelease, std::string> read_platform_release(const JsonDocument& doc, const Json& v,
                                                                  const std::string& pointer) {
  PlatformRelease release;
  if (v.is_array()) {
    if (v.size() != kPlatformArrayLength)
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected an array of 2 elements");
    auto url = read_url(v[0]);
    if (!url) return std::unexpected(url.error());
    auto sig = read_string(v[1]);
    if (!sig) return std::unexpected(sig.error());
    return PlatformRelease{std::move(*url), std::move(*sig)};
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a platform release object"));
  // Flags record that a key was present, so an empty signature text counts as given and only an
  // absent key is reported as missing.
  bool have_url = false, have_sig = false;
  for (const auto& [key, member] : v.items()) {
    // Unknown keys are skipped before the repeat check, so additional members do not fail the
    // manifest, even when written twice.
    if (key != "url" && key != "signature") continue;
    if (doc.is_duplicate(pointer, key)) return std::unexpected(duplicate_field(key));
    if (key == "url") {
      auto url = read_url(member);
      if (!url) return std::unexpected(url.error());
      release.url = std::move(*url);
      have_url = true;
    } else {
      auto sig = read_string(member);
      if (!sig) return std::unexpected(sig.error());
      release.signature = std::move(*sig);
      have_sig = true;
    }
  }
  if (!have_url) return std::unexpected(missing_field("url"));
  if (!have_sig) return std::unexpected(missing_field("signature"));
  return release;
}

// One unreadable entry fails the whole manifest, even if it is for another platform, because this
// reader does not know which key will be asked for.
std::expected<std::optional<PlatformMap>, std::string> read_platforms(const JsonDocument& doc, const Json& v,
                                                                      const std::string& pointer) {
  // Null gives no map, which makes to_release_manifest fall back to the top-level url and
  // signature. An empty object gives an empty map instead, in which release_for finds nothing.
  if (v.is_null()) return std::optional<PlatformMap>();
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  PlatformMap map;
  for (const auto& [key, member] : v.items()) {
    if (doc.is_duplicate(pointer, key)) return std::unexpected(duplicate_field(key));
    // Each entry gets its own pointer, so the `url` of one platform is not taken for a repeat of
    // another's.
    auto release = read_platform_release(doc, member, json_pointer_child(pointer, key));
    if (!release) return std::unexpected(release.error());
    map.emplace_back(key, std::move(*release));
  }
  return std::optional<PlatformMap>(std::move(map));
}

// The manifest's fields before the checks that follow the record itself.
struct RawManifest {
  // Optional only while reading: when read_record succeeds it is set, since the array form refuses
  // null in this place and the object form checks at its end.
  std::optional<SemVer> version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<PlatformMap> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  // Kept as JSON and read only once the whole record has passed, so an error elsewhere in the
  // record is reported ahead of one inside the rollout.
  std::optional<Json> rollout;
  std::optional<bool> halted;
  std::optional<SemVer> minimum_version;
};

// The values index `seen` in read_record and `kNames` in field_name. A new field needs the
// matching position in `kNames` and a larger kFieldCount.
enum class Field { Version, Notes, PubDate, Platforms, Url, Signature, Rollout, Halted, MinimumVersion };
constexpr std::size_t kFieldCount = 9;

// Returns the error text, or nothing on success, the reverse of the readers it calls. `pointer`
// matters only for platforms, the one field that looks up repeated keys inside itself at this
// stage.
std::optional<std::string> read_field(RawManifest& m, Field field, const JsonDocument& doc, const Json& v,
                                      const std::string& pointer) {
  switch (field) {
    case Field::Version: {
      auto r = read_version(v);
      if (!r) return r.error();
      m.version = std::move(*r);
      return std::nullopt;
    }
    case Field::Notes:
    case Field::PubDate:
    case Field::Signature: {
      auto r = read_optional_string(v);
      if (!r) return r.error();
      (field == Field::Notes ? m.notes : field == Field::PubDate ? m.pub_date : m.signature) = std::move(*r);
      return std::nullopt;
    }
    case Field::Platforms: {
      auto r = read_platforms(doc, v, pointer);
      if (!r) return r.error();
      m.platforms = std::move(*r);
      return std::nullopt;
    }
    case Field::Url: {
      // Null leaves the field unset. Whether that is an error depends on `platforms`, which may
      // come later in the document, so to_release_manifest decides.
      if (v.is_null()) return std::nullopt;
      auto r = read_url(v);
      if (!r) return r.error();
      m.url = std::move(*r);
      return std::nullopt;
    }
    case Field::Rollout:
      if (v.is_null()) return std::nullopt;
      if (!v.is_object()) return invalid_type(v, "a rollout object");
      m.rollout = v;
      return std::nullopt;
    case Field::Halted:
      if (v.is_null()) return std::nullopt;
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      m.halted = v.get<bool>();
      return std::nullopt;
    case Field::MinimumVersion: {
      if (v.is_null()) return std::nullopt;
      auto r = read_version(v);
      // Names the field, because the bare version error would read the same as one about
      // `version`.
      if (!r) return "invalid value for `minimum_version`: " + r.error();
      m.minimum_version = std::move(*r);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Field> field_of(std::string_view key) {
  if (key == "version" || key == "name") return Field::Version;
  if (key == "notes") return Field::Notes;
  if (key == "pub_date") return Field::PubDate;
  if (key == "platforms") return Field::Platforms;
  if (key == "url") return Field::Url;
  if (key == "signature") return Field::Signature;
  if (key == "rollout") return Field::Rollout;
  if (key == "halted") return Field::Halted;
  if (key == "minimum_version") return Field::MinimumVersion;
  return std::nullopt;
}

std::string_view field_name(Field f) {
  static constexpr std::string_view kNames[kFieldCount] = {"version",   "notes",   "pub_date", "platforms",      "url",
                                                           "signature", "rollout", "halted",   "minimum_version"};
  return kNames[static_cast<int>(f)];
}

std::expected<RawManifest, std::string> read_record(const JsonDocument& doc) {
  const Json& root = doc.value;
  RawManifest m;
  if (root.is_array()) {
    if (root.size() != kManifestArrayLength)
      return std::unexpected("invalid length " + std::to_string(root.size()) +
                             ", expected a manifest array of 6 elements");
    // The array form has no place for rollout, halted or minimum_version, so these stay unset. All
    // six places must exist, but only the first may not be null.
    static constexpr Field kOrder[] = {Field::Version,   Field::Notes, Field::PubDate,
                                       Field::Platforms, Field::Url,   Field::Signature};
    for (std::size_t i = 0; i < kManifestArrayLength; ++i)
      if (auto err = read_field(m, kOrder[i], doc, root[i], "/" + std::to_string(i))) return std::unexpected(*err);
    return m;
  }
  if (!root.is_object()) return std::unexpected(invalid_type(root, "a release manifest object"));
  bool seen[kFieldCount] = {};
  for (const auto& [key, member] : root.items()) {
    auto field = field_of(key);
    if (!field) continue;
    // `name` is another spelling of `version`, so giving both is a repeat.
    bool& was_seen = seen[static_cast<int>(*field)];
    // The two tests catch different repeats: was_seen finds two spellings of one field,
    // is_duplicate the same key written twice. Either way the error uses the name from field_name,
    // so `name` beside `version` is reported as `version`.
    if (was_seen || doc.is_duplicate("", key)) return std::unexpected(duplicate_field(field_name(*field)));
    was_seen = true;
    if (auto err = read_field(m, *field, doc, member, json_pointer_child("", key))) return std::unexpected(*err);
  }
  if (!m.version) return std::unexpected(missing_field("version"));
  return m;
}

constexpr std::string_view kRolloutStart = "start";
constexpr std::string_view kRolloutPercent = "percent";
constexpr std::string_view kRolloutHours = "hours";

std::expected<double, std::string> read_number(const Json& v, std::string_view name) {
  if (!v.is_number()) return std::unexpected("`" + std::string(name) + "`: " + invalid_type(v, "a number"));
  return v.get<double>();
}

// {"start": RFC 3339, "percent": 0 to 100, "hours": a number of at least 0
// or null}. A rollout that cannot be read offers the release to nobody:
// the check fails as for any unreadable manifest.
std::expected<Rollout, std::string> read_rollout(const JsonDocument& doc, const Json& v) {
  // Puts the same opening on each rollout error. A text for percent thus names `rollout`, then
  // `percent`, then the invalid type.
  auto fail = [](std::string why) { return std::unexpected("invalid value for `rollout`: " + std::move(why)); };
  Rollout rollout;
  bool have_start = false, have_percent = false;
  for (const auto& [key, member] : v.items()) {
    if (key != kRolloutStart && key != kRolloutPercent && key != kRolloutHours) continue;
    if (doc.is_duplicate("/rollout", key)) return fail(duplicate_field(key));
    if (key == kRolloutStart) {
      if (!member.is_string()) return fail("`start`: " + invalid_type(member, "a string"));
      auto start = parse_rfc3339(member.get_ref<const std::string&>());
      if (!start) return fail("`start`: " + start.error());
      rollout.start = to_sys_seconds(*start);
      have_start = true;
    } else if (key == kRolloutPercent) {
      auto percent = read_number(member, key);
      if (!percent) return fail(percent.error());
      // Written as the negation of the accepted range so that a NaN, for which both comparisons
      // are false, is refused too. Both ends are allowed.
      if (!(*percent >= 0 && *percent <= 100)) return fail("`percent` must be from 0 to 100, not " + member.dump());
      rollout.percent = *percent;
      have_percent = true;
    } else if (!member.is_null()) {
      auto hours = read_number(member, key);
      if (!hours) return fail(hours.error());
      // Infinity would pass the lower bound, hence the separate test for a finite number.
      if (!(*hours >= 0 && std::isfinite(*hours))) return fail("`hours` must be 0 or more, not " + member.dump());
      rollout.hours = *hours;
    }
  }
  // Only `hours` may be missing or null, and it then keeps the default that Rollout gives it.
  if (!have_start) return fail(missing_field(kRolloutStart));
  if (!have_percent) return fail(missing_field(kRolloutPercent));
  return rollout;
}

}  // namespace

// Both "v1.4.0" and "vv1.4.0" are parsed as 1.4.0. A capital V is not removed and reaches the
// parser.
std::expected<SemVer, std::string> parse_release_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return parse_semver(text);
}

// The first match is the only one in a map built here, since read_platforms refuses repeated keys.
// The result is a copy and does not depend on the manifest's lifetime.
std::optional<PlatformRelease> ReleaseManifest::release_for(std::string_view key) const {
  if (const auto* single = std::get_if<PlatformRelease>(&releases)) return *single;
  for (const auto& [k, release] : std::get<PlatformMap>(releases))
    if (k == key) return release;
  return std::nullopt;
}

std::expected<ReleaseManifest, std::string> to_release_manifest(const JsonDocument& document) {
  auto raw = read_record(document);
  if (!raw) return std::unexpected(raw.error());

  ReleaseManifest manifest;
  // The dereference relies on read_record having refused a manifest without a version.
  manifest.version = std::move(*raw->version);
  manifest.notes = std::move(raw->notes);
  if (raw->pub_date) {
    auto date = parse_rfc3339(*raw->pub_date);
    if (!date) return std::unexpected("invalid value for `pub_date`: " + date.error());
    manifest.pub_date = *date;
  }
  if (raw->rollout) {
    auto rollout = read_rollout(document, *raw->rollout);
    if (!rollout) return std::unexpected(rollout.error());
    manifest.rollout = *rollout;
  }
  manifest.halted = raw->halted.value_or(false);
  manifest.minimum_version = std::move(raw->minimum_version);
  // A platforms map takes precedence, even an empty one: the top-level url and signature then go
  // unused, though a malformed one has already failed in read_field. Without a map both are
  // required.
  if (raw->platforms) {
    manifest.releases = std::move(*raw->platforms);
  } else {
    if (!raw->url) return std::unexpected("the `url` field was not set on the updater response");
    if (!raw->signature) return std::unexpected("the `signature` field was not set on the updater response");
    manifest.releases = PlatformRelease{std::move(*raw->url), std::move(*raw->signature)};
  }
  return manifest;
}

}  // namespace mv::updater
