// The identities behind the shown snapshot's positions (mixer/snapshot_targets.h), staged beside
// it on the main thread and published with it under the same lock, so a connection never takes a
// snapshot with another snapshot's targets.

#include <algorithm>

#include "mixer/track_poller.h"

namespace tallywick {

// Rebuilds staged_targets and tells whether it differs from shown_targets; it adopts nothing
// itself. The tracks list runs parallel to the first section's channels, and destinations holds
// the send targets given to a selected slot. A non-null chain argument replaces the chain stored
// in the snapshot.
bool TrackPoller::stage_targets(const ReaperApi& host, const MixerSnapshot& snapshot,
                                const std::vector<MediaTrack*>& tracks,
                                const std::vector<MediaTrack*>& destinations,
                                const std::vector<FxState>* selected_chain,
                                const std::vector<FxState>* master_chain) {
  SnapshotTargets& out = staged_targets;
  out.generation = generation;
  std::size_t used = 0;
  // Entries are reused from earlier stagings, with their lists' storage.
  const auto next_entry = [&](std::int32_t track_index, MediaTrack* track) -> TrackTargets& {
    // Growing the vector can move its entries, so a returned reference is good only until the next
    // call.
    if (used == out.tracks.size()) out.tracks.emplace_back();
    TrackTargets& entry = out.tracks[used++];
    entry.track_index = track_index;
    entry.track = read_track_identity(host, track, generation);
    entry.sends.clear();
    entry.fx.clear();
    return entry;
  };
  // Each row of the chain shown, by its index, with the FX its reading found there.
  const auto add_fx_rows = [&](TrackTargets& entry, MediaTrack* track,
                               const std::vector<FxState>& chain) {
    for (const FxState& fx : chain) {
      // A negative index would turn into a huge size in the cast below.
      if (fx.index < 0) continue;
      const auto row_index = static_cast<std::size_t>(fx.index);
      // Rows keep their index even with gaps: indices 0 and 2 give three entries, with entry 1
      // left at its default.
      if (entry.fx.size() <= row_index) entry.fx.resize(row_index + 1);
      bool known = false;
      if (const FxRow* const row = remembered_fx_row(entry.track_index, track, fx.index, known);
          row != nullptr && row->has_guid) {
        entry.fx[row_index] = FxIdentity{true, row->guid};
      }
    }
  };

  // A chain passed in wins even when empty, and then the master gets no entry.
  const std::vector<FxState>& shown_master_chain =
      master_chain != nullptr ? *master_chain : snapshot.master_fx_chain;
  if (snapshot.master_selected && master_track != nullptr && !shown_master_chain.empty()) {
    add_fx_rows(next_entry(-1, master_track), master_track, shown_master_chain);
  }
  if (!snapshot.sections.empty()) {
    const std::vector<ChannelSlot>& channels = snapshot.sections.front().channels;
    const std::size_t count = std::min(channels.size(), tracks.size());
    for (std::size_t position = 0; position < count; ++position) {
      const ChannelSlot& slot = channels[position];
      MediaTrack* const track = tracks[position];
      if (!slot.assigned || track == nullptr) continue;
      TrackTargets& entry = next_entry(slot.track_index, track);
      // An unselected slot keeps its track identity but has empty send and FX lists.
      if (!slot.selected) continue;
      for (std::size_t send = 0; send < destinations.size(); ++send) {
        MediaTrack* const destination = destinations[send];
        // Tells apart several sends to one track: destinations A, B, A get occurrences 0, 0, 1.
        const auto earlier =
            std::count(destinations.begin(),
                       destinations.begin() + static_cast<std::ptrdiff_t>(send), destination);
        entry.sends.push_back({read_track_identity(host, destination, generation),
                               static_cast<std::int32_t>(earlier)});
      }
      add_fx_rows(entry, track, selected_chain != nullptr ? *selected_chain : slot.fx_chain);
    }
  }
  // Drops entries left from a larger staging: after five tracks and now three, the last two would
  // otherwise spoil the comparison.
  out.tracks.resize(used);
  return shown_targets == nullptr || !(*shown_targets == out);
}

// Stores a copy, so later stagings can rewrite staged_targets while holders of the pointer keep an
// unchanging object.
void TrackPoller::adopt_staged_targets() {
  shown_targets = std::make_shared<const SnapshotTargets>(staged_targets);
}

// Copies just the revision and two shared pointers under the lock; the caller's pointers then keep
// both objects alive.
void TrackPoller::current_snapshot(std::shared_ptr<const MixerSnapshot>& out,
                                   std::uint64_t& revision_out,
                                   std::shared_ptr<const SnapshotTargets>& targets_out) const {
  std::lock_guard lock(mutex);
  revision_out = snapshot_revision;
  out = published_snapshot;
  targets_out = published_targets;
}

}  // namespace tallywick
