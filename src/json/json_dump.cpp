/*
 * Serializes a JsonValue tree by visiting it depth first and sending each node to a
 * JsonStreamWriter bound to the output string. dump() passes a fresh string to dump_to(), which
 * builds a writer for that one call and starts at the root.
 */
#include "json/json_value.h"
#include "json/json_writer.h"

namespace tallywick {

// Walks the tree into the streaming writer, so a tree and a message written from records use
// one escaping and one number format.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : stream_(out) {}

  void write_value(const JsonValue& value) {
    using Kind = JsonValue::Kind;
    // The get_if results below are mostly dereferenced unchecked, so kind() must agree with the
    // alternative the payload holds.
    switch (value.kind()) {
      case Kind::null:
        stream_.null();
        break;
      case Kind::boolean:
        stream_.boolean(*std::get_if<bool>(&value.payload_));
        break;
      case Kind::integer:
        // Integers have two storage forms, and std::get_if<std::int64_t> would give null for the
        // large unsigned one.
        if (const auto* large = std::get_if<JsonValue::kLargeUnsignedIndex>(&value.payload_)) {
          stream_.unsigned_integer(*large);
        } else {
          stream_.integer(*std::get_if<std::int64_t>(&value.payload_));
        }
        break;
      case Kind::floating:
        stream_.floating(*std::get_if<double>(&value.payload_));
        break;
      case Kind::string:
        stream_.string(*std::get_if<std::string>(&value.payload_));
        break;
      case Kind::array:
        stream_.begin_array();
        for (const JsonValue& element : *std::get_if<JsonValue::Elements>(&value.payload_)) {
          // Recurses once per nesting level, so stack use grows with the depth of the tree.
          write_value(element);
        }
        stream_.end_array();
        break;
      case Kind::object:
        stream_.begin_object();
        for (const JsonValue::Member& member : *std::get_if<JsonValue::Members>(&value.payload_)) {
          stream_.key(member.key);
          write_value(member.value);
        }
        stream_.end_object();
        break;
    }
  }

 private:
  JsonStreamWriter stream_;
};

std::string JsonValue::dump() const {
  std::string out;
  dump_to(out);
  return out;
}

void JsonValue::dump_to(std::string& out) const { JsonWriter(out).write_value(*this); }

}  // namespace tallywick
