#pragma once

// What each position of a published snapshot named in the host. A console addresses a track, a
// send and an FX row by position, and positions move under it whenever REAPER inserts, deletes or
// reorders tracks, sends or FX, or switches project tabs. So every published snapshot goes with
// the identities behind its positions; a connection keeps those of the snapshots its console may
// hold and resolves each control against them before queueing it (resolve_control_target), and
// the main thread applies the control to that identity wherever it is now. Identities never go
// on the wire.
//
// Built on the main thread; published as an immutable shared value that server threads only
// read.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/reaper_api.h"
#include "model/channel_control.h"

namespace tallywick {

// A host track: its handle in the project generation it was read in, and its GUID where the host
// hands one out (a handle freed with its track may come back for a new one; a GUID never does).
struct TrackIdentity {
  MediaTrack* track = nullptr;
  std::uint64_t generation = 0;
  bool has_guid = false;
  Guid guid{};
};
bool same_track(const TrackIdentity& a, const TrackIdentity& b);

// A send: the track it goes to and, among the track's sends to that track, which one.
struct SendIdentity {
  TrackIdentity destination;
  std::int32_t occurrence = 0;
};

// An FX: its GUID. Rows read without one are not identified (their own row check stands).
struct FxIdentity {
  bool has_guid = false;
  Guid guid{};
};

struct TrackTargets {
  std::int32_t track_index = -1;  // -1: the master
  TrackIdentity track;
  std::vector<SendIdentity> sends;  // by send index: the selected track's sends
  std::vector<FxIdentity> fx;       // by FX row: the chain the snapshot holds for the track
};

struct SnapshotTargets {
  std::uint64_t generation = 0;
  std::vector<TrackTargets> tracks;  // the master first when it has a chain, then by position

  const TrackTargets* find(std::int32_t track_index) const;
};
bool operator==(const SnapshotTargets& a, const SnapshotTargets& b);

// The targets of a snapshot as its console received it: FX rows count only when it was sent at
// the FX detail (other details carry no chain).
struct HeldTargets {
  std::shared_ptr<const SnapshotTargets> targets;
  bool fx_shown = false;
};

// What a control resolved to: each part known when a held snapshot showed its position.
struct ControlTarget {
  bool track_known = false;
  TrackIdentity track;
  bool send_known = false;
  SendIdentity send;
  bool fx_known = false;
  FxIdentity fx;

  bool any() const { return track_known || send_known || fx_known; }
};
bool operator==(const ControlTarget& a, const ControlTarget& b);

enum class TargetResolution {
  by_position,  // no held snapshot shows the control's position: it goes by position
  resolved,     // every held snapshot that shows it names the same target
  conflicting,  // they name different targets: the console may be aiming at either
};

// Resolves `control` against the snapshots its console may hold (null entries are skipped).
// The master (track_index -1) is always the master: only its FX rows are resolved.
TargetResolution resolve_control_target(const ChannelControl& control,
                                        std::span<const HeldTargets* const> held,
                                        ControlTarget& out);

// Main thread. The identity of `track` as the host gives it now.
TrackIdentity read_track_identity(const ReaperApi& host, MediaTrack* track,
                                  std::uint64_t generation);

// Main thread. Where `identity` is now in the current project: its index, -1 when it is gone
// (or `generation` is no longer the identity's). `hint` is tried first.
std::int32_t find_track_index(const ReaperApi& host, const TrackIdentity& identity,
                              std::uint64_t generation, std::int32_t hint);

// Main thread. The send index (sends only, hardware outputs not counted) of `send` on `track`
// now, -1 when it is gone.
std::int32_t find_send_index(const ReaperApi& host, MediaTrack* track, const SendIdentity& send);

// Main thread. The host address of the FX with `guid` on `track` now, at the top level or inside
// containers; -1 when it is gone.
std::int32_t find_fx_address(const ReaperApi& host, MediaTrack* track, const Guid& guid);

}  // namespace tallywick
