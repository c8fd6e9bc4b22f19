#pragma once

// The edit check's probe of a move's end on a track in Read mode whose volume envelope plays:
// what the host's end call (SetTrackUIVolume with `done`) does to the track's trim, the stored
// D_VOL that plays under the envelope, and what the console's own move leaves of it.

#include <optional>

#include "check/probe_result.h"

namespace tallywick::check {

inline constexpr const char* kReadEndProbe = "move end on a Read track";

struct ReadEndSeen {
  // D_VOL and what the mixer showed (GetTrackUIVolPan) before the host's end call; the envelope
  // plays when they differ.
  double trim_before = 0.0;
  std::optional<double> shown;       // not told by a host without GetTrackUIVolPan
  double trim_after_host_end = 0.0;  // right after the host's end call alone
  // Around the console's own move and its end, as the extension makes them.
  double trim_before_console = 0.0;
  double trim_after_console = 0.0;
};

ProbeResult judge_read_end(const ReadEndSeen& seen);

}  // namespace tallywick::check
