#pragma once

// Reading a ReaEQ instance into the console's six band slots with its computed curves, and
// finding or inserting a ReaEQ on a track. Main thread only.

#include <cstdint>

#include "fx/reaeq_response_cache.h"
#include "host/reaper_types.h"
#include "model/mixer_state.h"

namespace tallywick {

struct ReaperApi;

// Fills the bands and curves of an FX polled as ReaEQ (`fx.is_reaeq`), or clears `is_reaeq`
// when a band cannot be read completely (no band at all, an unknown band code or bandwidth, a
// non-finite frequency, a Q that is not a positive number). Does nothing for other FX.
void populate_reaeq_bands(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                          FxState& record);

// The process-wide memo of computed curves that populate_reaeq_bands uses; never cleared.
ReaEqResponseCache& reaeq_response_cache();

// The index of the first ReaEQ at the top level of the track's chain, else the address of the
// first one inside its containers (depth first); without one, a new ReaEQ inserted at the top
// level before the first ReaComp or at the end of the chain, and the host's result for that. -1
// when the track is absent, the host lacks a needed function, or none was found while a
// container's items could not be listed (nothing is inserted then).
int ensure_reaeq(const ReaperApi& api, MediaTrack* track);

}  // namespace tallywick
