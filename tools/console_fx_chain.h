#pragma once

// A track's FX chain as the server reports it. The server reads FX chains only for the
// selected strip (and the master when it is selected), and only while the console asks for
// "fx" detail; so the FX commands subscribe to that detail and select the track in REAPER when
// it is not selected yet, as a console does when the user opens a strip's FX page.

#include <cstdint>
#include <optional>
#include <vector>

#include "console_client.h"
#include "console_commands.h"

namespace tallywick {

// The chain of `track_index` (-1 the master) in a snapshot; nothing when the snapshot does not
// carry it (not at "fx" detail, or the track is not selected).
const std::vector<FxView>* chain_in(const SnapshotView& snapshot, std::int32_t track_index);

// Subscribes to "fx" detail, selects the track when needed and returns its chain once the
// server has read it; nothing (after saying why) when the track is not in the mixer or no
// snapshot carries its chain in time.
std::optional<std::vector<FxView>> fetch_fx_chain(ConsoleClient& client,
                                                  std::int32_t track_index,
                                                  const ConsoleOptions& options);

}  // namespace tallywick
