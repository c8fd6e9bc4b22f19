/*
 * Measures how the host takes console edits in the scratch tab and judges each finding. Most
 * probes set a mark in the undo history, make an edit through the poller or by a direct host call,
 * then undo back to the mark, which yields the points made in between. One fader move and one pan
 * move are recorded first, and the first three probes only judge those records. The last three
 * share one inserted EQ. A probe that cannot get its measurement says why instead of giving a
 * verdict.
 */
#include "check/edit_probes.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mixer/fx_plugin_name.h"
#include "mixer/host_edits.h"

namespace tallywick::check {
namespace {

// Console values a little apart, as a hand moves a fader.
constexpr std::chrono::milliseconds kValueSpacing{40};
// Does not contain "ReaEQ", so the probe can tell the given name from the plugin's own.
constexpr const char* kRenamedEq = "TALLYWICK check EQ";

// The raw path leaves the switch and shares the final return, which also answers for a value
// outside the enum.
const char* path_text(EditPath path) {
  switch (path) {
    case EditPath::ui:
      return "mixer setters";
    case EditPath::surface:
      return "surface setters";
    case EditPath::raw:
      break;
  }
  return "stored values";
}

// What one console move showed: through the poller, values then its end.
struct MoveSeen {
  // True when the track's value measurably changed, not merely when values were queued.
  bool opened = false;
  std::optional<std::vector<std::string>> points;  // empty: could not count
  double before = 0.0;
  double moved = 0.0;
  double restored = 0.0;
  std::optional<bool> touched_during;  // empty: the host cannot be asked
  // Stays false when the host cannot be asked; `touched_during` is empty then and must be tested
  // first.
  bool touched_after = false;
  std::uint64_t touch_questions = 0;  // the hidden surface, while the host was asked
  std::uint64_t heard = 0;            // SetSurfaceVolume/Pan on the hidden surface during the move
};

// Records one fader or pan move without judging it. Without a mark the record keeps its defaults,
// so `points` is empty and `opened` is false, and no probe takes it for a finished move.
MoveSeen console_move(const ReaperApi& host, ScratchProject& scratch, bool pan,
                      const std::vector<std::int32_t>& values) {
  MoveSeen seen;
  const char* const control = pan ? "pan" : "gain";
  const char* const key = pan ? "D_PAN" : "D_VOL";
  const std::optional<std::string> mark = scratch.mark();
  if (!mark) return seen;
  seen.before = scratch.info(key);
  const std::uint64_t heard_before = pan ? scratch.calls().pan : scratch.calls().volume;
  // The poller is given made-up times 40 ms apart, so three values arrive at 0, 40 and 80 ms
  // without the check waiting between them.
  Clock::time_point at = Clock::now();
  for (const std::int32_t value : values) {
    scratch.queue(control, value);
    scratch.tick(at);
    at += kValueSpacing;
  }
  // The counters run on, so only differences mean anything. This one is taken before the move is
  // ended, so calls caused by the end are not counted.
  seen.heard = (pan ? scratch.calls().pan : scratch.calls().volume) - heard_before;
  seen.moved = scratch.info(key);
  const int is_pan = pan ? 1 : 0;
  if (host.CSurf_GetTouchState != nullptr) {
    // Counted closely around the one call below, so that only questions the host passed on while
    // answering it are included.
    const std::uint64_t questions = scratch.calls().touch_questions;
    seen.touched_during = host.CSurf_GetTouchState(scratch.probe(), is_pan);
    seen.touch_questions = scratch.calls().touch_questions - questions;
  }
  seen.opened = !near(seen.moved, seen.before);
  // The move's end, as when the console leaves or a transport action needs it finished.
  scratch.end_moves();
  // Asked after the end but before the undo, so the answer reflects the end of the move alone.
  if (host.CSurf_GetTouchState != nullptr) {
    seen.touched_after = host.CSurf_GetTouchState(scratch.probe(), is_pan);
  }
  // Starts as the moved value: if the callback does not run, the record shows a fader that was not
  // restored. The callback reads the track as part of the undo, not after it.
  seen.restored = seen.moved;
  seen.points = scratch.undo_to(*mark, [&] { seen.restored = scratch.info(key); });
  return seen;
}

// Expected needs both exactly one point and the fader back at its old value. With one point but a
// fader not restored, no explanation is added; the decibel values in the detail show it.
ProbeResult move_probe(const MoveSeen& seen) {
  const char* const name = "console move";
  if (!seen.points) {
    return could_not_run(name,
                         "the undo points it made could not be counted (the host made no "
                         "point for the check's own mark, or undo did not reach it)");
  }
  if (!seen.opened) return could_not_run(name, "the console's values did not reach the track");
  const std::size_t points = seen.points->size();
  const bool restored = near(seen.restored, seen.before);
  std::string detail = "expected one undo point that undo takes back; seen " +
                       points_text(*seen.points) + ", undo took the fader from " +
                       decibels(seen.moved) + " to " + decibels(seen.restored) +
                       " (before the move " + decibels(seen.before) + ")";
  if (points == 0) {
    detail +=
        ": the move has no point of its own, so an undo takes it away together with the "
        "user's previous action";
  } else if (points > 1) {
    detail += ": one move fills the undo history with several points";
  }
  return judged(name, points == 1 && restored, detail);
}

ProbeResult touch_probe(const MoveSeen& seen) {
  const char* const name = "touch during a move";
  if (!seen.touched_during) return could_not_run(name, "REAPER lacks CSurf_GetTouchState");
  if (!seen.opened) return could_not_run(name, "the console's values did not reach the track");
  // A touched answer without a question to the extension's surface is not enough: it would not
  // have come from the console's hold. A hold that outlasts the move's end fails as well.
  const bool expected = *seen.touched_during && seen.touch_questions > 0 && !seen.touched_after;
  std::string detail = std::string(
                           "expected touched while the move is open and released after "
                           "its end; seen ") +
                       (*seen.touched_during ? "touched" : "not touched") + " during (" +
                       std::to_string(seen.touch_questions) +
                       " question(s) to the extension's surface), " +
                       (seen.touched_after ? "still touched" : "released") + " after";
  if (!expected) {
    detail += ": Touch automation would not hold while the console holds a fader";
  }
  return judged(name, expected, detail);
}

ProbeResult setters_tell_probe(const ReaperApi& host, const MoveSeen& volume, const MoveSeen& pan) {
  const char* const name = "mixer setters tell the surfaces";
  if (host.SetTrackUIVolume == nullptr || host.SetTrackUIPan == nullptr) {
    return could_not_run(name,
                         "REAPER lacks SetTrackUIVolume or SetTrackUIPan (the console's "
                         "moves take an older path)");
  }
  if (!volume.opened || !pan.opened) {
    return could_not_run(name, "the console's values did not reach the track");
  }
  // The extension leaves its own surface out when it tells the others, so a call counted here came
  // from the host. One is enough: 3 volume calls and 0 pan calls already differ.
  const bool told = volume.heard > 0 || pan.heard > 0;
  std::string detail =
      "expected no word to the surfaces during SetTrackUIVolume/SetTrackUIPan "
      "(the extension tells them itself); seen " +
      std::to_string(volume.heard) + " SetSurfaceVolume and " + std::to_string(pan.heard) +
      " SetSurfacePan on the extension's surface";
  if (told) detail += ": REAPER tells the surfaces itself, so the extension's word is a repeat";
  return judged(name, !told, detail);
}

// Uses two nested marks: the first before the mute, the second between the mute and its repeat, so
// that the points of each are counted apart.
ProbeResult switch_probe(ScratchProject& scratch) {
  const char* const name = "console switch";
  const std::optional<std::string> first = scratch.mark();
  if (!first) return could_not_run(name, "the host made no point for the check's own mark");
  const Clock::time_point start = Clock::now();
  scratch.queue("mute", 1);
  scratch.tick(start);
  if (scratch.info("B_MUTE") == 0.0) {
    return could_not_run(name, "the console's mute did not reach the track");
  }
  // The same switch again on the muted track: nothing changes.
  const std::optional<std::string> second = scratch.mark();
  if (!second) return could_not_run(name, "the host made no point for the check's own mark");
  scratch.queue("mute", 1);
  scratch.tick(start + kValueSpacing);
  const auto again = scratch.undo_to(*second);
  // The newer stretch has to be undone first, and the second mark with it; otherwise that mark
  // would be counted among the points back to the first one.
  if (!again || !scratch.undo_mark(*second)) {
    return could_not_run(name, "the undo points it made could not be counted");
  }
  // Starts as muted, so a callback that does not run cannot pass for a successful undo.
  double restored = 1.0;
  const auto switched = scratch.undo_to(*first, [&] { restored = scratch.info("B_MUTE"); });
  if (!switched) return could_not_run(name, "the undo points it made could not be counted");

  // For example, one point, mute back at 0 and no point for the repeat is as expected; a single
  // point for the repeat makes it differ.
  const bool expected = switched->size() == 1 && restored == 0.0 && again->empty();
  std::string detail =
      "expected one undo point for a mute that undo takes back, none for the "
      "same mute again; seen " +
      points_text(*switched) + " (undo left mute " + (restored == 0.0 ? "off" : "on") + "), then " +
      points_text(*again);
  if (!again->empty()) detail += ": a console that repeats a switch fills the undo history";
  if (restored != 0.0) detail += ": undo did not take the switch back";
  return judged(name, expected, detail);
}

// Points the host makes by itself, without the extension's own: at the end of an FX parameter
// edit and for an automation mode.
ProbeResult host_points_probe(const ReaperApi& host, ScratchProject& scratch, int fx) {
  const char* const name = "host's own points";
  if (host.TrackFX_EndParamEdit == nullptr || host.SetTrackAutomationMode == nullptr) {
    return could_not_run(name, "REAPER lacks TrackFX_EndParamEdit or SetTrackAutomationMode");
  }
  if (fx < 0) return could_not_run(name, "REAPER could not insert ReaEQ");
  const std::optional<std::string> first = scratch.mark();
  if (!first) return could_not_run(name, "the host made no point for the check's own mark");
  const double value = host.TrackFX_GetParamNormalized(scratch.probe(), fx, 0);
  // The new value is at least 0.25 away from the old one, so the edit is a real change: 0.5 goes
  // to 0.25, 0.4 goes to 0.75.
  host.TrackFX_SetParamNormalized(scratch.probe(), fx, 0, value < 0.5 ? 0.75 : 0.25);
  host.TrackFX_EndParamEdit(scratch.probe(), fx, 0);
  const auto fx_points = scratch.undo_to(*first);

  // A fresh mark keeps the automation mode's points apart from those of the FX edit.
  const std::optional<std::string> second = scratch.mark();
  if (!second || !fx_points) {
    return could_not_run(name, "the undo points it made could not be counted");
  }
  const int mode = static_cast<int>(scratch.info("I_AUTOMODE"));
  // Touch is switched to read and every other mode to touch, so the call always changes the mode.
  host.SetTrackAutomationMode(scratch.probe(),
                              mode == kAutomationTouch ? kAutomationRead : kAutomationTouch);
  const auto mode_points = scratch.undo_to(*second);
  // Set back by hand, because in the expected case the host made no point that an undo could take
  // back. It comes before the test below so that a failed count leaves the mode restored too.
  host.SetTrackAutomationMode(scratch.probe(), mode);
  if (!mode_points) return could_not_run(name, "the undo points it made could not be counted");

  const bool expected = fx_points->empty() && mode_points->empty();
  std::string detail =
      "expected none (the extension makes each edit's point itself, after the host's call); "
      "seen " +
      points_text(*fx_points) + " after TrackFX_EndParamEdit, " + points_text(*mode_points) +
      " after SetTrackAutomationMode";
  if (!expected) detail += ": harmless, the extension's own point then finds nothing left to hold";
  return judged(name, expected, detail);
}

// A console's FX parameter move ended as the extension ends it: TrackFX_EndParamEdit, then its
// own point for that one FX chain (`trackparm` the track's index). Undo must take the edit back;
// if a one-chain point does not, the extension must name no track (-1).
ProbeResult fx_move_probe(const ReaperApi& host, ScratchProject& scratch, int fx) {
  const char* const name = "console FX move";
  if (fx < 0) return could_not_run(name, "REAPER could not insert ReaEQ");
  if (host.TrackFX_EndParamEdit == nullptr) {
    return could_not_run(name, "REAPER lacks TrackFX_EndParamEdit");
  }
  const std::optional<std::string> mark = scratch.mark();
  if (!mark) return could_not_run(name, "the host made no point for the check's own mark");
  constexpr int kParam = 0;  // the first band's frequency
  const auto value = [&] { return host.TrackFX_GetParamNormalized(scratch.probe(), fx, kParam); };
  const double before = value();
  // A parameter in the lower half gets 700, 720, 740 and one in the upper half 200, 220, 240, to
  // move it well away from where it was.
  const std::int32_t start = before < 0.5 ? 700 : 200;
  Clock::time_point at = Clock::now();
  for (const std::int32_t step : {0, 20, 40}) {
    scratch.queue_fx_param(fx, kParam, start + step);
    scratch.tick(at);
    at += kValueSpacing;
  }
  const double moved = value();
  // Without a visible change, an undo that restores nothing would look like a success.
  if (near(moved, before)) return could_not_run(name, "the console's values did not reach the FX");
  scratch.end_moves();
  double restored = moved;
  const auto points = scratch.undo_to(*mark, [&] { restored = value(); });
  if (!points) return could_not_run(name, "the undo points it made could not be counted");
  // Allows for rounding only: 0.25 against 0.2500005 counts as undone, 0.25 against 0.250002 does
  // not.
  const bool undone = std::fabs(restored - before) < 1e-6;
  // Cuts rather than rounds: 0.4375 becomes "0.437500" and is shown as "0.437".
  const auto normalized = [](double n) { return std::to_string(n).substr(0, 5); };
  std::string detail =
      "expected one undo point (TrackFX_EndParamEdit, then the extension's point for the track's "
      "FX chain) that undo takes back; seen " +
      points_text(*points) + ", undo took the parameter from " + normalized(moved) + " to " +
      normalized(restored) + " (before the move " + normalized(before) + ")";
  // An edit that was not restored is explained first, whatever the number of points; the count is
  // mentioned only when the undo worked.
  if (!undone) {
    detail +=
        ": a point for one FX chain does not restore the edit here; the extension's FX "
        "points must name no track (-1)";
  } else if (points->size() != 1) {
    detail += ": one move does not make exactly one point";
  }
  return judged(name, undone && points->size() == 1, detail);
}

// Renames the shared EQ and does not name it back, so it belongs after the other probes that use
// it.
ProbeResult renamed_eq_probe(const ReaperApi& host, ScratchProject& scratch, int fx) {
  const char* const name = "renamed EQ";
  if (fx < 0) return could_not_run(name, "REAPER could not insert ReaEQ");
  if (host.TrackFX_GetNamedConfigParm == nullptr) {
    return could_not_run(name, "REAPER lacks TrackFX_GetNamedConfigParm");
  }
  if (!host.TrackFX_SetNamedConfigParm(scratch.probe(), fx, "renamed_name", kRenamedEq)) {
    return could_not_run(name, "REAPER did not rename the EQ (\"renamed_name\")");
  }
  const std::string plugin = fx_plugin_name(host, scratch.probe(), fx);
  // The buffer is zeroed and the host is told one byte less than its size, so the text stays
  // terminated.
  char listed[256] = {};
  const bool has_listed = host.TrackFX_GetFXName(scratch.probe(), fx, listed, sizeof listed - 1);
  const std::string listed_name = has_listed ? std::string(listed) : std::string();
  const bool recognised = is_reaeq_name(plugin);
  // Both names matter: the plugin's own must still identify ReaEQ, and the listed one must be the
  // new name. A failed listing gives an empty string, which does not match.
  const bool expected = recognised && listed_name == kRenamedEq;
  std::string detail = std::string("expected \"fx_name\" to name ReaEQ and the list to show ") +
                       quoted(kRenamedEq) + "; seen \"fx_name\" " + quoted(plugin) + ", listed " +
                       quoted(listed_name);
  if (!recognised) detail += ": the console would not find a renamed EQ's bands";
  return judged(name, expected, detail);
}

}  // namespace

// Only reads the host table, so it needs no scratch tab and is not among the probes that
// `run_probes` adds.
ProbeResult edit_path_probe(const ReaperApi& host) {
  const char* const name = "edit path";
  const EditPath volume = volume_edit_path(host);
  const EditPath pan = pan_edit_path(host);
  const std::vector<std::string> missing = host.missing_optional();
  std::string detail = std::string(
                           "expected the mixer setters and no optional function "
                           "missing; seen fader ") +
                       path_text(volume) + ", pan " + path_text(pan) + ", missing: ";
  if (missing.empty()) {
    detail += "none";
  } else {
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) detail += ", ";
      detail += missing[i];
    }
  }
  // One missing optional function makes this differ, even when fader and pan both use the mixer
  // setters.
  return judged(name, volume == EditPath::ui && pan == EditPath::ui && missing.empty(), detail);
}

void run_probes(const ReaperApi& host, ScratchProject& scratch, EditCheckReport& report) {
  // The poller's first tick in the scratch tab: it follows the project switch there.
  scratch.tick(Clock::now());
  // Both moves are made before anything is judged, because the setters probe needs the two records
  // together.
  const MoveSeen volume = console_move(host, scratch, false, {200, 210, 220});
  const MoveSeen pan = console_move(host, scratch, true, {-50, -40, -30});
  report.probes.push_back(move_probe(volume));
  report.probes.push_back(touch_probe(volume));
  report.probes.push_back(setters_tell_probe(host, volume, pan));
  report.probes.push_back(switch_probe(scratch));
  // The -1 asks for a new instance every time. Inserting it here, before the marks of the probes
  // below, keeps their undos from taking the EQ away; a negative index makes each of them report
  // that it could not run.
  const int fx = host.TrackFX_AddByName(scratch.probe(), "ReaEQ", false, -1);
  report.probes.push_back(host_points_probe(host, scratch, fx));
  report.probes.push_back(fx_move_probe(host, scratch, fx));
  report.probes.push_back(renamed_eq_probe(host, scratch, fx));
}

}  // namespace tallywick::check
