#pragma once

// The plug-ins installed in the simulated host, by the full names the host lists:
//   "VST: ReaEQ (Cockos)"     ReaEq with REAPER's four default bands (sim/reaeq_plugin.h)
//   "VST: ReaComp (Cockos)"   ReaComp (sim/dynamics_plugins.h)
//   "VST: ReaGate (Cockos)"   ReaGate (sim/dynamics_plugins.h)
//   "VST3: Glue Compressor (Northbound Audio)"
//                             another maker's compressor that reports its gain reduction
//                             (sim/dynamics_plugins.h)
//   "Container"               an empty FX container (sim/fx_container.h)
//   "JS: Reverse Trim"        a display that falls as the normalized value rises: "Trim"
//                             +12.00 dB at 0 to -48.00 dB at 1, "Invert" toggle
//   "JS: 64-Channel Mixer"    192 parameters: "Gain 1".."Gain 64" (dB), "Pan 1".."Pan 64",
//                             "Mute 1".."Mute 64" (toggles), more than a console reads
// instantiate_fx (sim/fx_plugin.h) creates them by name.

#include <memory>
#include <string_view>
#include <vector>

#include "sim/fx_plugin.h"

namespace tallywick::sim {

// The full names, in catalogue order (the order a partial name is matched in).
const std::vector<std::string_view>& installed_fx_names();

std::unique_ptr<FxPlugin> make_reverse_trim();
std::unique_ptr<FxPlugin> make_channel_mixer();

}  // namespace tallywick::sim
