/*
 * Gets one track's FX chain out of the snapshots a client receives. The fetch asks for "fx"
 * detail, selects the track if needed, then waits for a snapshot that carries the chain and
 * briefly for one where it is not empty. The client must already hold a snapshot, as
 * `open_session` leaves it. The result is a copy, so it outlives later snapshots.
 */
#include "console_fx_chain.h"

#include <cstdio>

#include "console_session.h"

namespace tallywick {
namespace {

// An FX chain is read at most every 100 ms; a newly selected strip shows an empty chain until
// then, so an empty chain counts only after this long.
constexpr std::chrono::milliseconds kFxReadWindow{300};

// A track without a strip counts as not selected. `chain_in` relies on this when it dereferences
// the strip without a null check of its own.
bool is_selected(const SnapshotView& snapshot, std::int32_t track_index) {
  if (track_index < 0) return snapshot.master.selected;
  const StripView* strip = snapshot.strip_for_track(track_index);
  return strip != nullptr && strip->selected;
}

}  // namespace

const std::vector<FxView>* chain_in(const SnapshotView& snapshot, std::int32_t track_index) {
  if (snapshot.detail != "fx" || !is_selected(snapshot, track_index)) return nullptr;
  if (track_index < 0) return &snapshot.master.fx_chain;
  return &snapshot.strip_for_track(track_index)->fx_chain;
}

std::optional<std::vector<FxView>> fetch_fx_chain(ConsoleClient& client,
                                                  std::int32_t track_index,
                                                  const ConsoleOptions& options) {
  const SnapshotView& first = *client.latest_snapshot();
  if (track_index >= 0 && first.strip_for_track(track_index) == nullptr) {
    std::fprintf(stderr, "tallywick-console: track %d is not shown in the mixer\n",
                 track_index + 1);
    return std::nullopt;
  }
  if (!client.subscribe_detail(SnapshotDetailMode::fx)) return std::nullopt;
  if (!is_selected(first, track_index)) {
    ChannelControlMessage select;
    select.track_index = track_index;
    select.control = "select";
    select.value = 1;
    if (!send_control(client, select, options, false)) return std::nullopt;
  }
  const auto carries_chain = [&](const SnapshotView& view) {
    return chain_in(view, track_index) != nullptr;
  };
  if (!wait_for_snapshot(client, options.timeout, carries_chain)) {
    std::fputs("tallywick-console: no snapshot carried the track's FX chain\n", stderr);
    return std::nullopt;
  }
  // The result is ignored because a track without FX stays empty: after the window its empty chain
  // is returned as a valid answer.
  wait_for_snapshot(client, kFxReadWindow, [&](const SnapshotView& view) {
    const auto* chain = chain_in(view, track_index);
    return chain != nullptr && !chain->empty();
  });
  // Looked up again because the selection can change during the second wait, and the newest
  // snapshot then no longer carries this chain.
  const auto* chain = chain_in(*client.latest_snapshot(), track_index);
  if (chain == nullptr) {
    std::fputs("tallywick-console: the track was deselected meanwhile\n", stderr);
    return std::nullopt;
  }
  return *chain;
}

}  // namespace tallywick
