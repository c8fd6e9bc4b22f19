/*
 * Runs escape_log_text over a table of inputs with their expected texts, then checks the exact
 * line log_event writes. Control bytes and backslashes have to come out as visible escapes.
 */
#include "base/server_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"

namespace tallywick {
namespace {

struct EscapeRow {
  std::string input;
  std::string expected;
};

class EscapeLogTextTest : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(EscapeLogTextTest, KeepsOneEventOnOneLine) {
  EXPECT_EQ(escape_log_text(GetParam().input), GetParam().expected);
}

// Newline, byte 0x0a, becomes the four characters \x0a, and a backslash is doubled so it can't be
// mistaken for the start of an escape. The length 5 keeps the NUL inside the string.
INSTANTIATE_TEST_SUITE_P(
    Rows, EscapeLogTextTest,
    ::testing::Values(EscapeRow{"session-1", "session-1"}, EscapeRow{"a\nb", "a\\x0ab"},
                      EscapeRow{"a\r\ntallywick: forged", "a\\x0d\\x0atallywick: forged"},
                      EscapeRow{std::string("nul\0x", 5), "nul\\x00x"},
                      EscapeRow{"tab\tdel\x7f", "tab\\x09del\\x7f"},
                      EscapeRow{"back\\slash", "back\\\\slash"},
                      // Bytes above 0x7f (UTF-8) pass unchanged.
                      EscapeRow{"caf\xc3\xa9", "caf\xc3\xa9"}, EscapeRow{"", ""}));

TEST(ServerLogTest, WritesPrefixTextAndNewline) {
  test::LogCapture log;
  log_event("closing idle TCP client fd=7 session=none");
  EXPECT_EQ(log.text(), "tallywick: closing idle TCP client fd=7 session=none\n");
}

}  // namespace
}  // namespace tallywick
