/*
 * Presents a slot's parameters as one list, with the plug-in's own first and the slot's bypass and
 * wet values after them. Each function asks host_param which kind an index is, then either
 * forwards it to the plug-in or answers from the slot's fields.
 */
#include "sim/fx_slot_params.h"

#include "sim/scaled_fx.h"

namespace tallywick::sim {
namespace {

enum class HostParam { bypass, wet };

// Which host parameter `param` is; nothing for the plug-in's own.
std::optional<HostParam> host_param(const FxSlot& slot, int param) {
  // For a plug-in with 192 parameters, 192 is bypass and 193 is wet. Anything above bypass counts
  // as wet, so callers must keep to slot_param_count.
  const int own = slot.plugin->param_count();
  if (param < own) return std::nullopt;
  return param == own ? HostParam::bypass : HostParam::wet;
}

}  // namespace

int slot_param_count(const FxSlot& slot) { return slot.plugin->param_count() + kHostParamCount; }

std::string slot_param_name(const FxSlot& slot, int param) {
  const auto host = host_param(slot, param);
  if (!host) return slot.plugin->param_name(param);
  return *host == HostParam::bypass ? "Bypass" : "Wet";
}

double slot_param_normalized(const FxSlot& slot, int param) {
  const auto host = host_param(slot, param);
  if (!host) return slot.plugin->param_normalized(param);
  return *host == HostParam::bypass ? (slot.enabled ? 0.0 : 1.0) : clamp_unit(slot.wet);
}

void set_slot_param_normalized(FxSlot& slot, int param, double normalized) {
  const auto host = host_param(slot, param);
  if (!host) {
    slot.plugin->set_param_normalized(param, clamp_unit(normalized));
  } else if (*host == HostParam::bypass) {
    // The slot stores enabled, the opposite of the parameter: 0.5 and above bypasses the FX.
    slot.enabled = clamp_unit(normalized) < 0.5;
  } else {
    slot.wet = clamp_unit(normalized);
  }
}

std::string format_slot_param(const FxSlot& slot, int param, double normalized) {
  const auto host = host_param(slot, param);
  if (!host) return slot.plugin->format_param(param, clamp_unit(normalized));
  if (*host == HostParam::bypass) return clamp_unit(normalized) >= 0.5 ? "On" : "Off";
  // Wet is kept as 0 to 1 and shown in percent, so 0.25 is written as the number 25.
  return fixed_text(clamp_unit(normalized) * 100.0, 1) + "%";
}

std::optional<StepSizes> slot_param_step_sizes(const FxSlot& slot, int param) {
  const auto host = host_param(slot, param);
  if (!host) return slot.plugin->step_sizes(param);
  if (*host == HostParam::bypass) return StepSizes{1.0, 1.0, 1.0, true};
  return std::nullopt;
}

}  // namespace tallywick::sim
