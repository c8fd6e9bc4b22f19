// JSON numbers and the host's parameter texts under a process locale whose decimal separator is
// a comma. Where no such locale is installed one is compiled with localedef and found through
// LOCPATH (glibc), so this program runs on POSIX systems only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fx/formatted_number.h"
#include "fx/reaeq_band_slots.h"
#include "host/reaper_api.h"
#include "json/json_value.h"

namespace tallywick {
namespace {

bool set_comma_decimal_locale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_ALL, name)) return true;
  }
  return false;
}

// Switches the process to a locale whose decimal separator is a comma and restores the previous
// locale afterwards, even when the test fails.
class CommaDecimalLocale : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (set_comma_decimal_locale()) return;
    // Machines without generated locales often still carry their sources: compile one into a
    // private folder that only this process looks at.
    if (std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
      private_dir_ = std::filesystem::temp_directory_path() /
                     ("tallywick-locale-" + std::to_string(::getpid()));
      std::filesystem::create_directories(private_dir_);
      const std::string command = "localedef -i de_DE -f UTF-8 '" +
                                  (private_dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
      [[maybe_unused]] const int status = std::system(command.c_str());  // verified below
      if (const char* old = std::getenv("LOCPATH")) previous_locpath_ = old;
      ::setenv("LOCPATH", private_dir_.c_str(), 1);
      if (set_comma_decimal_locale()) return;
    }
    GTEST_SKIP() << "no comma-decimal locale is available";
  }

  void TearDown() override {
    std::setlocale(LC_ALL, previous_.c_str());
    if (private_dir_.empty()) return;
    if (previous_locpath_) {
      ::setenv("LOCPATH", previous_locpath_->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
    std::error_code ignored;
    std::filesystem::remove_all(private_dir_, ignored);
  }

  std::string previous_;
  std::filesystem::path private_dir_;
  std::optional<std::string> previous_locpath_;
};

TEST_F(CommaDecimalLocale, NumbersStillUseThePoint) {
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_EQ(JsonValue(0.75).dump(), "0.75");
  const auto value = JsonValue::parse("[2.5,1e-3]");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->items()[0].as_double(), 2.5);
  EXPECT_EQ(value->dump(), "[2.5,0.001]");
  EXPECT_FALSE(JsonValue::parse("2,5"));
}

// The host's parameter and device texts keep the point too: "1000.5 Hz" is 1000.5, not 1000.
TEST_F(CommaDecimalLocale, HostTextsStillUseThePoint) {
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  ASSERT_NE(std::strtod("1000.5", nullptr), 1000.5) << "strtod follows this locale";
  EXPECT_EQ(formatted_number("1000.5 Hz", 7.0), 1000.5);
  EXPECT_EQ(formatted_number(" +3.25 dB", 7.0), 3.25);
  EXPECT_EQ(formatted_number("2,5", 7.0), 2.0) << "the comma ends the number";
  double value = 0.0;
  EXPECT_EQ(leading_number("-0.5e1dB", value), 6u);
  EXPECT_EQ(value, -5.0);

  ReaperApi api;
  api.GetAudioDeviceInfo = [](const char*, char* buffer, int size) {
    return std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "88200.0") > 0;
  };
  EXPECT_EQ(reaeq_sample_rate_hz(api), 88200.0) << "a device rate with a point";
}

}  // namespace
}  // namespace tallywick
