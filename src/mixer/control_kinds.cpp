/*
 * Holds the control names a console may send in one constant table and finds a row by exact name.
 * A name is looked up when a control is queued on a connection thread and again when it is applied
 * on the main thread; nothing writes the table, so neither lookup takes a lock. Rows are filled by
 * position and end in five adjacent bools, so two swapped flags would still compile.
 */
#include "mixer/control_kinds.h"

#include <array>

namespace tallywick {
namespace {

// Half a decibel per step with 240 at 0 dB: 260 gives +10 dB, 1 gives -119.5 dB, and 0 is silence.
constexpr ValueRange kHalfStepRange{0, 260};
// Divided by 100 when applied, so -50 becomes -0.5 in the host's -1...1.
constexpr ValueRange kPanRange{-100, 100};
constexpr ValueRange kSwitchRange{0, 1};
constexpr ValueRange kPerMilleRange{0, 1000};
// The full int32 range, which rejects nothing.
constexpr ValueRange kAnyValue{};

using enum ControlId;
using enum ControlKind;

// name, id, kind, range, host key, on master, merges, suppressed, asks FX read, continuous
constexpr std::array<ControlKindInfo, 18> kControlKinds{{
    {"gain", gain, channel, kHalfStepRange, "D_VOL", true, true, false, false, true},
    {"pan", pan, channel, kPanRange, "D_PAN", false, false, false, false, true},
    {"mute", mute, channel, kSwitchRange, "B_MUTE", true, false, false, false, false},
    {"solo", solo, channel, kSwitchRange, "I_SOLO", false, false, false, false, false},
    {"invert", invert, channel, kSwitchRange, "B_PHASE", false, false, false, false, false},
    {"record_enable", record_enable, channel, kSwitchRange, "I_RECARM", false, false, false, false,
     false},
    {"main_send", main_send, channel, kSwitchRange, "B_MAINSEND", false, false, false, false,
     false},
    {"select", select, channel, kSwitchRange, "I_SELECTED", true, false, false, false, false},
    {"automation", automation, channel, {0, 4}, "I_AUTOMODE", false, false, false, false, false},
    {"send_gain", send_gain, send, kHalfStepRange, nullptr, false, true, true, false, true},
    {"send_pan", send_pan, send, kPanRange, nullptr, false, true, true, false, true},
    {"send_active", send_active, send, kSwitchRange, nullptr, false, false, true, false, false},
    {"fx_enabled", fx_enabled, fx, kSwitchRange, nullptr, false, false, false, true, false},
    {"fx_param", fx_param, fx, kPerMilleRange, nullptr, false, true, true, false, true},
    {"reaeq_param", reaeq_param, fx, kAnyValue, nullptr, false, true, true, true, true},
    {"reaeq_enabled", reaeq_enabled, fx, kAnyValue, nullptr, false, true, true, true, false},
    {"reaeq_type", reaeq_type, fx, kAnyValue, nullptr, false, true, false, true, false},
    {"reaeq_open", reaeq_open, track, kAnyValue, nullptr, false, false, false, false, false},
}};

}  // namespace

std::span<const ControlKindInfo> control_kinds() { return kControlKinds; }

// Returned rows have static storage, so callers may keep the pointer.
const ControlKindInfo* find_control_kind(std::string_view name) {
  for (const ControlKindInfo& row : kControlKinds) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace tallywick
