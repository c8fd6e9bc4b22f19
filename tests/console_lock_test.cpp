// The console lock's parts on their own: addresses as users write them, the lock word, and the
// refusal record's counting and rate limit (with the clock passed in).

#include "net/console_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/ipv4_address.h"
#include "net/refusal_record.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

struct AddressRow {
  const char* text;
  std::optional<std::uint32_t> value;
};

class Ipv4AddressTest : public testing::TestWithParam<AddressRow> {};

TEST_P(Ipv4AddressTest, ParsesExactlyDottedDecimalAndWritesItBack) {
  const AddressRow& row = GetParam();
  const std::optional<Ipv4Address> parsed = parse_ipv4(row.text);
  // Both sides must agree on whether there is an address before either is dereferenced; the ASSERT
  // ends the test here on a mismatch, so `*row.value` below is never read from an empty optional.
  ASSERT_EQ(parsed.has_value(), row.value.has_value()) << "'" << row.text << "'";
  if (parsed) {
    EXPECT_EQ(parsed->value, *row.value);
    EXPECT_EQ(ipv4_text(*parsed), row.text);
  }
}

// The refused rows each bend one rule: too few or too many octets, a value above 255, leading
// zeros, blanks or a newline at the ends, an empty octet, a sign, hex, letters, IPv6 and a port
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Rows, Ipv4AddressTest,
    testing::Values(AddressRow{"192.168.1.20", 0xC0A80114u}, AddressRow{"0.0.0.0", 0u},
                    AddressRow{"255.255.255.255", 0xFFFFFFFFu},
                    AddressRow{"127.0.0.2", 0x7F000002u}, AddressRow{"10.0.100.9", 0x0A006409u},
                    AddressRow{"", std::nullopt}, AddressRow{"1.2.3", std::nullopt},
                    AddressRow{"1.2.3.4.5", std::nullopt}, AddressRow{"256.1.1.1", std::nullopt},
                    AddressRow{"1.2.3.256", std::nullopt}, AddressRow{"01.2.3.4", std::nullopt},
                    AddressRow{"1.2.3.00", std::nullopt}, AddressRow{"1234.1.1.1", std::nullopt},
                    AddressRow{" 1.2.3.4", std::nullopt}, AddressRow{"1.2.3.4 ", std::nullopt},
                    AddressRow{"1.2.3.4\n", std::nullopt}, AddressRow{"1..3.4", std::nullopt},
                    AddressRow{"1.2.3.", std::nullopt}, AddressRow{"+1.2.3.4", std::nullopt},
                    AddressRow{"1.2.3.-4", std::nullopt}, AddressRow{"1.2.3.0x1", std::nullopt},
                    AddressRow{"a.b.c.d", std::nullopt}, AddressRow{"::1", std::nullopt},
                    AddressRow{"1.2.3.4:9327", std::nullopt}));

constexpr Ipv4Address kConsoleA{0xC0A80114u};  // 192.168.1.20
constexpr Ipv4Address kConsoleB{0xC0A8011Fu};  // 192.168.1.31

enum class Setting { any, only_a, none };

// One setting with the answers expected for two addresses and the state expected from `state()`.
struct LockRow {
  const char* label;
  Setting setting;
  bool admits_a;
  bool admits_b;
  ConsoleLockState state;
};

class ConsoleLockTest : public testing::TestWithParam<LockRow> {};

TEST_P(ConsoleLockTest, AdmitsWhatTheSettingAllows) {
  const LockRow& row = GetParam();
  ConsoleLock lock;
  // Every row starts from another setting, so a change replaces the one before.
  lock.allow_only(kConsoleB);
  switch (row.setting) {
    case Setting::any:
      lock.allow_any();
      break;
    case Setting::only_a:
      lock.allow_only(kConsoleA);
      break;
    case Setting::none:
      lock.refuse_every();
      break;
  }
  EXPECT_EQ(lock.admits(kConsoleA), row.admits_a);
  EXPECT_EQ(lock.admits(kConsoleB), row.admits_b);
  // Admitting any address and admitting none both leave `allowed` empty, so `locked` is what tells
  // the two apart: false for the first, true for the second.
  EXPECT_EQ(lock.state().locked, row.state.locked);
  EXPECT_EQ(lock.state().allowed, row.state.allowed);
}

// The last argument names each case after its label, so a failure reads as "only_a" instead of a
// row number. Labels must be unique and usable in a test name.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleLockTest,
    testing::Values(LockRow{"any", Setting::any, true, true, {false, std::nullopt}},
                    LockRow{"only_a", Setting::only_a, true, false, {true, kConsoleA}},
                    LockRow{"none", Setting::none, false, false, {true, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConsoleLockDefaultTest, AFreshLockAdmitsEveryAddress) {
  const ConsoleLock lock;
  EXPECT_FALSE(lock.state().locked);
  for (const std::uint32_t value : {0u, 0x7F000001u, 0xC0A80114u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(lock.admits(Ipv4Address{value})) << value;
  }
}

// The record with a clock of its own: every call is `after` past the start.
class RefusalRecordTest : public testing::Test {
 protected:
  // Moves both clocks by the same offset, so minutes pass without waiting. Returns the count to
  // log, or nothing when the refusal is counted silently.
  std::optional<std::uint64_t> refuse(Ipv4Address address, std::chrono::seconds after) {
    return record.count(address, start + after, wall_start + after);
  }

  RefusalRecord record;
  // Both starting times are read once per fixture, and every offset is measured from them.
  // GoogleTest builds a new fixture for each test, so the record starts empty too.
  const RefusalRecord::SteadyTime start = std::chrono::steady_clock::now();
  const RefusalRecord::WallTime wall_start = std::chrono::system_clock::now();
};

TEST_F(RefusalRecordTest, AnAddressGetsOneLineAMinuteAndEveryRefusalIsCounted) {
  EXPECT_EQ(refuse(kConsoleB, 0s), 1u) << "the first refusal is logged";
  for (int second = 1; second < 60; ++second) {
    EXPECT_EQ(refuse(kConsoleB, std::chrono::seconds(second)), std::nullopt) << second;
  }
  // The sum is 1 logged refusal at 0 s, 59 silent ones from 1 s to 59 s, and this one: 61.
  EXPECT_EQ(refuse(kConsoleB, 60s), 61u) << "a minute after its line, with the count";
  EXPECT_EQ(refuse(kConsoleB, 61s), std::nullopt);
  EXPECT_EQ(refuse(kConsoleA, 61s), 1u) << "another address has a minute of its own";

  const std::vector<RefusedConsole> recent = record.recent();
  ASSERT_EQ(recent.size(), 2u);
  // Both addresses were last refused at 61 s, so the order here follows the calls: kConsoleA came
  // last and is listed first.
  EXPECT_EQ(recent[0].address, kConsoleA);
  EXPECT_EQ(recent[0].count, 1u);
  EXPECT_EQ(recent[1].address, kConsoleB);
  EXPECT_EQ(recent[1].count, 62u);
  // The silent refusal at 61 s moves this time on as well; it is not the time of the last logged
  // line, which was at 60 s.
  EXPECT_EQ(recent[1].last_refused, wall_start + 61s);
}

TEST_F(RefusalRecordTest, ManyAddressesShareALineBudgetAndOnlyTheMostRecentAreKept) {
  // A scan over many addresses at once: the first kLinesPerPeriod get lines.
  const std::uint32_t base = 0x0A000000u;  // 10.0.0.0
  // Four addresses more than the record keeps, so indexes 0 to 3 must have dropped out by the end
  // of the scan.
  const std::size_t scanned = RefusalRecord::kRememberedAddresses + 4;
  std::size_t lines = 0;
  for (std::uint32_t index = 0; index < scanned; ++index) {
    // Integer division puts eight addresses in each second: indexes 0 to 7 at 0 s, 8 to 15 at 1 s.
    // The expected line total holds only while the whole scan fits in one period.
    if (refuse(Ipv4Address{base + index}, std::chrono::seconds(index / 8))) ++lines;
  }
  EXPECT_EQ(lines, RefusalRecord::kLinesPerPeriod);

  const std::vector<RefusedConsole> recent = record.recent();
  ASSERT_EQ(recent.size(), RefusalRecord::kRememberedAddresses);
  EXPECT_EQ(recent.front().address.value, base + scanned - 1) << "most recent first";
  for (const RefusedConsole& console : recent) {
    EXPECT_GE(console.address.value, base + 4) << "the four refused first were dropped";
    EXPECT_EQ(console.count, 1u);
  }

  // A new period: an address refused without a line gets its line now.
  const Ipv4Address unlogged{base + scanned - 1};
  // This address was the last one scanned, so it is still remembered with a count of 1. Its silent
  // refusal is included when the line finally comes, giving 2.
  EXPECT_EQ(refuse(unlogged, 70s), 2u);
}

}  // namespace
}  // namespace tallywick
