#pragma once

// An FX slot's parameters as the host lists them: the plug-in's own, then the two the host adds
// to every FX, "Bypass" (a toggle, 1 = bypassed, "On"/"Off"; writing it bypasses or enables
// the FX) and "Wet" (the slot's dry/wet mix, "100.0%"). The FX parameter functions go through
// these, so every plug-in gets the host's two.

#include <optional>
#include <string>

#include "sim/fx_plugin.h"
#include "sim/session.h"

namespace tallywick::sim {

inline constexpr int kHostParamCount = 2;

// The slot's plugin must not be null in any of these; `param` must be below slot_param_count.
int slot_param_count(const FxSlot& slot);
std::string slot_param_name(const FxSlot& slot, int param);
double slot_param_normalized(const FxSlot& slot, int param);
void set_slot_param_normalized(FxSlot& slot, int param, double normalized);
std::string format_slot_param(const FxSlot& slot, int param, double normalized);
std::optional<StepSizes> slot_param_step_sizes(const FxSlot& slot, int param);

}  // namespace tallywick::sim
