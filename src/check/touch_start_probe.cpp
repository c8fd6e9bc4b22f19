/*
 * Compares two snapshots of the check's tab, one from before the extension's start of a touch and
 * one from after it. TouchStartState::of reads the host and the hidden surface's call counts;
 * judge_touch_start then works on the stored values alone. The verdict needs the host to ask about
 * touch and the volumes, newest undo point and dirty flag to show no change. The last touched
 * track is told in the detail but does not count towards the verdict.
 */
#include "check/touch_start_probe.h"

namespace tallywick::check {
namespace {

// Finds the label by comparing handles only; the track is not dereferenced. A null handle matches
// no entry, since `of` stores none.
std::string label_of(const TouchStartState& state, const MediaTrack* track) {
  for (const TouchStartState::Volume& volume : state.volumes) {
    if (volume.track == track) return volume.label;
  }
  return "a track outside the check's tab";
}

// The stored volumes the start left changed, "LABEL from X to Y" each; one entry when the tab's
// tracks themselves changed.
std::vector<std::string> changed_volumes(const TouchStartSeen& seen) {
  const std::vector<TouchStartState::Volume>& before = seen.before.volumes;
  const std::vector<TouchStartState::Volume>& after = seen.after.volumes;
  // Also guards the loop below, which indexes both lists with one index.
  if (before.size() != after.size()) return {"the tab's tracks changed under it"};
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The handle is compared as well as the value: two tracks that swapped places are both
    // reported even when their volumes are equal, as the entries at one index then belong to
    // different tracks.
    if (before[i].track == after[i].track && same_bits(before[i].value, after[i].value)) continue;
    changed.push_back(after[i].label + " from " + exact(before[i].value) + " to " +
                      exact(after[i].value));
  }
  return changed;
}

std::string volumes_text(const std::vector<std::string>& changed) {
  if (changed.empty()) return "every track's volume as it was, bit for bit";
  std::string text = "stored volume changed: ";
  for (std::size_t i = 0; i < changed.size(); ++i) text += (i == 0 ? "" : ", ") + changed[i];
  return text;
}

// Words the three cases: flag unknown, flag already set beforehand, and flag clear beforehand, the
// only one in which a change can be seen.
std::string dirty_text(const TouchStartSeen& seen) {
  // Both snapshots must hold the flag, as both are dereferenced below.
  if (!seen.before.dirty || !seen.after.dirty) {
    return "the dirty flag not told (REAPER lacks IsProjectDirty)";
  }
  if (*seen.before.dirty) {
    return "the dirty flag not told (the tab counted as changed before and could not be saved)";
  }
  std::string text =
      *seen.after.dirty ? "the tab counted as changed after it" : "the tab as clean as before";
  if (seen.saved_first) {
    text +=
        " (to tell, the tab was saved to a file of its own in the system's temporary folder "
        "first; deleted at the check's end)";
  }
  return text;
}

}  // namespace

// Called once before and once after the start. The entries must come in the same order each time,
// since changed_volumes pairs them by index.
TouchStartState TouchStartState::of(const ReaperApi& host, const ScratchProject& scratch) {
  TouchStartState state;
  ReaProject* const project = scratch.project();
  if (MediaTrack* const master = host.GetMasterTrack(project)) {
    state.volumes.push_back({master, "the master", host.GetMediaTrackInfo_Value(master, "D_VOL")});
  }
  for (int index = 0, count = host.CountTracks(project); index < count; ++index) {
    MediaTrack* const track = host.GetTrack(project, index);
    if (track == nullptr) continue;
    // Numbered from 1 by place in the tab: index 0 is "track 1". A skipped null track leaves a gap
    // and does not shift the later numbers.
    state.volumes.push_back({track, "track " + std::to_string(index + 1),
                             host.GetMediaTrackInfo_Value(track, "D_VOL")});
  }
  state.newest_point = scratch.newest();
  // Without the function the flag stays empty, which dirty_text reports as not told, rather than
  // reading as clean.
  if (host.IsProjectDirty != nullptr) state.dirty = host.IsProjectDirty(project) != 0;
  // A running total, so it means something only against the other snapshot's count: 4 before and 5
  // after is one call in between.
  state.last_touched_calls = scratch.calls().last_touched;
  state.last_touched = scratch.calls().last_touched_track;
  return state;
}

ProbeResult judge_touch_start(const TouchStartSeen& seen) {
  // Tested before anything else, so that a start that never ran is not judged as one that left
  // nothing behind.
  if (!seen.started) {
    return could_not_run(
        kTouchStartProbe,
        "the extension's start did not run: no track of the check's tab is in trim mode (new "
        "tracks may take another automation mode in REAPER's preferences), a global automation "
        "override is on, or REAPER lacks CSurf_OnVolumeChangeEx or CSurf_FlushUndo");
  }
  // A host already asking beforehand meets the expectation too, even with no questions counted
  // afterwards.
  const bool asked = seen.asked_before || seen.questions > 0;
  // Compares the optional descriptions; two empty ones count as equal, so a tab without undo
  // points passes.
  const bool no_point = seen.before.newest_point == seen.after.newest_point;
  // Told only from a clean tab: clean before and changed after.
  const bool dirty_kept = !(seen.before.dirty == false && seen.after.dirty == true);
  const std::vector<std::string> changed = changed_volumes(seen);
  // An unknown dirty flag, or one set beforehand, does not fail the probe: `dirty_kept` turns
  // false only on a seen change from clean to changed. One volume off by a single bit is enough to
  // fail it.
  const bool expected = asked && changed.empty() && no_point && dirty_kept;

  std::string detail =
      "expected REAPER to ask the surfaces about touch after the extension's start of a touch "
      "(a track in trim mode, the master first, moved a hundredth of a dB and back through "
      "CSurf_OnVolumeChangeEx, put back exactly, its held point committed) and nothing else "
      "left of it; seen ";
  detail += seen.asked_before ? "REAPER asking already before it"
                              : questions_text(seen.questions, seen.cycles) + " after it";
  detail += ", " + volumes_text(changed) + ", ";
  detail += no_point ? std::string("no undo point")
                     : "an undo point (" + quoted(seen.after.newest_point.value_or("")) + ")";
  detail += ", " + dirty_text(seen) + "; ";
  // An equal count means no call came between the snapshots, so `last_touched` is then an older
  // track and is not named.
  if (seen.after.last_touched_calls == seen.before.last_touched_calls) {
    detail += "REAPER named no last touched track to the surfaces";
  } else {
    // Looked up in the later snapshot, whose volumes and last touched track were read together.
    detail += "REAPER's last touched track became " +
              label_of(seen.after, seen.after.last_touched) +
              " (the extension cannot put it back: REAPER has no function for it)";
  }
  // Added only when no question came, to tell the reader what that means for automation; the other
  // failures are already spelled out above.
  if (!asked) {
    detail +=
        ". Touch automation then hears of a console's hold only where REAPER's own "
        "questions were started otherwise";
  }
  return judged(kTouchStartProbe, expected, detail);
}

}  // namespace tallywick::check
