/*
 * Maps the positions a console sends to host identities, and identities back to where they are in
 * the host now. resolve_control_target works from held target lists alone and makes no host call;
 * the parts it fills in a ControlTarget are what the find functions look up in the live host.
 * same_track underlies the comparison of sends, target lists and control targets, so changing it
 * also shifts what counts as a conflict. The searches keep no state: each asks the host afresh and
 * returns -1 when nothing matches.
 */
#include "mixer/snapshot_targets.h"

#include <algorithm>
#include <limits>

#include "mixer/fx_rows.h"

namespace tallywick {

bool same_track(const TrackIdentity& a, const TrackIdentity& b) {
  if (a.track != b.track || a.generation != b.generation) return false;
  // A GUID missing on one side is no difference: handle and generation then decide alone.
  return !(a.has_guid && b.has_guid) || same_guid(a.guid, b.guid);
}

namespace {

bool same_send(const SendIdentity& a, const SendIdentity& b) {
  return a.occurrence == b.occurrence && same_track(a.destination, b.destination);
}

// Stricter than same_track: a row with a GUID differs from one without, while two rows without are
// equal.
bool same_fx(const FxIdentity& a, const FxIdentity& b) {
  return a.has_guid == b.has_guid && (!a.has_guid || same_guid(a.guid, b.guid));
}

template <typename T, typename Same>
bool same_lists(const std::vector<T>& a, const std::vector<T>& b, Same same) {
  // The size check must come first, since std::equal with three iterators would read past the end
  // of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// Folds one held snapshot's answer into the result: the first answer is taken, a different
// later one is a conflict.
template <typename T, typename Same>
bool take_answer(bool& known, T& result, const T& answer, Same same) {
  if (!known) {
    known = true;
    result = answer;
    return true;
  }
  // On a conflict the first answer stays in result, so only the return value tells of it.
  return same(result, answer);
}

// The handle is compared first, so a null candidate never matches and the host is asked for a GUID
// only on a handle that already fits.
bool matches(const ReaperApi& host, MediaTrack* candidate, const TrackIdentity& identity) {
  if (candidate == nullptr || candidate != identity.track) return false;
  if (!identity.has_guid || host.GetTrackGUID == nullptr) return true;
  const Guid* const guid = host.GetTrackGUID(candidate);
  return guid != nullptr && same_guid(*guid, identity.guid);
}

// Tests the address itself before its contents, so an outer match wins over a nested one. At the
// depth limit an FX is still compared but no longer opened.
std::int32_t find_fx_in(const ReaperApi& host, MediaTrack* track, std::int32_t address,
                        const Guid& guid, int depth) {
  if (const Guid* const found = host.TrackFX_GetFXGUID(track, address);
      found != nullptr && same_guid(*found, guid)) {
    return address;
  }
  if (depth >= kMaxContainerDepth) return -1;
  std::vector<std::int32_t> items;
  container_items(host, track, address, items);
  for (const std::int32_t item : items) {
    const std::int32_t hit = find_fx_in(host, track, item, guid, depth + 1);
    if (hit >= 0) return hit;
  }
  return -1;
}

}  // namespace

// The pointer refers into tracks and is valid only while that list lives unchanged.
const TrackTargets* SnapshotTargets::find(std::int32_t track_index) const {
  for (const TrackTargets& entry : tracks) {
    if (entry.track_index == track_index) return &entry;
  }
  return nullptr;
}

bool operator==(const SnapshotTargets& a, const SnapshotTargets& b) {
  return a.generation == b.generation &&
         same_lists(a.tracks, b.tracks, [](const TrackTargets& x, const TrackTargets& y) {
           return x.track_index == y.track_index && same_track(x.track, y.track) &&
                  same_lists(x.sends, y.sends, same_send) && same_lists(x.fx, y.fx, same_fx);
         });
}

// An identity counts only where its part is known, so leftovers in unknown parts cannot make two
// targets differ.
bool operator==(const ControlTarget& a, const ControlTarget& b) {
  return a.track_known == b.track_known && (!a.track_known || same_track(a.track, b.track)) &&
         a.send_known == b.send_known && (!a.send_known || same_send(a.send, b.send)) &&
         a.fx_known == b.fx_known && (!a.fx_known || same_fx(a.fx, b.fx));
}

TargetResolution resolve_control_target(const ChannelControl& control,
                                        std::span<const HeldTargets* const> held,
                                        ControlTarget& out) {
  // Clears what an earlier call left, as take_answer fills only the parts that some snapshot
  // shows.
  out = ControlTarget{};
  bool agree = true;
  for (const HeldTargets* const snapshot : held) {
    if (snapshot == nullptr || snapshot->targets == nullptr) continue;
    const TrackTargets* const entry = snapshot->targets->find(control.track_index);
    if (entry == nullptr) continue;  // this snapshot does not show the track
    if (control.track_index >= 0) {
      // take_answer stands left of && so that it still runs after a disagreement. If one snapshot
      // names X at index 3 and another Y, out keeps X and the result is conflicting.
      agree = take_answer(out.track_known, out.track, entry->track, same_track) && agree;
    }
    if (control.send_index >= 0 &&
        static_cast<std::size_t>(control.send_index) < entry->sends.size()) {
      const SendIdentity& send = entry->sends[static_cast<std::size_t>(control.send_index)];
      // A send whose destination the host did not name is left to its position.
      if (send.destination.track != nullptr) {
        agree = take_answer(out.send_known, out.send, send, same_send) && agree;
      }
    }
    if (control.fx_index >= 0 && snapshot->fx_shown &&
        static_cast<std::size_t>(control.fx_index) < entry->fx.size()) {
      const FxIdentity& row = entry->fx[static_cast<std::size_t>(control.fx_index)];
      // A row read without a GUID is left to the row check on the main thread.
      if (row.has_guid) agree = take_answer(out.fx_known, out.fx, row, same_fx) && agree;
    }
  }
  if (!agree) return TargetResolution::conflicting;
  // Nothing known also covers a control on the master (-1) without an FX row.
  return out.any() ? TargetResolution::resolved : TargetResolution::by_position;
}

TrackIdentity read_track_identity(const ReaperApi& host, MediaTrack* track,
                                  std::uint64_t generation) {
  TrackIdentity identity;
  identity.track = track;
  identity.generation = generation;
  if (track != nullptr && host.GetTrackGUID != nullptr) {
    if (const Guid* const guid = host.GetTrackGUID(track)) {
      identity.has_guid = true;
      identity.guid = *guid;
    }
  }
  return identity;
}

std::int32_t find_track_index(const ReaperApi& host, const TrackIdentity& identity,
                              std::uint64_t generation, std::int32_t hint) {
  // Ruled out before any host call: a handle from another generation could equal a new track's.
  if (identity.generation != generation || identity.track == nullptr) return -1;
  const int count = host.CountTracks(nullptr);
  // An unmoved track costs one lookup; a stale hint just falls through to the full scan.
  if (hint >= 0 && hint < count && matches(host, host.GetTrack(nullptr, hint), identity)) {
    return hint;
  }
  for (int index = 0; index < count; ++index) {
    if (matches(host, host.GetTrack(nullptr, index), identity)) return index;
  }
  return -1;
}

std::int32_t find_send_index(const ReaperApi& host, MediaTrack* track, const SendIdentity& send) {
  if (track == nullptr || host.GetSetTrackSendInfo == nullptr) return -1;
  std::int32_t seen = 0;
  for (int index = 0, count = host.GetTrackNumSends(track, 0); index < count; ++index) {
    auto* const destination =
        static_cast<MediaTrack*>(host.GetSetTrackSendInfo(track, 0, index, "P_DESTTRACK", nullptr));
    // Only sends to the wanted track advance seen. With destinations X, Y, X and occurrence 1,
    // index 0 raises seen to 1, index 1 is skipped and index 2 is returned.
    if (!matches(host, destination, send.destination)) continue;
    if (seen == send.occurrence) return index;
    ++seen;
  }
  return -1;
}

std::int32_t find_fx_address(const ReaperApi& host, MediaTrack* track, const Guid& guid) {
  if (track == nullptr || host.TrackFX_GetFXGUID == nullptr) return -1;
  for (int index = 0, count = host.TrackFX_GetCount(track); index < count; ++index) {
    const std::int32_t hit = find_fx_in(host, track, index, guid, 0);
    // The hit may be an address inside a container, so callers must not take it for a top-level
    // chain index.
    if (hit >= 0) return hit;
  }
  return -1;
}

}  // namespace tallywick
