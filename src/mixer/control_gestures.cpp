/*
 * Keeps a list of open moves of faders, pans, send levels and FX parameters, so that a stream of
 * small changes ends as one finished edit. A change first goes through move, which finds or opens
 * the list entry; for faders and pans, the follower functions then run on either side of the
 * host's setter to learn which other tracks moved along. Touch questions are answered from the
 * same list. Entries leave it when they have been quiet long enough, when everything is ended, or
 * when another target takes over their address. The finishing step looks up track, send and FX
 * again, because stored pointers and indexes may be out of date by then.
 */
#include "mixer/control_gestures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mixer/fx_rows.h"
#include "mixer/snapshot_targets.h"

namespace tallywick {
namespace {

using Gesture = ControlGestures::Gesture;

// More open projects than this are not looked through.
constexpr int kMaxProjectTabs = 4096;

// The pointer is only compared, never followed, so it may belong to a project already closed. The
// current project is tried first, then the tabs in order until the host returns null.
bool is_open_project(const ReaperApi& host, ReaProject* project) {
  if (project == host.EnumProjects(-1, nullptr, 0)) return true;
  for (int index = 0; index < kMaxProjectTabs; ++index) {
    ReaProject* const open = host.EnumProjects(index, nullptr, 0);
    if (open == nullptr) return false;
    if (open == project) return true;
  }
  return false;
}

// The gesture's track when it still exists, with its index now (-1 the master): a gesture can
// end after its track or project was closed, and the host must never see a pointer to something
// it has deleted.
MediaTrack* live_track(const ReaperApi& host, const Gesture& gesture, int& index_out) {
  // Stays -1 both for the master and when null is returned, so callers must test the pointer and
  // not the index.
  index_out = -1;
  if (!is_open_project(host, gesture.project)) return nullptr;
  ReaProject* const project = gesture.project;
  // The master is not among the tracks that CountTracks and GetTrack cover, so it is compared
  // separately.
  if (gesture.address.track_index == -1) {
    return host.GetMasterTrack(project) == gesture.track ? gesture.track : nullptr;
  }
  const int count = host.CountTracks(project);
  // The stored index is tried first, which spares the walk over all tracks in the usual case that
  // nothing was reordered.
  if (gesture.address.track_index < count &&
      host.GetTrack(project, gesture.address.track_index) == gesture.track) {
    index_out = gesture.address.track_index;
    return gesture.track;
  }
  for (int index = 0; index < count; ++index) {  // moved since
    if (host.GetTrack(project, index) == gesture.track) {
      index_out = index;
      return gesture.track;
    }
  }
  return nullptr;
}

// The send's UI index (hardware outputs first) now: found by its destination when known.
int send_ui_index(const ReaperApi& host, MediaTrack* track, const Gesture& gesture) {
  const int hardware_outputs = std::max(host.GetTrackNumSends(track, 1), 0);
  int send = gesture.address.send_index;
  // With a known destination the stored index is dropped. If that send has been removed the result
  // stays -1, instead of naming whichever send now sits at the old index.
  if (gesture.send_destination != nullptr && host.GetSetTrackSendInfo != nullptr) {
    send = -1;
    std::int32_t seen = 0;
    for (int index = 0, count = host.GetTrackNumSends(track, 0); index < count; ++index) {
      if (host.GetSetTrackSendInfo(track, 0, index, "P_DESTTRACK", nullptr) !=
          gesture.send_destination) {
        continue;
      }
      // Several sends may go to one track, so the occurrence picks among them. With destinations
      // A, B, A and occurrence 1, index 0 is passed over and index 2 is taken; with two hardware
      // outputs the UI index is then 4.
      if (seen++ == gesture.send_occurrence) {
        send = index;
        break;
      }
    }
  }
  // Covers a send not found, and keeps the sum below from overflowing int.
  if (send < 0 || send > std::numeric_limits<int>::max() - hardware_outputs) return -1;
  return hardware_outputs + send;
}

}  // namespace

// Identifies a send by its destination track and its place among the sends to that track, which
// survives a reordering that shifts plain indexes. Without a destination the target stays empty,
// and move compares send indexes instead.
GestureTarget read_send_target(const ReaperApi& host, MediaTrack* track, std::int32_t send_index) {
  GestureTarget target;
  if (host.GetSetTrackSendInfo == nullptr || send_index < 0) return target;
  const auto destination_of = [&](std::int32_t index) {
    return static_cast<MediaTrack*>(
        host.GetSetTrackSendInfo(track, 0, index, "P_DESTTRACK", nullptr));
  };
  target.send_destination = destination_of(send_index);
  if (target.send_destination == nullptr) return target;
  for (std::int32_t index = 0; index < send_index; ++index) {
    if (destination_of(index) == target.send_destination) ++target.send_occurrence;
  }
  return target;
}

// The returned reference is to the entry in open_, so use it before the list changes. A continued
// gesture keeps the path it was opened with and ignores the one passed in, so callers must write
// through gesture.path. The value is not recorded here: callers set last_value or the FX indexes
// afterwards.
Gesture& ControlGestures::move(const ReaperApi& host, const GestureAddress& address,
                               const GestureTarget& target, ReaProject* project, MediaTrack* track,
                               EditPath path, TimePoint now) {
  const auto same_move = [&](const Gesture& gesture) {
    const GestureAddress& open = gesture.address;
    // A gesture being ended is not continued; a change arriving meanwhile opens a new entry.
    if (gesture.ending || gesture.track != track || gesture.project != project ||
        open.control != address.control || open.fx_param_index != address.fx_param_index ||
        open.is_db != address.is_db || open.eq_band_type != address.eq_band_type ||
        open.eq_band_index != address.eq_band_index ||
        open.eq_param_type != address.eq_param_type) {
      return false;
    }
    // Identity beats position: when both destinations are known, a send that slid from index 2 to
    // 1 during the move is still the same gesture. The index decides only if either is unknown.
    if (address.send_index >= 0 || open.send_index >= 0) {
      return gesture.send_destination != nullptr && target.send_destination != nullptr
                 ? gesture.send_destination == target.send_destination &&
                       gesture.send_occurrence == target.send_occurrence
                 : open.send_index == address.send_index;
    }
    if (address.fx_index >= 0 || open.fx_index >= 0) {
      return gesture.has_fx_guid && target.has_fx_guid ? same_guid(gesture.fx_guid, target.fx_guid)
                                                       : open.fx_index == address.fx_index;
    }
    return true;
  };
  if (const auto found = std::find_if(open_.begin(), open_.end(), same_move);
      found != open_.end()) {
    found->address = address;  // where its target is now
    found->last_move = now;
    return *found;
  }
  // An open entry with this address but another target, for example after a different track took
  // over index 3, is finished before the new one starts.
  const auto elsewhere = std::find_if(open_.begin(), open_.end(), [&](const Gesture& gesture) {
    return gesture.address == address && !gesture.ending;
  });
  if (elsewhere != open_.end()) {
    // Copied and erased first: end needs the data after the entry is gone, and the host may call
    // back and change the list while it runs.
    const Gesture old = *elsewhere;
    open_.erase(elsewhere);
    end(host, old);
  }
  Gesture& gesture = open_.emplace_back();
  gesture.address = address;
  gesture.project = project;
  gesture.track = track;
  gesture.path = path;
  gesture.send_destination = target.send_destination;
  gesture.send_occurrence = target.send_occurrence;
  gesture.has_fx_guid = target.has_fx_guid;
  gesture.fx_guid = target.fx_guid;
  gesture.last_move = now;
  return gesture;
}

namespace {

// NaN stands for a value the host could not give; note_followers skips such tracks.
double shown_value(const ReaperApi& host, MediaTrack* track, bool pan) {
  double volume = 0.0;
  double pan_value = 0.0;
  if (host.GetTrackUIVolPan == nullptr || !host.GetTrackUIVolPan(track, &volume, &pan_value)) {
    return std::nan("");
  }
  return pan ? pan_value : volume;
}

}  // namespace

// Call before the setter: the values read here are the "before" side that note_followers compares
// with. An empty result makes that later call do nothing.
std::vector<ControlGestures::ShownValue> ControlGestures::possible_followers(
    const ReaperApi& host, const Gesture& gesture) {
  std::vector<ShownValue> candidates;
  const GestureAddress& address = gesture.address;
  const bool pan = address.control == "pan";
  if ((!pan && address.control != "gain") || address.send_index >= 0 || address.fx_index >= 0 ||
      gesture.path == EditPath::raw || gesture.track == nullptr) {
    return candidates;
  }
  // One bit per group the track leads; the zero mask makes this a pure read. Leading 0b0101, a
  // track following 0b0100 shares a bit and counts as grouped.
  const unsigned int leads =
      host.GetSetTrackGroupMembership != nullptr
          ? host.GetSetTrackGroupMembership(gesture.track, pan ? "PAN_LEAD" : "VOLUME_LEAD", 0, 0)
          : 0u;
  // Selected tracks can follow only when the moved track is itself selected.
  const bool ganged = host.GetMediaTrackInfo_Value != nullptr &&
                      host.GetMediaTrackInfo_Value(gesture.track, "I_SELECTED") != 0.0;
  if (leads == 0 && !ganged) return candidates;
  const char* const follow = pan ? "PAN_FOLLOW" : "VOLUME_FOLLOW";
  auto consider = [&](MediaTrack* other) {
    if (other == nullptr || other == gesture.track) return;
    // The test of leads comes first because it is zero when the host lacks the function, which
    // must then not be called.
    const bool grouped =
        leads != 0 && (host.GetSetTrackGroupMembership(other, follow, 0, 0) & leads) != 0;
    const bool selected = ganged && host.GetMediaTrackInfo_Value(other, "I_SELECTED") != 0.0;
    if (grouped || selected) candidates.push_back({other, shown_value(host, other, pan)});
  };
  consider(host.GetMasterTrack(gesture.project));
  for (int index = 0, count = host.CountTracks(gesture.project); index < count; ++index) {
    consider(host.GetTrack(gesture.project, index));
  }
  return candidates;
}

// Only tracks whose value changed count: a candidate going from 0.5 to 0.6 is added, one still at
// 0.8 is not. Followers add up over the whole gesture and are not dropped when a later step leaves
// them still.
void ControlGestures::note_followers(const ReaperApi& host, Gesture& gesture,
                                     const std::vector<ShownValue>& before) {
  const bool pan = gesture.address.control == "pan";
  for (const ShownValue& candidate : before) {
    const double now = shown_value(host, candidate.track, pan);
    // NaN on either side compares unequal: a value that could not be read is no evidence.
    if (std::isnan(now) || std::isnan(candidate.value) || now == candidate.value) continue;
    if (std::find(gesture.followers.begin(), gesture.followers.end(), candidate.track) ==
        gesture.followers.end()) {
      gesture.followers.push_back(candidate.track);
    }
  }
}

// Works on copies, since a callback during end may add to or remove from open_.
template <typename Chosen>
void ControlGestures::end_chosen(const ReaperApi& host, Chosen chosen) {
  // Marked first, so each ends exactly once even if the host calls back meanwhile; they stay in
  // the list, touched, until their end has been made (the host may ask during the final call).
  std::vector<Gesture> ending;
  for (Gesture& gesture : open_) {
    if (gesture.ending || !chosen(gesture)) continue;
    gesture.ending = true;
    ending.push_back(gesture);
  }
  for (const Gesture& gesture : ending) end(host, gesture);
  // Matching address and track, not just the mark, leaves entries marked by a nested call for that
  // call to remove.
  std::erase_if(open_, [&](const Gesture& gesture) {
    return gesture.ending && std::any_of(ending.begin(), ending.end(), [&](const Gesture& ended) {
             return ended.address == gesture.address && ended.track == gesture.track;
           });
  });
}

// Each move renews last_move, so a control that keeps moving stays open; this has to be called
// repeatedly for quiet ones to end.
void ControlGestures::end_quiet(const ReaperApi& host, TimePoint now) {
  end_chosen(
      host, [now](const Gesture& gesture) { return now - gesture.last_move >= kGestureQuietTime; });
}

void ControlGestures::end_all(const ReaperApi& host) {
  end_chosen(host, [](const Gesture&) { return true; });
}

// Send and FX moves do not count as touch, and an is_pan other than 0 or 1 gives false. Followers
// count like the moved track itself.
bool ControlGestures::touches(const MediaTrack* track, int is_pan) const {
  const char* const control = is_pan == 0 ? "gain" : is_pan == 1 ? "pan" : nullptr;
  if (control == nullptr || track == nullptr) return false;
  for (const Gesture& gesture : open_) {
    if (gesture.address.send_index >= 0 || gesture.address.fx_index >= 0 ||
        gesture.address.control != control) {
      continue;
    }
    if (gesture.track == track) return true;
    if (std::find(gesture.followers.begin(), gesture.followers.end(), track) !=
        gesture.followers.end()) {
      return true;
    }
  }
  return false;
}

// Makes the final edit from the gesture's last value, along the path its moves used. It does not
// touch open_; callers remove the entry.
void ControlGestures::end(const ReaperApi& host, const Gesture& gesture) {
  if (!host.valid()) return;
  int track_index = -1;
  MediaTrack* const track = live_track(host, gesture, track_index);
  if (track == nullptr) {
    // The track is gone, but a surface setter's point may still be held: the host must not
    // close or switch its project with one held.
    if (gesture.path == EditPath::surface) commit_surface_undo(host);
    return;
  }
  const GestureAddress& address = gesture.address;

  if (address.fx_index >= 0) {
    // The FX written, wherever it is now; nothing to end when it is gone.
    const int fx = gesture.has_fx_guid    ? find_fx_address(host, track, gesture.fx_guid)
                   : gesture.host_fx >= 0 ? gesture.host_fx
                                          : address.fx_index;
    // Either index is negative when the FX was not found or no parameter was noted, and then no
    // edit is made.
    if (gesture.host_param >= 0 && fx >= 0) {
      finish_fx_param(host, gesture.project, track, track_index, fx, gesture.host_param);
    }
  } else if (address.send_index >= 0) {
    const int ui_index = send_ui_index(host, track, gesture);
    if (ui_index < 0) return;
    if (address.control == "send_gain") {
      finish_send_volume(host, gesture.project, track, ui_index, gesture.last_value);
    } else {
      finish_send_pan(host, gesture.project, track, ui_index, gesture.last_value);
    }
  } else if (address.control == "gain") {
    finish_volume(host, gesture.project, track, gesture.path, gesture.last_value, own_surface_);
  } else if (address.control == "pan") {
    finish_pan(host, gesture.project, track, gesture.path, gesture.last_value, own_surface_);
  }
}

}  // namespace tallywick
