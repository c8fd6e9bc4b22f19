/*
 * Saves the old value of a track setting in its project's undo history, together with one function
 * that puts it back and one that tells whether it still differs. Callers record first and write
 * afterwards; the other way round, the new value would be saved as the old one. Changes pass
 * through record(), which does nothing for a track without a project. Keys start with the object's
 * address, so the same setting on two tracks stays apart.
 */
#include "sim/track_undo.h"

#include <cstdint>
#include <utility>

#include "sim/session.h"

namespace tallywick::sim {
namespace {

struct KeyLabel {
  std::string_view key;
  std::string_view label;
};

// Also decides what can be undone through record_info_change(): a key missing here is ignored.
constexpr KeyLabel kLabels[] = {
    {"D_VOL", "volume"},         {"D_PAN", "pan"},
    {"B_MUTE", "mute"},          {"I_SOLO", "solo"},
    {"B_SHOWINMIXER", "shown"},  {"I_AUTOMODE", "automation mode"},
    {"B_PHASE", "polarity"},     {"I_RECARM", "record arm"},
    {"B_MAINSEND", "main send"}, {"I_FXEN", "FX switch"},
    {"I_CUSTOMCOLOR", "colour"},
};

void record(Track& track, std::string key, std::string label, std::function<void()> revert,
            int kind = kUndoTrackConfiguration, std::function<bool()> changed = {}) {
  if (track.project == nullptr) return;
  track.project->undo.record_change(std::move(key), track.display_name() + " " + label,
                                    std::move(revert), kind, std::move(changed));
}

}  // namespace

std::string object_key(const void* object) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(object));
}

std::string fx_param_undo_key(const FxPlugin& plugin, int param) {
  return "fx " + object_key(&plugin) + " param " + std::to_string(param);
}

void record_track_change(Track& track, std::string key, const std::string& what,
                         std::function<void()> revert, int kind, std::function<bool()> changed) {
  record(track, std::move(key), what, std::move(revert), kind, std::move(changed));
}

void record_info_change(Track& track, std::string_view key) {
  const KeyLabel* found = nullptr;
  for (const KeyLabel& entry : kLabels) {
    if (entry.key == key) found = &entry;
  }
  if (found == nullptr || track.project == nullptr) return;
  std::string undo_key = object_key(&track) + " " + std::string(key);
  // A change still open under this key keeps its saved value. If volume goes from 1.0 to 0.8 and
  // then 0.5 within it, the revert restores 1.0.
  if (track.project->undo.has_open_change(undo_key)) return;
  Track* owner = &track;
  // The colour is saved from its own member rather than looked up with info_field().
  if (key == "I_CUSTOMCOLOR") {
    record(
        track, std::move(undo_key), std::string(found->label),
        [owner, before = track.color] {
          // The functions hold a bare pointer and may run after the track is gone, so they check
          // that it is live before following it.
          if (Track::is_live(owner)) owner->color = before;
        },
        kUndoTrackConfiguration,
        [owner, before = track.color] { return Track::is_live(owner) && owner->color != before; });
    return;
  }
  const double* field = track.info_field(key);
  if (field == nullptr) return;
  record(
      track, std::move(undo_key), std::string(found->label),
      [owner, key = std::string(key), before = *field] {
        if (!Track::is_live(owner)) return;
        if (double* restored = owner->info_field(key)) *restored = before;
      },
      kUndoTrackConfiguration,
      [owner, key = std::string(key), before = *field] {
        if (!Track::is_live(owner)) return false;
        const double* now = owner->info_field(key);
        return now != nullptr && !(*now == before);
      });
}

void record_envelope_change(Track& track, AutomatedControl control) {
  if (track.project == nullptr) return;
  std::string undo_key = object_key(&track) + " envelope " + control_label(control);
  if (track.project->undo.has_open_change(undo_key)) return;
  Track* owner = &track;
  record(
      track, std::move(undo_key), control_label(control) + " envelope",
      [owner, control, before = automation_lane(track, control).envelope] {
        if (Track::is_live(owner)) automation_lane(*owner, control).envelope = before;
      },
      kUndoTrackEnvelopes,
      [owner, control, before = automation_lane(track, control).envelope] {
        return Track::is_live(owner) && !(automation_lane(*owner, control).envelope == before);
      });
}

}  // namespace tallywick::sim
