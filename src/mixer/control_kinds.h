#pragma once

// The control vocabulary: one row per control name a console may send, read by every place that
// checks, queues, merges, applies or suppresses a control. A new control starts here.

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace tallywick {

// Which part of a track a control addresses; the message's indices must match it.
enum class ControlKind : std::uint8_t {
  channel,     // the track's strip: no send or FX index
  send,        // one of the track's sends: send_index >= 0
  fx,          // one FX of the track's chain: fx_index >= 0
  track,       // the track as a whole ("reaeq_open"): no send or FX index
};

enum class ControlId : std::uint8_t {
  gain,
  pan,
  mute,
  solo,
  invert,
  record_enable,
  main_send,
  select,
  automation,
  send_gain,
  send_pan,
  send_active,
  fx_enabled,
  fx_param,
  reaeq_param,
  reaeq_enabled,
  reaeq_type,
  reaeq_open,
};

struct ValueRange {
  std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
  std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
  constexpr bool contains(std::int32_t value) const {
    return value >= minimum && value <= maximum;
  }
};

struct ControlKindInfo {
  std::string_view name;
  ControlId id;
  ControlKind kind;
  // The accepted `value`. "fx_param" takes per mille, or 0..280 (kDecibelControlRange) when its
  // value is in decibels; the ReaEQ band controls carry their setting in the eq_ fields.
  ValueRange range;
  const char* host_key;  // the track info key a channel control writes; null for the others
  bool on_master;        // accepted for the master track without an FX index
  bool merges;           // a newer queued move replaces the waiting one's value
  bool suppressed;       // once applied, snapshots mark the value "no new value" for a while
  bool asks_fx_read;     // queuing it makes the next tick read the FX chains
  bool continuous;       // a fader or knob: consecutive moves form one gesture
};

inline constexpr ValueRange kDecibelControlRange{0, 280};

// Every control, in vocabulary order.
std::span<const ControlKindInfo> control_kinds();
// The row of `name` (case-sensitive), or null for a name outside the vocabulary.
const ControlKindInfo* find_control_kind(std::string_view name);

}  // namespace tallywick
