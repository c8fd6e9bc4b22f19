/*
 * Computes a track's stereo peaks by recursion. render() picks the source; for a mix, mix_input()
 * calls render() again on each feeding track with depth + 1. Nothing is cached, so a track that
 * reaches a mix by two paths runs its FX chain twice in one render_track() call.
 */
#include "sim/track_audio.h"

#include <algorithm>
#include <cmath>

#include "sim/automation.h"
#include "sim/fx_container.h"

namespace tallywick::sim {
namespace {

StereoPeak scaled(StereoPeak peak, double gain) {
  return StereoPeak{peak.left * gain, peak.right * gain};
}

StereoPeak run_fx_chain(Track& track, StereoPeak input) {
  return run_fx_slots(track.fx, track.fx_enabled != 0.0, input);
}

StereoPeak run_fader(const Track& track, StereoPeak input) {
  // The FX chain has already run at this point, so muting silences the output but not what the
  // plugins see.
  if (track.mute != 0.0) return StereoPeak{};
  // What the mixer shows: the automation's value while it plays, else D_VOL / D_PAN.
  const double volume = shown_control(track, AutomatedControl::volume);
  const double shown_pan = shown_control(track, AutomatedControl::pan);
  // Clamping would not remove a NaN, so it becomes centre first. At pan 0.25 the left is
  // multiplied by 0.75 and the right by 1.
  const double pan = std::isnan(shown_pan) ? 0.0 : std::clamp(shown_pan, -1.0, 1.0);
  return StereoPeak{input.left * volume * (pan > 0.0 ? 1.0 - pan : 1.0),
                    input.right * volume * (pan < 0.0 ? 1.0 + pan : 1.0)};
}

void add_power(StereoPeak& sum, StereoPeak part) {
  sum.left += part.left * part.left;
  sum.right += part.right * part.right;
}

StereoPeak render(Track& track, double now, int depth);

StereoPeak mix_input(Track& track, double now, int depth) {
  StereoPeak power;
  Project* project = track.project;
  // Counting from 0, depths 0 to 7 gather input and depth 8 yields silence, which ends a feedback
  // loop.
  if (project == nullptr || depth >= kMaxMixDepth) return power;
  if (track.is_master) {
    bool any_solo = false;
    // Needs a pass of its own: a solo on the last track must already keep out the first.
    for (int i = 0; i < project->track_count(); ++i) any_solo |= project->track(i)->solo != 0.0;
    for (int i = 0; i < project->track_count(); ++i) {
      Track& source = *project->track(i);
      if (source.main_send == 0.0 || (any_solo && source.solo == 0.0)) continue;
      add_power(power, render(source, now, depth + 1));
    }
  } else {
    for (const Project::Receive& receive : project->receives_of(track)) {
      if (receive.send->mute) continue;
      add_power(power, scaled(render(*receive.source, now, depth + 1), receive.send->volume));
    }
  }
  // Powers were summed, so two inputs at 0.5 give about 0.707, not 1.
  return StereoPeak{std::sqrt(power.left), std::sqrt(power.right)};
}

StereoPeak render(Track& track, double now, int depth) {
  switch (track.signal.kind) {
    case MeterSignal::Kind::fixed: {
      const StereoPeak pinned{track.peak[0], track.peak[1]};
      run_fx_chain(track, pinned);
      return pinned;
    }
    case MeterSignal::Kind::mix:
      return run_fader(track, run_fx_chain(track, mix_input(track, now, depth)));
    case MeterSignal::Kind::silence:
    case MeterSignal::Kind::tone:
    case MeterSignal::Kind::swell:
    case MeterSignal::Kind::burst:
      break;
  }
  const bool sounding = track.record_arm != 0.0 ||
                        (track.project != nullptr && transport_rolling(*track.project));
  const StereoPeak source = sounding ? signal_peak(track.signal, now) : StereoPeak{};
  return run_fader(track, run_fx_chain(track, source));
}

}  // namespace

bool transport_rolling(const Project& project) {
  // Pausing a recording leaves its recording bit set, so the paused bit has to be tested
  // separately.
  return (project.play_state & kPlayStatePaused) == 0 &&
         (project.play_state & (kPlayStatePlaying | kPlayStateRecording)) != 0;
}

StereoPeak render_track(Track& track, double now) { return render(track, now, 0); }

}  // namespace tallywick::sim
