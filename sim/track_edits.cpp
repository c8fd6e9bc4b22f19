/*
 * Applies one user edit to a track and to the tracks that follow it. Each edit function works out
 * the leader's new value once, asks moved_tracks() for the leader and its followers, then writes
 * them in that order. Volume and pan go through move(), which hands the value to the automation;
 * switches are written straight into the track's info field after their undo change is recorded.
 * The rules argument decides who follows and whether the surfaces hear of it.
 */
#include "sim/track_edits.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "sim/automation.h"
#include "sim/simulated_host.h"
#include "sim/track_undo.h"

namespace tallywick::sim {
namespace {

// Every track a move of `control` on `track` reaches, `track` first.
std::vector<Track*> moved_tracks(Track& track, GroupedControl control, const EditRules& rules) {
  std::vector<Track*> tracks{&track};
  if (track.project != nullptr) {
    for (Track* follower :
         following_tracks(*track.project, track, control, rules.groups, rules.selection)) {
      tracks.push_back(follower);
    }
  }
  return tracks;
}

void move(SimulatedHost& host, Track& track, AutomatedControl control, double value,
          const EditRules& rules) {
  move_automated_control(track, control, value, host.clock().now(), host.automation_override());
  // Whether the mixer's volume and pan setters tell the surfaces has not been observed.
  if (!rules.announce || host.unverified() == UnverifiedFacts::harder) return;
  if (control == AutomatedControl::volume) {
    host.surfaces().set_volume(track.handle(), value, nullptr);
  } else {
    host.surfaces().set_pan(track.handle(), value, nullptr);
  }
}

std::string_view info_key(GroupedControl control) {
  switch (control) {
    case GroupedControl::mute:
      return "B_MUTE";
    case GroupedControl::solo:
      return "I_SOLO";
    case GroupedControl::record_arm:
      return "I_RECARM";
    case GroupedControl::polarity:
      return "B_PHASE";
    default:
      return {};
  }
}

// Mute and solo reach every surface (the caller's too) before the host's next cycle; record
// arm during the call; polarity never.
void announce_switch(SimulatedHost& host, Track& track, GroupedControl control, bool on) {
  switch (control) {
    case GroupedControl::mute:
      host.surfaces().defer_mute(track.handle(), on);
      break;
    case GroupedControl::solo:
      host.surfaces().defer_solo(track.handle(), on);
      break;
    case GroupedControl::record_arm:
      host.surfaces().set_record_arm(track.handle(), on, nullptr);
      break;
    default:
      break;  // the surfaces hear nothing of polarity
  }
}

}  // namespace

double edit_volume(SimulatedHost& host, Track& track, double value, bool relative,
                   const EditRules& rules) {
  // Read before the loop because the leader moves first, and followers need its old value to work
  // out their own change.
  const double before = shown_control(track, AutomatedControl::volume);
  // A relative 6 dB multiplies by 10^(6/20), about 1.995. From silence a finite relative move
  // stays at 0.
  double after = relative ? before * std::pow(10.0, value / 20.0) : value;
  // Returns before any track has moved, so followers are untouched too.
  if (std::isnan(after)) return before;
  after = std::max(after, 0.0);
  for (Track* moved : moved_tracks(track, GroupedControl::volume, rules)) {
    double target = after;
    if (moved != &track) {
      // Followers keep their distance in dB; from silence they take the leader's value.
      const double own = shown_control(*moved, AutomatedControl::volume);
      // With the leader going from 0.5 to 1.0, a follower at 0.25 goes to 0.5. The test on
      // `before` also avoids dividing by zero.
      target = before > 0.0 && std::isfinite(own) ? own * (after / before) : after;
    }
    move(host, *moved, AutomatedControl::volume, target, rules);
  }
  return shown_control(track, AutomatedControl::volume);
}

double edit_pan(SimulatedHost& host, Track& track, double value, bool relative,
                const EditRules& rules) {
  const double before = shown_control(track, AutomatedControl::pan);
  double after = relative ? before + value : value;
  if (std::isnan(after)) return before;
  after = std::clamp(after, -1.0, 1.0);
  for (Track* moved : moved_tracks(track, GroupedControl::pan, rules)) {
    double target = after;
    if (moved != &track) {
      const double own = shown_control(*moved, AutomatedControl::pan);
      // Followers get the change left after the leader was clamped: a leader at 0.75 moved by 0.5
      // stops at 1.0, so a follower at 0.25 moves by 0.25 to 0.5.
      target = std::clamp((std::isnan(own) ? 0.0 : own) + (after - before), -1.0, 1.0);
    }
    move(host, *moved, AutomatedControl::pan, target, rules);
  }
  return shown_control(track, AutomatedControl::pan);
}

int edit_switch(SimulatedHost& host, Track& track, GroupedControl control, int value,
                const EditRules& rules) {
  const std::string_view key = info_key(control);
  double* field = track.info_field(key);
  if (field == nullptr || (control == GroupedControl::record_arm && track.is_master)) return -1;
  const int on_value = control == GroupedControl::solo ? host.default_solo_mode() : 1;
  int after = 0;
  if (value < 0) {
    // Toggling looks at the leader alone. Followers take its result, so a mixed set of tracks ends
    // up in one state.
    after = *field != 0.0 ? 0 : on_value;
  } else if (value > 0) {
    // A value of 5 is stored as 5 for solo but as 1 for mute.
    after = control == GroupedControl::solo && value != 1 ? value : on_value;
  }
  for (Track* moved : moved_tracks(track, control, rules)) {
    // Selection ganging can bring the master in as a follower, and it takes no record arm.
    if (control == GroupedControl::record_arm && moved->is_master) continue;
    // Must come before the write, because it saves the field's present value as the one to
    // restore.
    record_info_change(*moved, key);
    *moved->info_field(key) = after;
    if (rules.announce) announce_switch(host, *moved, control, after != 0);
  }
  return after;
}

}  // namespace tallywick::sim
