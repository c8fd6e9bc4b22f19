/*
 * Pins down the numeric conversions, colour lookup and default records of the mixer model. The
 * conversion tests walk tables of input and expected value, with edge rows for NaN, infinities and
 * values beyond the target range. The colour test puts plain functions in the host API's function
 * pointer, so it needs no running host. The remaining tests build bank sections, a first snapshot
 * and bare records, then check the placeholder values a reader sees before real track data
 * replaces them.
 */
#include "model/mixer_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/reaper_api.h"
#include "mixer/track_color.h"

namespace tallywick {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Comparing NaN with <, > or == gives false, so a plain range check lets it through; the
// conversion tables expect 0 for it.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

struct DoubleToInt {
  double input;
  std::int32_t expected;
};

TEST(MixerStateTest, VolumeToHalfSteps) {
  // The scale has two steps per dB with 240 at unity gain: 2.0 is about 6.02 dB, or 12.04 steps,
  // giving 252. It ends at 260 (+10 dB) and at 0 (-120 dB, gain 1e-6); zero and negative gains,
  // which have no logarithm, also give 0.
  const DoubleToInt rows[] = {
      {1.0, 240},
      {0.5, 228},
      {2.0, 252},
      {std::pow(10.0, 10.0 / 20.0), 260},
      {std::pow(10.0, 0.3 / 20.0), 241},   // 0.6 steps round up
      {std::pow(10.0, 0.2 / 20.0), 240},   // 0.4 steps round down
      {std::pow(10.0, -0.3 / 20.0), 239},  // and symmetrically below 0 dB
      {std::pow(10.0, -0.2 / 20.0), 240},
      {1000.0, 260},
      {1e-6, 0},
      {1e-7, 0},
      {5e-7, 0},
      {0.0, 0},
      {-1.0, 0},
      {kInf, 260},
      {-kInf, 0},
      {kNan, 0},
      {std::numeric_limits<double>::max(), 260},
      {std::numeric_limits<double>::denorm_min(), 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(volume_to_half_steps(row.input), row.expected) << "gain " << row.input;
  }
}

TEST(MixerStateTest, PanToPercent) {
  // Halves round away from zero: 0.005 is 0.5 percent and becomes 1, -0.005 becomes -1. Anything
  // beyond full left or right is held at 100 percent.
  const DoubleToInt rows[] = {
      {0.0, 0},    {0.004, 0},   {0.005, 1},     {-0.005, -1},     {-0.004, 0},
      {0.5, 50},   {-1.0, -100}, {1.0, 100},     {1.2, 100},       {-7.0, -100},
      {kInf, 100}, {-kInf, -100}, {kNan, 0},     {1e300, 100},     {-1e300, -100},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(pan_to_percent(row.input), row.expected) << "pan " << row.input;
  }
}

TEST(MixerStateTest, TruncateToInt32Saturates) {
  // Fractions are cut toward zero, so -99.9 gives -99, not -100. 2147483646.5 is just inside the
  // range and must truncate normally rather than saturate.
  const DoubleToInt rows[] = {
      {99.9, 99},        {-99.9, -99},         {0.0, 0},           {kNan, 0},
      {kInf, kIntMax},   {-kInf, kIntMin},     {1e20, kIntMax},    {-1e20, kIntMin},
      {2147483647.0, kIntMax}, {-2147483648.0, kIntMin}, {2147483646.5, 2147483646},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(truncate_to_int32(row.input), row.expected) << "value " << row.input;
  }
}

TEST(MixerStateTest, AutomationModeLabels) {
  const struct {
    std::int32_t mode;
    const char* label;
  } rows[] = {{0, "TRIM/READ"}, {1, "READ"},    {2, "TOUCH"},  {3, "WRITE"},
              {4, "LATCH"},     {5, "UNKNOWN"}, {-1, "UNKNOWN"}, {kIntMin, "UNKNOWN"}};
  for (const auto& row : rows) {
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(automation_mode_label(row.mode), row.label) << "mode " << row.mode;
  }
}

// ColorFromNative stand-in with the Linux native layout 0x00RRGGBB; counts its calls.
int g_color_calls = 0;
void split_native(int native, int* r, int* g, int* b) {
  ++g_color_calls;
  *r = (native >> 16) & 0xFF;
  *g = (native >> 8) & 0xFF;
  *b = native & 0xFF;
}
// Ignores the colour and returns channels outside 0 to 255, to show how the caller packs them.
void out_of_range_channels(int, int* r, int* g, int* b) {
  *r = 300;
  *g = -1;
  *b = 0x1FF;
}

TEST(MixerStateTest, TrackColorRgb) {
  ReaperApi api;
  api.ColorFromNative = &split_native;
  // The counter is global, so it is cleared here to keep the counts below right when the test is
  // repeated in one process.
  g_color_calls = 0;
  EXPECT_EQ(track_color_rgb(api, 0), 0u);
  EXPECT_EQ(g_color_calls, 0) << "colour 0 must not reach the host";
  // Bit 24 marks a custom colour and must not show up in the result.
  EXPECT_EQ(track_color_rgb(api, 0x1000000 | 0xD04030), 0xD04030u);
  EXPECT_EQ(track_color_rgb(api, 0x1000000), 0u);  // black with the custom flag
  EXPECT_EQ(g_color_calls, 2);

  api.ColorFromNative = &out_of_range_channels;
  // 300 is 0x12C and keeps 0x2C; -1 and 0x1FF both keep 0xFF.
  EXPECT_EQ(track_color_rgb(api, 0x1000001), 0x2CFFFFu) << "each channel keeps its low 8 bits";

  api.ColorFromNative = nullptr;
  // Without the host function even a nonzero colour gives 0.
  EXPECT_EQ(track_color_rgb(api, 0x1000000 | 0xD04030), 0u);
}

TEST(MixerStateTest, BankSectionPlaceholders) {
  const BankSectionState section = make_bank_section(2, 3, 10);
  EXPECT_EQ(section.section, 2);
  EXPECT_EQ(section.channel_count, 3);
  EXPECT_EQ(section.track_offset, 10);
  // Must stop the test on a mismatch, because the loop indexes three slots.
  ASSERT_EQ(section.channels.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const ChannelSlot& slot = section.channels[i];
    const auto position = static_cast<std::int32_t>(i) + 1;
    EXPECT_EQ(slot.channel, position);
    // The index counts from 0 and the number from 1: with offset 10 the first slot has index 10,
    // number 11 and the name "Track 11".
    EXPECT_EQ(slot.track_index, 9 + position);
    EXPECT_EQ(slot.track_number, 10 + position);
    EXPECT_EQ(slot.name, "Track " + std::to_string(10 + position));
    EXPECT_TRUE(slot.assigned);
    EXPECT_EQ(slot.selected, i == 0);
    EXPECT_EQ(slot.color_rgb, 0x6A6F75u);
    EXPECT_TRUE(slot.color_set);
    EXPECT_TRUE(slot.main_send_enabled);
    EXPECT_EQ(slot.volume_percent, 50);
    EXPECT_EQ(slot.volume_half_steps, 0);
    EXPECT_EQ(slot.automation_mode, 0);
    // A placeholder of its own: automation_mode_label gives "TRIM/READ" for mode 0.
    EXPECT_EQ(slot.automation_label, "OFF");
    EXPECT_TRUE(slot.sends.empty());
    EXPECT_TRUE(slot.fx_chain.empty());
  }
}

TEST(MixerStateTest, BankSectionWithoutSlots) {
  for (const std::int32_t count : {0, -1, kIntMin}) {
    const BankSectionState section = make_bank_section(1, count, 0);
    // The count is stored as given, even when negative, so loops should go by the size of
    // channels.
    EXPECT_EQ(section.channel_count, count);
    EXPECT_TRUE(section.channels.empty());
  }
}

TEST(MixerStateTest, BankSectionOffsetAtTheTopSaturates) {
  const BankSectionState section = make_bank_section(1, 2, kIntMax);
  ASSERT_EQ(section.channels.size(), 2u);
  EXPECT_EQ(section.channels[0].track_index, kIntMax);
  EXPECT_EQ(section.channels[0].track_number, kIntMax);
  // The name shows the unsaturated number, 2147483647 + 1, while track_number stays at the 32-bit
  // maximum.
  EXPECT_EQ(section.channels[0].name, "Track 2147483648");
  EXPECT_EQ(section.channels[1].track_index, kIntMax);
}

TEST(MixerStateTest, InitialSnapshot) {
  const MixerSnapshot snapshot = make_initial_mixer_snapshot("session-7", 42);
  EXPECT_EQ(snapshot.session_id, "session-7");
  EXPECT_EQ(snapshot.revision, 42u);
  EXPECT_EQ(snapshot.project_generation, 0u);
  EXPECT_EQ(snapshot.master_volume_half_steps, 240);
  EXPECT_FALSE(snapshot.master_muted);
  EXPECT_FALSE(snapshot.master_selected);
  EXPECT_FALSE(snapshot.transport.playing || snapshot.transport.paused ||
               snapshot.transport.recording);
  ASSERT_EQ(snapshot.sections.size(), 1u);
  const BankSectionState& section = snapshot.sections[0];
  EXPECT_EQ(section.section, 1);
  ASSERT_EQ(section.channels.size(), 24u);
  // Only the first strip gets its own name and colour; the strips checked after it keep the
  // numbered placeholder name.
  EXPECT_EQ(section.channels[0].name, "Base Drum");
  EXPECT_EQ(section.channels[0].color_rgb, 0xC05038u);
  EXPECT_TRUE(section.channels[0].selected);
  EXPECT_EQ(section.channels[1].name, "Track 2");
  EXPECT_EQ(section.channels[23].name, "Track 24");
  EXPECT_EQ(section.channels[23].track_index, 23);
  EXPECT_FALSE(section.channels[23].selected);
}

TEST(MixerStateTest, RecordDefaults) {
  const SendState send;
  EXPECT_EQ(send.volume_half_steps, 240);
  EXPECT_TRUE(send.active);
  EXPECT_FALSE(send.no_new_value);
  const ReaEqBandState band;
  EXPECT_EQ(band.band_type, -1);
  EXPECT_EQ(band.filter_type, -1);
  EXPECT_EQ(band.frequency_hz, 1000.0);
  EXPECT_EQ(band.q, 1.0);
  EXPECT_EQ(band.bandwidth, -1.0);
  // Reading the last index also shows that the curve holds at least 256 points.
  EXPECT_EQ(band.curve_y[255], 0);
  const FxState fx;
  EXPECT_TRUE(fx.enabled);
  EXPECT_EQ(fx.response_x[0], 0);
  const VuState vu;
  EXPECT_EQ(vu.selected_track_index, -1);
  const ChannelSlot slot{};
  // A bare slot starts unassigned with its main send off, the opposite of the slots
  // make_bank_section fills in.
  EXPECT_FALSE(slot.assigned);
  EXPECT_FALSE(slot.main_send_enabled);
  EXPECT_TRUE(slot.name.empty());
}

}  // namespace
}  // namespace tallywick
