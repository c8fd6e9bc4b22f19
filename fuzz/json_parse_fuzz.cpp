// JsonValue::parse on arbitrary bytes: it must never crash, and whatever it accepts must come
// back unchanged from a second trip through dump and parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace {

bool is_number_end(std::string_view text, std::size_t i) {
  return i == text.size() || text[i] == ',' || text[i] == ']' || text[i] == '}';
}

// The writer prints a floating -0.0 as "-0", which reads back as the integer 0; that is the one
// difference the round trip may show.
bool same_but_negative_zero(std::string_view first, std::string_view again) {
  std::size_t i = 0, j = 0;
  while (i < first.size() && j < again.size()) {
    if (first[i] == again[j]) {
      ++i, ++j;
      continue;
    }
    const bool token_start =
        i == 0 || first[i - 1] == '[' || first[i - 1] == ',' || first[i - 1] == ':';
    if (first[i] != '-' || first.substr(i + 1, 1) != "0" || again[j] != '0' || !token_start ||
        !is_number_end(first, i + 2)) {
      return false;
    }
    i += 2, j += 1;
  }
  return i == first.size() && j == again.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = tallywick::JsonValue::parse(text);
  if (!value) return 0;
  const std::string first = value->dump();
  const auto again = tallywick::JsonValue::parse(first);
  if (!again) std::abort();
  if (!same_but_negative_zero(first, again->dump())) std::abort();
  return 0;
}
