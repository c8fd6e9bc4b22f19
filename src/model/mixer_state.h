#pragma once

// The mixer model: plain value records that carry the host's mixer from the track poller to
// the wire, and the conversions from host values to the integer scales the console uses.
// Field names follow the JSON keys that carry them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/reaeq_grid.h"

namespace tallywick {

struct TransportState {
  bool playing = false;
  bool paused = false;
  bool recording = false;
};

struct SendState {
  std::int32_t index = 0;
  std::string name;
  std::int32_t volume_half_steps = 240;
  std::int32_t pan_percent = 0;
  bool active = true;
  bool color_set = false;
  std::uint32_t color_rgb = 0;
  bool no_new_value = false;
};

struct FxParamState {
  std::int32_t index = 0;
  std::string name;
  std::int32_t value_percent = 0;
  std::int32_t value_per_mille = 0;
  std::int32_t db_control_value = 0;
  std::string display_value;
  bool is_toggle = false;
  bool is_db = false;
  bool no_new_value = false;
};

struct ReaEqBandState {
  std::int32_t index = 0;
  std::int32_t band_type = -1;
  std::int32_t band_index = -1;
  bool enabled = false;
  bool enabled_known = false;
  std::int32_t type = 0;
  double frequency_hz = 1000.0;
  double gain_db = 0.0;
  double q = 1.0;
  std::int32_t filter_type = -1;
  double bandwidth = -1.0;
  bool curve_valid = false;
  ResponseCurve curve_y{};
};

struct FxState {
  std::int32_t index = 0;
  std::string name;
  bool is_reaeq = false;
  bool enabled = true;
  std::vector<ReaEqBandState> reaeq_bands;
  bool reaeq_response_valid = false;
  ResponseCurve response_x{};
  ResponseCurve response_y{};
  std::vector<FxParamState> params;
};

struct ChannelSlot {
  std::int32_t channel = 0;
  std::int32_t track_index = 0;
  std::int32_t track_number = 0;
  bool assigned = false;
  std::string name;
  std::int32_t volume_percent = 0;
  std::int32_t pan_percent = 0;
  bool muted = false;
  bool soloed = false;
  bool selected = false;
  std::int32_t automation_mode = 0;
  std::string automation_label;
  std::int32_t volume_half_steps = 0;
  bool inverted = false;
  bool record_enabled = false;
  bool color_set = false;
  std::uint32_t color_rgb = 0;
  bool main_send_enabled = false;
  std::vector<SendState> sends;
  std::vector<FxState> fx_chain;
};

struct BankSectionState {
  std::int32_t section = 0;
  std::int32_t channel_count = 0;
  std::int32_t track_offset = 0;
  std::vector<ChannelSlot> channels;
};

struct MixerSnapshot {
  std::string session_id;
  std::uint64_t revision = 0;
  std::uint64_t project_generation = 0;
  std::vector<BankSectionState> sections;
  TransportState transport;
  std::int32_t master_volume_half_steps = 240;
  bool master_muted = false;
  bool master_selected = false;
  std::vector<FxState> master_fx_chain;
};

struct VuChannelState {
  std::int32_t track_index = 0;
  std::uint8_t mask = 0;
};

struct VuState {
  std::uint64_t revision = 0;
  std::int32_t selected_track_index = -1;
  std::uint8_t preamp_mask = 0;
  std::uint8_t dynamics_mask = 0;
  bool reduction_known = false;
  std::vector<VuChannelState> channels;
  bool master = false;
  std::uint8_t master_mask = 0;
  std::uint32_t master_left_mask = 0;
  std::uint32_t master_right_mask = 0;
  std::uint32_t master_solo_mask = 0;
};

// Linear gain to the half-step scale 0…260 (240 = 0 dB). Not-a-number and gains of 1e-7 or
// less give 0; +infinity and huge gains saturate at 260.
std::int32_t volume_to_half_steps(double gain);

// Host pan −1…1 to percent −100…100, rounded half away from zero. Not-a-number gives 0 (centre);
// infinities and out-of-range values saturate at ±100.
std::int32_t pan_to_percent(double pan);

// Truncates toward zero into the signed 32-bit range: not-a-number gives 0 and values beyond
// the range (infinities included) saturate. For host doubles that must become integers.
std::int32_t truncate_to_int32(double value);

// "TRIM/READ", "READ", "TOUCH", "WRITE", "LATCH" for 0…4, "UNKNOWN" otherwise.
const char* automation_mode_label(std::int32_t mode);

// A section of placeholder slots; no slots when channel_count < 1.
BankSectionState make_bank_section(std::int32_t section, std::int32_t channel_count,
                                   std::int32_t track_offset);

// The placeholder snapshot used when there is no poller: one section of 24 placeholder slots.
MixerSnapshot make_initial_mixer_snapshot(std::string session_id, std::uint64_t revision);

}  // namespace tallywick
