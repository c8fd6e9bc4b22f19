/*
 * Runs chains of FX slots, including chains nested in containers. run_fx_slots calls process on
 * each active plug-in, and a container's process calls run_fx_slots on its own items, so nesting
 * is handled by recursion.
 */
#include "sim/fx_container.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tallywick::sim {

FxContainer::FxContainer(std::string listed_name) : listed_name_(std::move(listed_name)) {}

std::optional<std::string> FxContainer::named_config(std::string_view key) const {
  // The inherited answer would be name(), which changes when the container is renamed.
  if (key == "fx_name") return std::string(kName);
  return std::nullopt;
}

StereoPeak FxContainer::process(StereoPeak input) { return run_fx_slots(items_, true, input); }

void FxContainer::bypassed() {
  for (FxSlot& slot : items_) {
    if (slot.plugin != nullptr) slot.plugin->bypassed();
  }
}

FxSlot& FxContainer::add(std::unique_ptr<FxPlugin> plugin, bool enabled) {
  // The reference returned is good until the next add, which may move the slots.
  FxSlot& slot = items_.emplace_back();
  slot.plugin = std::move(plugin);
  slot.enabled = enabled;
  return slot;
}

FxContainer* as_container(const FxSlot& slot) {
  return dynamic_cast<FxContainer*>(slot.plugin.get());
}

StereoPeak run_fx_slots(std::vector<FxSlot>& slots, bool chain_on, StereoPeak input) {
  for (FxSlot& slot : slots) {
    if (slot.plugin == nullptr) continue;
    if (!chain_on || !slot.enabled || slot.offline) {
      slot.plugin->bypassed();
      continue;
    }
    const StereoPeak processed = slot.plugin->process(input);
    // clamp would let NaN through and spoil all later levels, so NaN counts as fully wet. With wet
    // 0.25, an input of 1.0 processed to 0.5 leaves as 0.125 + 0.75 = 0.875.
    const double wet = std::isnan(slot.wet) ? 1.0 : std::clamp(slot.wet, 0.0, 1.0);
    input = StereoPeak{wet * processed.left + (1.0 - wet) * input.left,
                       wet * processed.right + (1.0 - wet) * input.right};
  }
  return input;
}

}  // namespace tallywick::sim
