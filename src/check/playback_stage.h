#pragma once

// The edit check's playback probe: whether the host asks the surfaces about touch after fader
// moves made only through its mixer setters while it plays, and what it asks during the
// console's own move. The host asks between the runs of its main loop only, so the probe goes
// on one step per timer tick while the scratch tab plays.

#include <cstdint>
#include <optional>
#include <string>

#include "check/probe_result.h"
#include "check/scratch_project.h"
#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"
#include "mixer/track_poller.h"

namespace tallywick::check {

inline constexpr const char* kPlaybackProbe = "touch questions during playback";

// Why the playback probe cannot run on this host; empty when it can.
std::string playback_unavailable(const ReaperApi& host);

class PlaybackStage {
 public:
  PlaybackStage(const ReaperApi& host, TrackPoller& poller, HiddenControlSurface& surface)
      : host_(host), poller_(poller), surface_(surface) {}

  // The probe track in Touch mode, then playback of the scratch tab. False, with why, when it
  // did not start (nothing is left playing then).
  bool start(ScratchProject& scratch, std::string& why);
  // One host cycle of the probe; its result once it ended (playback then stopped).
  std::optional<ProbeResult> step(ScratchProject& scratch);
  // The console's move ended, playback stopped and the probe track's mode restored, in the
  // scratch tab only and only while it is open and current.
  void end(ScratchProject& scratch);

  bool playing() const { return playing_; }

 private:
  enum class Step { quiet, setter_move, console_move, done };

  // What the hidden surface was asked while the scratch tab played.
  struct Seen {
    int quiet_cycles = 0;  // before any edit
    std::uint64_t quiet_questions = 0;
    int setter_cycles = 0;  // from the first mixer-setter value to the move's end
    std::uint64_t setter_questions = 0;
    int console_cycles = 0;  // from the console's first value to its move's end
    std::uint64_t console_questions = 0;
    std::uint64_t console_touched = 0;  // of those, answered touched
  };

  void begin(Step next);
  std::optional<ProbeResult> run_step(ScratchProject& scratch);
  void set_mode(ScratchProject& scratch, int mode);
  static ProbeResult judge(const Seen& seen);

  const ReaperApi& host_;
  TrackPoller& poller_;
  HiddenControlSurface& surface_;
  Step step_ = Step::quiet;
  bool playing_ = false;  // started here and not stopped yet
  int original_mode_ = 0;
  int cycle_ = 0;  // host cycles since the step began
  std::uint64_t questions_at_ = 0;
  std::uint64_t touched_at_ = 0;
  double setter_last_ = 0.0;
  Seen seen_;
};

}  // namespace tallywick::check
