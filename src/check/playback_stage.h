#pragma once

// The edit check's playback probes, while the scratch tab plays with its probe track in Touch
// mode: the extension's start of a touch alone and what it leaves (check/touch_start_probe.h);
// then, after playback restarted (which ends the host's questions), whether the host asks the
// surfaces about touch after fader moves made only through its mixer setters, and what it asks
// during the console's own move; last, with the track in Read mode and the envelope those
// moves wrote playing, what a move's end does to the track's trim (check/read_end_probe.h).
// The host asks between the runs of its main loop only, so the probes go on one step per timer
// tick.

#include <cstdint>
#include <string>
#include <vector>

#include "check/probe_result.h"
#include "check/read_end_probe.h"
#include "check/scratch_project.h"
#include "check/touch_start_probe.h"
#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"
#include "mixer/track_poller.h"

namespace tallywick::check {

inline constexpr const char* kPlaybackProbe = "touch questions during playback";
// Every probe the playback stage reports, in its order.
inline constexpr const char* kPlaybackProbeNames[] = {kTouchStartProbe, kPlaybackProbe,
                                                      kReadEndProbe};

// Why the playback probe cannot run on this host; empty when it can.
std::string playback_unavailable(const ReaperApi& host);

class PlaybackStage {
 public:
  PlaybackStage(const ReaperApi& host, TrackPoller& poller, HiddenControlSurface& surface)
      : host_(host), poller_(poller), surface_(surface) {}

  // The probe track in Touch mode, then playback of the scratch tab. False, with why, when it
  // did not start (nothing is left playing then).
  bool start(ScratchProject& scratch, std::string& why);
  // One host cycle of the probes; true once they ended (playback then stopped).
  bool step(ScratchProject& scratch);
  // The probes that ended so far, in their order.
  const std::vector<ProbeResult>& results() const { return results_; }
  // The file the scratch tab was saved to, to tell its dirty flag; empty when it was not saved.
  // The check deletes it at its end.
  const std::string& saved_file() const { return saved_file_; }
  // The console's move ended, playback stopped and the probe track's mode restored, in the
  // scratch tab only and only while it is open and current.
  void end(ScratchProject& scratch);

  bool playing() const { return playing_; }

 private:
  enum class Step { quiet, touch_start, restart, setter_move, console_move, read_end, done };

  // What the hidden surface was asked while the scratch tab played.
  struct Seen {
    int quiet_cycles = 0;  // before any edit
    std::uint64_t quiet_questions = 0;
    int restart_cycles = 0;  // after playback restarted, before the mixer setters' move
    std::uint64_t restart_questions = 0;
    int setter_cycles = 0;  // from the first mixer-setter value to the move's end
    std::uint64_t setter_questions = 0;
    // Extended(SETLASTTOUCHEDTRACK) calls during that move, and whether the last named the
    // probe track.
    std::uint64_t setter_last_touched = 0;
    bool setter_named_its_track = false;
    int console_cycles = 0;  // from the console's first value to its move's end
    std::uint64_t console_questions = 0;
    std::uint64_t console_touched = 0;  // of those, answered touched
  };

  void begin(Step next);
  bool run_step(ScratchProject& scratch);
  void start_touch(ScratchProject& scratch);
  bool restart(ScratchProject& scratch);
  bool read_end_step(ScratchProject& scratch);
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
  std::uint64_t last_touched_at_ = 0;
  double setter_last_ = 0.0;
  Seen seen_;
  TouchStartSeen touch_start_;
  ReadEndSeen read_end_;
  std::vector<ProbeResult> results_;
  std::string saved_file_;
};

}  // namespace tallywick::check
