#pragma once

// Track groups and selection ganging: which other tracks follow when a control of one track is
// moved the way the host's user interface or a control surface moves it. Raw writes
// (SetMediaTrackInfo_Value) never reach them.
//
// A group lists its members per control; every member leads and follows. Selection ganging:
// when the moved track is selected, every other selected track follows too. Volume follows by
// the same ratio (the same change in dB), pan by the same amount (kept within -1 ... 1), the
// switches take the same state.

#include <string>
#include <vector>

namespace tallywick::sim {

class Project;
struct Track;

enum class GroupedControl { volume, pan, mute, solo, record_arm, polarity };

struct TrackGroup {
  std::string name;
  std::vector<Track*> volume;
  std::vector<Track*> pan;
  std::vector<Track*> mute;
  std::vector<Track*> solo;

  // The members for `control` (record arm and polarity have none).
  const std::vector<Track*>* members(GroupedControl control) const;
  std::vector<Track*>* members(GroupedControl control);
  // Drops `track` from every list.
  void forget(const Track* track);
};

// The tracks that follow a move of `control` on `track`, each once, `track` itself excluded:
// the members of its groups for the control (when `groups` and the project's grouping is
// enabled) and, when `track` is selected, the other selected tracks (when `selection`).
std::vector<Track*> following_tracks(Project& project, Track& track, GroupedControl control,
                                     bool groups, bool selection);

// The host numbers its groups 0...31 in a 32-bit mask per track and control, one mask for the
// tracks that lead and one for those that follow. Here every member leads and follows, so both
// masks are the same: bit g set when `track` is a member of the project's group g for `control`.
unsigned int group_bits(const Project& project, const Track& track, GroupedControl control);
// Makes `track` a member of each group g with bit g in `mask` when that bit is set in `value`,
// and takes it out when it is clear (a group that does not exist yet is added, unnamed).
void set_group_bits(Project& project, Track& track, GroupedControl control, unsigned int mask,
                    unsigned int value);

// The names of the groups `track` belongs to, with the controls, e.g. "Drums (volume, mute)".
std::vector<std::string> group_memberships(const Project& project, const Track& track);

}  // namespace tallywick::sim
