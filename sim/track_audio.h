#pragma once

// The audio path behind the simulated meters, one block at a time: a track's signal (or, for a
// mix, what feeds it), through its FX chain, then its fader. Track_GetPeakInfo reports the
// result, and FX report named values (a compressor's gain reduction) after it ran.
//
// - The FX chain runs when the track's I_FXEN is not 0: enabled, online FX process in chain
//   order (their "Wet" blends processed and unprocessed peaks); the others are told they are
//   bypassed.
// - The fader: what the mixer shows (sim/automation.h; D_VOL and D_PAN unless automation
//   plays) times a balance pan law (panning right takes level off the left only),
//   and nothing while B_MUTE is set.
// - A master mix sums, as powers, the outputs of the tracks with B_MAINSEND set (only the
//   soloed ones while any track is soloed); a bus sums its unmuted receives, each at its send
//   volume. Routing deeper than kMaxMixDepth (a feedback loop) adds nothing further.
// - A fixed signal reports `peak` exactly; its FX still see `peak` as their input.

#include "sim/fx_plugin.h"
#include "sim/session.h"

namespace tallywick::sim {

inline constexpr int kMaxMixDepth = 8;

// Runs `track` for the block at host time `now` and returns its post-fader peaks.
StereoPeak render_track(Track& track, double now);

// True while the project's transport plays or records (not while paused).
bool transport_rolling(const Project& project);

}  // namespace tallywick::sim
