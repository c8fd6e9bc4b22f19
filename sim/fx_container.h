#pragma once

// REAPER 7's FX container: a slot of a chain that holds a chain of its own (items may be
// containers again). It has no parameters of its own beyond the host's "Bypass" and "Wet"; its
// items run in order on what reaches it, and none of them runs while the container does not.
// The host lists it under its instance name ("Container" until the user renames it, e.g.
// "Bus"); "fx_name" is always "Container".
//
// How the host addresses the items (TrackFX_* functions, "container_item.X") is
// sim/fx_addresses.h.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/session.h"

namespace tallywick::sim {

class FxContainer : public FxPlugin {
 public:
  static constexpr const char* kName = "Container";

  explicit FxContainer(std::string listed_name = kName);

  std::string name() const override { return listed_name_; }
  int param_count() const override { return 0; }
  std::string param_name(int) const override { return {}; }
  double param_normalized(int) const override { return 0.0; }
  void set_param_normalized(int, double) override {}
  std::string format_param(int, double) const override { return {}; }

  std::optional<std::string> named_config(std::string_view key) const override;
  StereoPeak process(StereoPeak input) override;
  void bypassed() override;

  std::vector<FxSlot>& items() { return items_; }
  const std::vector<FxSlot>& items() const { return items_; }
  // Appends a plug-in; returns its slot.
  FxSlot& add(std::unique_ptr<FxPlugin> plugin, bool enabled = true);

 private:
  std::string listed_name_;
  std::vector<FxSlot> items_;
};

// The container in `slot`, or null when it holds another plug-in.
FxContainer* as_container(const FxSlot& slot);

// Runs a chain's slots in order on `input` (`chain_on` false: the track's FX are switched
// off); slots that do not run are told so. Mixes each slot's output with its input by `wet`.
StereoPeak run_fx_slots(std::vector<FxSlot>& slots, bool chain_on, StereoPeak input);

}  // namespace tallywick::sim
