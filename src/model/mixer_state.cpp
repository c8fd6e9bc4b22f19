/*
 * Turns host doubles into the bounded integers of the mixer model and builds placeholder mixer
 * content. The conversions deal with not-a-number first and clamp while the value is still a
 * double, because casting an out-of-range double to an integer is undefined. The placeholder path
 * runs from the snapshot through its single section to the slots, and reads nothing from the host.
 */
#include "model/mixer_state.h"

#include <cmath>
#include <limits>
#include <utility>

namespace tallywick {
namespace {

constexpr std::int32_t kUnityHalfSteps = 240;
// Two steps per dB, so the 20 steps above unity put the top of the scale at +10 dB.
constexpr std::int32_t kMaxHalfSteps = 260;
constexpr double kSilentGain = 1e-7;
constexpr std::uint32_t kFirstTrackColor = 0xC05038;
constexpr std::uint32_t kOtherTrackColor = 0x6A6F75;

// Rounds half away from zero without leaving double, so that the caller can clamp before any
// conversion to an integer.
double round_half_away(double value) {
  // 2.5 becomes 3 and -2.5 becomes -3.
  return std::trunc(value >= 0.0 ? value + 0.5 : value - 0.5);
}

std::int32_t clamp_to_int32(std::int64_t value) {
  constexpr auto kLow = std::numeric_limits<std::int32_t>::min();
  constexpr auto kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value < kLow ? kLow : (value > kHigh ? kHigh : value));
}

std::string placeholder_name(std::int64_t track_index) {
  if (track_index == 0) return "Base Drum";
  return "Track " + std::to_string(track_index + 1);
}

}  // namespace

std::int32_t volume_to_half_steps(double gain) {
  if (!(gain > kSilentGain)) return 0;  // also catches not-a-number
  const double db = 20.0 * std::log10(gain);
  // Rounding comes before the offset, so ties move away from 0 dB: -0.25 dB gives -1 and then 239.
  // A gain of 0.5 is about -6.02 dB, which gives -12 and then 228.
  const double steps = round_half_away(2.0 * db) + kUnityHalfSteps;
  if (steps <= 0.0) return 0;
  if (steps >= kMaxHalfSteps) return kMaxHalfSteps;  // +infinity lands here
  return static_cast<std::int32_t>(steps);
}

std::int32_t pan_to_percent(double pan) {
  if (std::isnan(pan)) return 0;
  const double percent = round_half_away(100.0 * pan);
  if (percent <= -100.0) return -100;
  if (percent >= 100.0) return 100;
  return static_cast<std::int32_t>(percent);
}

std::int32_t truncate_to_int32(double value) {
  if (std::isnan(value)) return 0;
  // A double holds both 32-bit limits exactly, so these comparisons are exact and only values
  // strictly between them reach the cast.
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  if (value <= kLow) return std::numeric_limits<std::int32_t>::min();
  if (value >= kHigh) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

const char* automation_mode_label(std::int32_t mode) {
  switch (mode) {
    case 0: return "TRIM/READ";
    case 1: return "READ";
    case 2: return "TOUCH";
    case 3: return "WRITE";
    case 4: return "LATCH";
    default: return "UNKNOWN";
  }
}

BankSectionState make_bank_section(std::int32_t section, std::int32_t channel_count,
                                   std::int32_t track_offset) {
  BankSectionState result;
  result.section = section;
  result.channel_count = channel_count;
  result.track_offset = track_offset;
  // The section keeps the count as given; a negative one must not reach the cast below, where it
  // would become a huge size.
  if (channel_count < 1) return result;
  result.channels.reserve(static_cast<std::size_t>(channel_count));
  for (std::int32_t position = 1; position <= channel_count; ++position) {
    // 64-bit so that an offset near the top of the range cannot overflow; stored saturated.
    const std::int64_t track = std::int64_t{track_offset} + position - 1;
    ChannelSlot& slot = result.channels.emplace_back();
    slot.channel = position;
    slot.track_index = clamp_to_int32(track);
    // With track at 2147483647, index and number both store that value, while the name, built from
    // the 64-bit value, reads "Track 2147483648".
    slot.track_number = clamp_to_int32(track + 1);
    slot.assigned = true;
    slot.name = placeholder_name(track);
    slot.volume_percent = 50;
    // Selection follows the position and the colour below follows the track: at offset 24 the
    // first slot is selected but has the other colour.
    slot.selected = position == 1;
    slot.automation_label = "OFF";
    slot.color_set = true;
    slot.color_rgb = track == 0 ? kFirstTrackColor : kOtherTrackColor;
    slot.main_send_enabled = true;
  }
  return result;
}

MixerSnapshot make_initial_mixer_snapshot(std::string session_id, std::uint64_t revision) {
  MixerSnapshot snapshot;
  snapshot.session_id = std::move(session_id);
  snapshot.revision = revision;
  snapshot.sections.push_back(make_bank_section(1, 24, 0));
  return snapshot;
}

}  // namespace tallywick
