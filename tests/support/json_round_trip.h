#pragma once

// The comparison behind every parse → dump → parse → dump check (the JSON test suite and the
// parser's fuzz target).

#include <cstddef>
#include <string_view>

namespace tallywick::test {

// True when `again` equals `first` except that a floating negative zero, written "-0", came back
// as the integer 0: the writer prints -0.0 as "-0" and the reader takes that for an integer.
inline bool same_but_negative_zero(std::string_view first, std::string_view again) {
  const auto is_number_end = [](std::string_view text, std::size_t i) {
    return i == text.size() || text[i] == ',' || text[i] == ']' || text[i] == '}';
  };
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

}  // namespace tallywick::test
