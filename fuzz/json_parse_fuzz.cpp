// JsonValue::parse on arbitrary bytes: it must never crash, and whatever it accepts must come
// back unchanged from a second trip through dump and parse. Parsing into one document reused
// across all inputs must give exactly what a fresh parse gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "support/json_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = tallywick::JsonValue::parse(text);
  static tallywick::JsonValue reused;
  const bool reused_parsed = tallywick::JsonValue::parse_into(text, reused);
  if (reused_parsed != value.has_value()) std::abort();
  if (!value) return 0;
  if (reused.dump() != value->dump()) std::abort();
  const std::string first = value->dump();
  const auto again = tallywick::JsonValue::parse(first);
  if (!again) std::abort();
  if (!tallywick::test::same_but_negative_zero(first, again->dump())) std::abort();
  return 0;
}
