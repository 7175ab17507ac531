/*
 * Parses JSON into an ordered document while recording the pointer of each repeated object member.
 * parse_json_document() sends the reader's events through DuplicateTrackingSax, which writes
 * straight into the document's value and duplicate set, so the document must outlive the handler.
 * is_duplicate() builds its pointer with the same json_pointer_child() that recorded it, so the
 * escaping agrees.
 */
#include "updater/json_document.hpp"

#include <vector>

#include "core/json_reader.hpp"

namespace mv::updater {
namespace {

using Json = nlohmann::ordered_json;
using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// Forwards every event to the library's document builder and keeps a stack
// of open containers to know the pointer of each member name.
class DuplicateTrackingSax {
 public:
  DuplicateTrackingSax(Json& result, std::set<std::string>& duplicates)
      : dom_(result, /*allow_exceptions=*/false), duplicates_(duplicates) {}

  bool null() { return value_done() && dom_.null(); }
  bool boolean(bool v) { return value_done() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return value_done() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value_done() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return value_done() && dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return value_done() && dom_.string(v); }
  bool binary(Json::binary_t& v) { return value_done() && dom_.binary(v); }

  bool start_object(std::size_t n) {
    frames_.push_back(Frame{true, {}, {}, 0});
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    Frame& f = frames_.back();
    // A name already in the set is refused by insert, so {"a":1,"a":2} records "/a"; a third "a"
    // adds nothing.
    if (!f.keys.insert(k).second) duplicates_.insert(json_pointer_child(current_pointer(), k));
    // Stored before the value arrives, because the pointer of a container opened as this member's
    // value is built from it.
    f.key = k;
    return dom_.key(k);
  }
  bool end_object() {
    // The frame goes first, so that value_done() counts the closed object as one element of the
    // array around it.
    frames_.pop_back();
    return value_done() && dom_.end_object();
  }
  bool start_array(std::size_t n) {
    frames_.push_back(Frame{false, {}, {}, 0});
    return dom_.start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return value_done() && dom_.end_array();
  }

 private:
  struct Frame {
    bool is_object;
    std::set<std::string> keys;
    std::string key;    // member being read, in an object
    std::size_t index;  // element being read, in an array
  };

  // Marks the end of one value inside the innermost open array.
  bool value_done() {
    // In [[1],{"x":1,"x":2}] closing the inner array moves the outer index from 0 to 1, so the
    // repeated member is recorded as "/1/x".
    if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().index;
    return true;
  }

  // Pointer of the innermost open container.
  std::string current_pointer() const {
    std::string p;
    // The innermost frame is left out: its key or index names a child, not the container itself.
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i)
      p = json_pointer_child(p, frames_[i].is_object ? frames_[i].key : std::to_string(frames_[i].index));
    return p;
  }

  DomParser dom_;
  std::set<std::string>& duplicates_;
  std::vector<Frame> frames_;
};

}  // namespace

bool JsonDocument::is_duplicate(const std::string& object_pointer, std::string_view key) const {
  return duplicates.contains(json_pointer_child(object_pointer, key));
}

std::string json_pointer_child(const std::string& pointer, std::string_view token) {
  // An empty pointer is the root, so "" and "a/b" give "/a~1b". The library throws on a non-empty
  // pointer without a leading "/".
  return (Json::json_pointer(pointer) / std::string(token)).to_string();
}

std::expected<JsonDocument, std::string> parse_json_document(std::string_view text) {
  JsonDocument doc;
  DuplicateTrackingSax sax(doc.value, doc.duplicates);
  if (auto read = read_json<Json>(text, sax); !read)
    return std::unexpected(read.error().stopped_by_handler() ? std::string("invalid JSON") : read.error().message);
  return doc;
}

}  // namespace mv::updater
