#pragma once

// The mixer snapshot message: one MixerSnapshot as the JSON text of a "mixer_snapshot" push or a
// "requested_snapshot" answer. Pure; any thread may call it.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/mixer_state.h"
#include "protocol/protocol.h"

namespace tallywick {

// `type` becomes the envelope's "type" and `snapshot_id` its "seq" (the id the client echoes in
// its snapshot_ack). `detail` decides which channels carry their sends and FX chains.
std::string make_mixer_snapshot(const MixerSnapshot& snapshot, std::string_view type,
                                SnapshotDetailMode detail, std::uint64_t snapshot_id);
// The same text appended to `out`: written straight from the records, without a JsonValue tree,
// so a reused buffer makes a snapshot cost no allocation once it has grown.
void write_mixer_snapshot(std::string& out, const MixerSnapshot& snapshot, std::string_view type,
                          SnapshotDetailMode detail, std::uint64_t snapshot_id);
// The same with the session id and revision given apart from the record: a shared, immutable
// snapshot is written as it is for every connection.
void write_mixer_snapshot(std::string& out, const MixerSnapshot& snapshot,
                          std::string_view session_id, std::uint64_t revision,
                          std::string_view type, SnapshotDetailMode detail,
                          std::uint64_t snapshot_id);

}  // namespace tallywick
