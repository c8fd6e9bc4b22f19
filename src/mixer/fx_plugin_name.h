#pragma once

// Which plug-in an FX slot holds. The user may rename an FX instance ("Vocal EQ"), so the name
// the host lists for the slot says nothing certain about the plug-in; the host's "fx_name"
// setting gives the plug-in's own name ("VST: ReaEQ (Cockos)") whatever the instance is called.
// Main thread only.

#include <string>

#include "host/reaper_api.h"

namespace tallywick {

// The plug-in's own name, or the slot's listed name when the host cannot tell; empty when it
// has neither.
std::string fx_plugin_name(const ReaperApi& host, MediaTrack* track, int fx);

// True when `plugin_name` (as fx_plugin_name gives it) names the host's EQ or compressor.
bool is_reaeq_name(const std::string& plugin_name);
bool is_reacomp_name(const std::string& plugin_name);

}  // namespace tallywick
