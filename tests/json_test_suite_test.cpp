// Runs the public JSON parsing test suite kept in tests/data/JSONTestSuite: files named y_*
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
#include "support/json_round_trip.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;

const fs::path kSuiteDir =
    fs::path(TALLYWICK_SOURCE_DIR) / "tests" / "data" / "JSONTestSuite" / "test_parsing";

// Binary mode hands the parser the exact bytes on disk, without line-end translation. A file that
// cannot be opened yields an empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pins down the comparison helper that the round trip below depends on. A minus is forgiven only
// on a number that is exactly zero, so -0.5, -01, a quoted "-0" and texts of different length
// still count as different.
TEST(JsonTestSuite, RoundTripComparisonToleratesOnlyNegativeZero) {
  EXPECT_TRUE(test::same_but_negative_zero("[-0,{\"a\":-0}]", "[0,{\"a\":0}]"));
  EXPECT_TRUE(test::same_but_negative_zero("-0", "0"));
  EXPECT_FALSE(test::same_but_negative_zero("[-0.5]", "[0.5]"));
  EXPECT_FALSE(test::same_but_negative_zero("[-01]", "[01]"));
  EXPECT_FALSE(test::same_but_negative_zero("[\"-0\"]", "[\"0\"]"));
  EXPECT_FALSE(test::same_but_negative_zero("[1]", "[1,2]"));
}

TEST(JsonTestSuite, EveryFileGetsTheExpectedVerdict) {
  ASSERT_TRUE(fs::is_directory(kSuiteDir))
      << "the JSON parsing test suite is missing: expected its test_parsing folder at "
      << kSuiteDir.lexically_normal();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSuiteDir)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes the traces come out in the same
  // sequence on every run.
  std::sort(files.begin(), files.end());
  // Without this floor an empty or half-copied folder would pass with little or nothing checked.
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
    // Plain equality would fail for an underflow: -1e-400 is kept as floating negative zero and
    // dumps as -0, which parses as the integer 0 and dumps as 0.
    EXPECT_TRUE(test::same_but_negative_zero(first, second)) << first << "\n" << second;
  }
  std::printf("accepted %d, rejected %d of %zu files\n", accepted, rejected, files.size());
}

}  // namespace
}  // namespace tallywick
