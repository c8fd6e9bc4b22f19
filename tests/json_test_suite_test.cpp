// Runs the public JSON parsing test suite that sits beside the repository: files named y_*
// must parse, n_* must be rejected, i_* may go either way but must not crash. Every accepted
// document must survive a second trip through dump and parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/json_value.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;

const fs::path kSuiteDir =
    fs::path(TALLYWICK_SOURCE_DIR) / ".." / "shared" / "JSONTestSuite" / "test_parsing";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_number_end(std::string_view text, std::size_t i) {
  return i == text.size() || text[i] == ',' || text[i] == ']' || text[i] == '}';
}

// True when `again` equals `first` except that a floating negative zero, written "-0", came back
// as the integer 0: the writer prints -0.0 as "-0" and the reader takes that for an integer.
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

TEST(JsonTestSuite, RoundTripComparisonToleratesOnlyNegativeZero) {
  EXPECT_TRUE(same_but_negative_zero("[-0,{\"a\":-0}]", "[0,{\"a\":0}]"));
  EXPECT_TRUE(same_but_negative_zero("-0", "0"));
  EXPECT_FALSE(same_but_negative_zero("[-0.5]", "[0.5]"));
  EXPECT_FALSE(same_but_negative_zero("[-01]", "[01]"));
  EXPECT_FALSE(same_but_negative_zero("[\"-0\"]", "[\"0\"]"));
  EXPECT_FALSE(same_but_negative_zero("[1]", "[1,2]"));
}

TEST(JsonTestSuite, EveryFileGetsTheExpectedVerdict) {
  ASSERT_TRUE(fs::is_directory(kSuiteDir))
      << "the JSON parsing test suite is missing: expected its test_parsing folder at "
      << kSuiteDir.lexically_normal();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSuiteDir)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 300u) << "the suite in " << kSuiteDir << " looks incomplete";

  int accepted = 0, rejected = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::string text = read_file(path);
    const auto value = JsonValue::parse(text);
    switch (name[0]) {
      case 'y':
        EXPECT_TRUE(value) << "must be accepted";
        break;
      case 'n':
        EXPECT_FALSE(value) << "must be rejected";
        break;
      case 'i':
        break;
      default:
        ADD_FAILURE() << "unexpected file name";
    }
    if (!value) {
      ++rejected;
      continue;
    }
    ++accepted;
    const std::string first = value->dump();
    const auto again = JsonValue::parse(first);
    ASSERT_TRUE(again) << "our own output was rejected: " << first;
    const std::string second = again->dump();
    EXPECT_TRUE(same_but_negative_zero(first, second)) << first << "\n" << second;
  }
  std::printf("accepted %d, rejected %d of %zu files\n", accepted, rejected, files.size());
}

}  // namespace
}  // namespace tallywick
