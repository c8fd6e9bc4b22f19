#include "check/playback_stage.h"

#include <array>
#include <chrono>
#include <cstdint>

#include "mixer/host_edits.h"

namespace tallywick::check {
namespace {

// Host cycles (one timer tick each, about 30 a second) of each step while the tab plays: before
// any edit; a move's values, one per cycle; the move held without new values.
constexpr int kQuietCycles = 5;
constexpr int kMoveCycles = 3;
constexpr int kHoldCycles = 7;
// The fader move through the mixer setters (linear) and the console's (half steps).
constexpr std::array<double, kMoveCycles> kSetterValues{0.5, 0.45, 0.4};
constexpr std::array<std::int32_t, kMoveCycles> kConsoleValues{200, 210, 220};

}  // namespace

std::string playback_unavailable(const ReaperApi& host) {
  if (volume_edit_path(host) != EditPath::ui) {
    return "REAPER lacks SetTrackUIVolume, the mixer setter whose edits it measures";
  }
  return {};
}

ProbeResult PlaybackStage::judge(const Seen& seen) {
  if (seen.quiet_questions == 0 && seen.restart_questions > 0) {
    return could_not_run(
        kPlaybackProbe,
        "REAPER went on asking the surfaces about touch after the check's tab stopped and played "
        "again (" +
            questions_text(seen.restart_questions, seen.restart_cycles) +
            "), so what the mixer setters start cannot be told");
  }
  if (seen.quiet_questions > 0) {
    return could_not_run(
        kPlaybackProbe,
        "REAPER already asked the surfaces about touch before any edit (" +
            questions_text(seen.quiet_questions, seen.quiet_cycles) +
            " of playback; a control surface may have moved a fader during playback earlier in "
            "this session), so what the mixer setters start cannot be told. Run the check again "
            "right after starting REAPER");
  }
  const bool expected = seen.setter_questions == 0;
  std::string detail =
      "expected no touch question to the surfaces after a fader move made only through the "
      "mixer setters (SetTrackUIVolume) while playing; seen none before it, " +
      questions_text(seen.setter_questions, seen.setter_cycles) + " after it";
  detail += expected
                ? ": the mixer setters alone do not start REAPER's questions, so Touch automation "
                  "hears of a console's hold only once a surface's edit started them"
                : ": the mixer setters alone start REAPER's questions, so Touch automation hears "
                  "of a console's hold through them";
  detail += "; the console's own move then: " +
            questions_text(seen.console_questions, seen.console_cycles) + ", " +
            std::to_string(seen.console_touched) + " answered touched" +
            (seen.console_touched > 0
                 ? " (Touch automation held its fader)"
                 : " (Touch automation did not hold its fader: it writes only where values "
                   "arrive and falls back to the envelope in between)");
  // What decides whether a start of a touch on another track leaves that track REAPER's last
  // touched one: a move's own values naming their track put it back at once.
  if (seen.setter_last_touched == 0) {
    detail +=
        "; the mixer setters' move named no track last touched to the surfaces (a start of a "
        "touch on another track leaves that track REAPER's last touched one)";
  } else if (seen.setter_named_its_track) {
    detail +=
        "; the mixer setters' move named its own track last touched to the surfaces (a "
        "console move ends with its own track last touched, whatever its start named)";
  } else {
    detail += "; the mixer setters' move named another track last touched to the surfaces";
  }
  return judged(kPlaybackProbe, expected, detail);
}

void PlaybackStage::set_mode(ScratchProject& scratch, int mode) {
  if (host_.SetTrackAutomationMode != nullptr) {
    host_.SetTrackAutomationMode(scratch.probe(), mode);
  } else {
    host_.SetMediaTrackInfo_Value(scratch.probe(), "I_AUTOMODE", mode);
  }
}

bool PlaybackStage::start(ScratchProject& scratch, std::string& why) {
  if (!scratch.current()) {
    why = "the check's tab was no longer current";
    return false;
  }
  original_mode_ = static_cast<int>(scratch.info("I_AUTOMODE"));
  set_mode(scratch, kAutomationTouch);
  // The mode change makes no point of its own: a point of the check's own holds it, so that no
  // later point (the start of a touch's, were it to make one) takes it along.
  scratch.mark();
  playing_ = true;
  host_.Main_OnCommand(kCommandPlay, 0);
  if ((scratch.play_state() & kPlayStatePlaying) == 0) {
    end(scratch);
    why = "REAPER did not start playback in the check's tab";
    return false;
  }
  step_ = Step::quiet;
  cycle_ = 0;
  questions_at_ = surface_.calls().touch_questions;
  return true;
}

bool PlaybackStage::step(ScratchProject& scratch) {
  if (step_ == Step::done) return true;
  ++cycle_;
  return run_step(scratch);
}

void PlaybackStage::begin(Step next) {
  step_ = next;
  cycle_ = 0;
  questions_at_ = surface_.calls().touch_questions;
  touched_at_ = surface_.calls().touched_answers;
  last_touched_at_ = surface_.calls().last_touched;
}

// The extension's start of a touch alone, on the probe track, with what the tab holds around it.
// A tab that needs saving is saved to a file of its own first: only a clean tab tells whether
// the start marks it changed.
void PlaybackStage::start_touch(ScratchProject& scratch) {
  if (host_.IsProjectDirty != nullptr && host_.IsProjectDirty(scratch.project()) != 0) {
    saved_file_ = scratch.save_to_own_file();
    touch_start_.saved_first = !saved_file_.empty();
  }
  touch_start_.asked_before = seen_.quiet_questions > 0;
  touch_start_.before = TouchStartState::of(host_, scratch);
  // As the extension starts it: with the track the host last named touched.
  touch_start_.started = start_touch_polling(host_, scratch.project(), scratch.probe(),
                                             surface_.calls().last_touched_track);
  touch_start_.after = TouchStartState::of(host_, scratch);
}

// Stops and plays the tab again, which ends the host's questions, with one tick of the poller
// in between so that it sees the stop too. False when the tab did not play again.
bool PlaybackStage::restart(ScratchProject& scratch) {
  host_.Main_OnCommand(kCommandStop, 0);
  scratch.tick(Clock::now());
  host_.Main_OnCommand(kCommandPlay, 0);
  return (scratch.play_state() & kPlayStatePlaying) != 0;
}

// What the step does at this cycle; true once the probes ended. Each tick comes after one run
// of the host's main loop, where the host asks its surfaces about touch if it does.
bool PlaybackStage::run_step(ScratchProject& scratch) {
  const HiddenControlSurface::Calls& calls = surface_.calls();
  const auto index = static_cast<std::size_t>(cycle_);
  switch (step_) {
    case Step::quiet:
      if (cycle_ < kQuietCycles) return false;
      seen_.quiet_cycles = cycle_;
      seen_.quiet_questions = calls.touch_questions - questions_at_;
      begin(Step::touch_start);
      return run_step(scratch);
    case Step::touch_start:
      if (cycle_ == 0) {
        start_touch(scratch);
        questions_at_ = calls.touch_questions;
      }
      if (cycle_ < kQuietCycles) return false;
      touch_start_.cycles = cycle_;
      touch_start_.questions = calls.touch_questions - questions_at_;
      results_.push_back(judge_touch_start(touch_start_));
      begin(Step::restart);
      return run_step(scratch);
    case Step::restart:
      if (cycle_ == 0 && !restart(scratch)) {
        end(scratch);
        step_ = Step::done;
        for (const char* name : {kPlaybackProbe, kReadEndProbe}) {
          results_.push_back(
              could_not_run(name, "REAPER did not play the check's tab again after its stop"));
        }
        return true;
      }
      if (cycle_ < kQuietCycles) return false;
      seen_.restart_cycles = cycle_;
      seen_.restart_questions = calls.touch_questions - questions_at_;
      begin(Step::setter_move);
      return run_step(scratch);
    case Step::setter_move:
      // The extension's own mixer-setter edit, without the console's gesture around it: what
      // the host does after the mixer setters alone.
      if (cycle_ < kMoveCycles) {
        setter_last_ = kSetterValues[index];
        move_volume(host_, scratch.probe(), EditPath::ui, setter_last_, surface_.instance());
        return false;
      }
      if (cycle_ < kMoveCycles + kHoldCycles) return false;
      seen_.setter_cycles = cycle_;
      seen_.setter_questions = calls.touch_questions - questions_at_;
      seen_.setter_last_touched = calls.last_touched - last_touched_at_;
      seen_.setter_named_its_track = calls.last_touched_track == scratch.probe();
      finish_volume(host_, scratch.project(), scratch.probe(), EditPath::ui, setter_last_,
                    surface_.instance());
      begin(Step::console_move);
      return run_step(scratch);
    case Step::console_move:
      // The console's move through the poller, as a connected console's values arrive, held
      // open while the poller ticks on.
      if (cycle_ < kMoveCycles) scratch.queue("gain", kConsoleValues[index]);
      scratch.tick(Clock::now());
      if (cycle_ < kMoveCycles + kHoldCycles) return false;
      seen_.console_cycles = cycle_;
      seen_.console_questions = calls.touch_questions - questions_at_;
      seen_.console_touched = calls.touched_answers - touched_at_;
      scratch.end_moves();
      results_.push_back(judge(seen_));
      begin(Step::read_end);
      return run_step(scratch);
    case Step::read_end:
      if (!read_end_step(scratch)) return false;
      end(scratch);
      step_ = Step::done;
      results_.push_back(judge_read_end(read_end_));
      return true;
    case Step::done:
      break;
  }
  return true;
}

// One cycle of the Read-mode probe; true once it is over. The track goes to Read mode, where
// the envelope the Touch moves wrote takes over; then a move through the mixer setters ended by
// the host's end call alone, then the console's own move and its end as the extension makes it.
bool PlaybackStage::read_end_step(ScratchProject& scratch) {
  MediaTrack* const track = scratch.probe();
  constexpr int kEngaged = 3;  // cycles for the envelope to take over
  constexpr int kConsoleFrom = kEngaged + 2;
  if (cycle_ == 0) {
    set_mode(scratch, kAutomationRead);
    scratch.mark();
  } else if (cycle_ == kEngaged) {
    read_end_.trim_before = scratch.info("D_VOL");
    double volume = 0.0;
    double pan = 0.0;
    if (host_.GetTrackUIVolPan != nullptr && host_.GetTrackUIVolPan(track, &volume, &pan)) {
      read_end_.shown = volume;
    }
    move_volume(host_, track, EditPath::ui, kSetterValues[0], surface_.instance());
  } else if (cycle_ == kEngaged + 1) {
    // The host's end call alone, with the value the mixer shows, as a move's end gives it; the
    // trim is put back after it, so that the console's move starts from the same one.
    double volume = read_end_.trim_before;
    double pan = 0.0;
    if (host_.GetTrackUIVolPan != nullptr) host_.GetTrackUIVolPan(track, &volume, &pan);
    host_.SetTrackUIVolume(track, volume, false, true, 0);
    read_end_.trim_after_host_end = scratch.info("D_VOL");
    restore_stored(host_, track, "D_VOL", read_end_.trim_before);
    read_end_.trim_before_console = scratch.info("D_VOL");
  } else if (cycle_ >= kConsoleFrom && cycle_ < kConsoleFrom + kMoveCycles) {
    scratch.queue("gain", kConsoleValues[static_cast<std::size_t>(cycle_ - kConsoleFrom)]);
    scratch.tick(Clock::now());
  } else if (cycle_ == kConsoleFrom + kMoveCycles) {
    scratch.end_moves();
    read_end_.trim_after_console = scratch.info("D_VOL");
    return true;
  }
  return false;
}

void PlaybackStage::end(ScratchProject& scratch) {
  if (!playing_) return;
  playing_ = false;
  poller_.end_gestures();
  if (!scratch.open() || !scratch.current()) return;
  if (scratch.play_state() != 0) host_.Main_OnCommand(kCommandStop, 0);
  if (scratch.has_probe()) set_mode(scratch, original_mode_);
}

}  // namespace tallywick::check
