/*
 * Finds the tracks that move together, and reads and edits group membership. TrackGroup::members()
 * maps a control to its member list, and the other functions go through it, so a control without a
 * list yields null there. following_tracks() merges group members and selected tracks into one
 * list without repeats. group_bits() and set_group_bits() translate between those lists and a mask
 * in which bit g stands for project.groups[g], so the order of the groups matters.
 */
#include "sim/track_groups.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "sim/session.h"

namespace tallywick::sim {
namespace {

bool contains(const std::vector<Track*>& tracks, const Track* track) {
  return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

void add_once(std::vector<Track*>& tracks, Track* track, const Track* leader) {
  // A track can share several groups with the leader and be selected as well. Listed twice, it
  // could have a relative change applied twice.
  if (track != leader && !contains(tracks, track)) tracks.push_back(track);
}

// Groups a 32-bit mask numbers.
constexpr std::size_t kMaskGroups = 32;

struct ControlName {
  GroupedControl control;
  const char* name;
};

// Each control here must have a list in TrackGroup::members(), since group_memberships()
// dereferences the result without a null test.
constexpr ControlName kGroupedControls[] = {
    {GroupedControl::volume, "volume"},
    {GroupedControl::pan, "pan"},
    {GroupedControl::mute, "mute"},
    {GroupedControl::solo, "solo"},
};

}  // namespace

const std::vector<Track*>* TrackGroup::members(GroupedControl control) const {
  switch (control) {
    case GroupedControl::volume:
      return &volume;
    case GroupedControl::pan:
      return &pan;
    case GroupedControl::mute:
      return &mute;
    case GroupedControl::solo:
      return &solo;
    default:
      return nullptr;
  }
}

std::vector<Track*>* TrackGroup::members(GroupedControl control) {
  // The lists belong to this non-const group, so taking off the const that std::as_const added is
  // well defined.
  return const_cast<std::vector<Track*>*>(std::as_const(*this).members(control));
}

void TrackGroup::forget(const Track* track) {
  for (std::vector<Track*>* list : {&volume, &pan, &mute, &solo}) {
    std::erase(*list, track);
  }
}

std::vector<Track*> following_tracks(Project& project, Track& track, GroupedControl control,
                                     bool groups, bool selection) {
  std::vector<Track*> followers;
  if (groups && project.grouping_enabled) {
    for (const TrackGroup& group : project.groups) {
      const std::vector<Track*>* members = group.members(control);
      // Record arm and polarity have no list, so they can follow by selection only.
      if (members == nullptr || !contains(*members, &track)) continue;
      for (Track* member : *members) add_once(followers, member, &track);
    }
  }
  if (selection && track.selected != 0.0) {
    auto gang = [&](Track& other) {
      if (other.selected != 0.0) add_once(followers, &other, &track);
    };
    // The master is ganged as well, so callers must expect it among the followers.
    gang(project.master());
    for (int i = 0; i < project.track_count(); ++i) gang(*project.track(i));
  }
  return followers;
}

unsigned int group_bits(const Project& project, const Track& track, GroupedControl control) {
  unsigned int bits = 0;
  // Groups from index 32 on are left out: the mask has no bit for them, and the shift would be
  // undefined.
  for (std::size_t g = 0; g < project.groups.size() && g < kMaskGroups; ++g) {
    const std::vector<Track*>* members = project.groups[g].members(control);
    if (members != nullptr && contains(*members, &track)) bits |= 1u << g;
  }
  return bits;
}

void set_group_bits(Project& project, Track& track, GroupedControl control, unsigned int mask,
                    unsigned int value) {
  for (std::size_t g = 0; g < kMaskGroups; ++g) {
    if ((mask & (1u << g)) == 0) continue;
    // A bit in `mask` adds missing groups even when its bit in `value` is clear: bit 3 with one
    // existing group makes four. Resizing can move the groups, so the member pointer is taken only
    // afterwards.
    if (g >= project.groups.size()) project.groups.resize(g + 1);
    std::vector<Track*>* members = project.groups[g].members(control);
    if (members == nullptr) continue;
    if ((value & (1u << g)) != 0) {
      if (!contains(*members, &track)) members->push_back(&track);
    } else {
      std::erase(*members, &track);
    }
  }
}

std::vector<std::string> group_memberships(const Project& project, const Track& track) {
  std::vector<std::string> memberships;
  for (const TrackGroup& group : project.groups) {
    std::string controls;
    for (const ControlName& entry : kGroupedControls) {
      if (contains(*group.members(entry.control), &track)) {
        controls += controls.empty() ? entry.name : std::string(", ") + entry.name;
      }
    }
    if (!controls.empty()) memberships.push_back(group.name + " (" + controls + ")");
  }
  return memberships;
}

}  // namespace tallywick::sim
