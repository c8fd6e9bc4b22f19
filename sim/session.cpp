/*
 * Keeps the simulated session's tracks: creates, orders, finds and removes them, and checks
 * pointers that come back as handles. A track enters a process-wide set on construction and leaves
 * it on destruction, and from_handle consults that set before it casts. A project owns its tracks
 * through unique_ptr, so they keep their addresses while the list is reordered. Sends hold plain
 * pointers to tracks and must be dropped before their destination goes. Inserting, removing and
 * moving all end with renumber, which keeps each index equal to the list position.
 */
#include "sim/session.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace tallywick::sim {
namespace {

// The set is built on first use, so it exists before the first Track registers, even one made
// during static initialization.
std::unordered_set<const void*>& live_tracks() {
  static std::unordered_set<const void*> tracks;
  return tracks;
}

int clamp_channel(int value) { return std::clamp(value, 0, 255); }

}  // namespace

// Tracks and FX slots both draw from this counter through their member initializers.
Guid new_fx_guid() {
  // A counter in the first field, a fixed tail: unique for the process, and plainly the
  // simulator's own.
  static unsigned int next = 0;
  return Guid{++next, 0x5714, 0x4658, {0x54, 0x57, 0x46, 0x58, 0x47, 0x55, 0x49, 0x44}};
}

int native_color(int red, int green, int blue) {
  // Clamping keeps a component inside its own byte: 300 becomes 255 instead of spilling into the
  // next one. (255, 128, 0) gives 0xFF8000.
  return (clamp_channel(red) << 16) | (clamp_channel(green) << 8) | clamp_channel(blue);
}

Track::Track() { live_tracks().insert(this); }

Track::~Track() { live_tracks().erase(this); }

bool Track::is_live(const void* track) {
  return track != nullptr && live_tracks().count(track) != 0;
}

Track* Track::from_handle(MediaTrack* handle) {
  return is_live(handle) ? reinterpret_cast<Track*>(handle) : nullptr;
}

std::string Track::display_name() const {
  if (!name.empty()) {
    return name;
  }
  if (is_master) {
    return "MASTER";
  }
  return "Track " + std::to_string(index + 1);
}

double* Track::info_field(std::string_view key) {
  if (key == "D_VOL") return &volume;
  if (key == "D_PAN") return &pan;
  if (key == "B_MUTE") return &mute;
  if (key == "I_SOLO") return &solo;
  if (key == "I_SELECTED") return &selected;
  if (key == "B_SHOWINMIXER") return &show_in_mixer;
  if (key == "I_AUTOMODE") return &automation_mode;
  if (key == "B_PHASE") return &phase;
  if (key == "I_RECARM") return &record_arm;
  if (key == "B_MAINSEND") return &main_send;
  if (key == "I_FXEN") return &fx_enabled;
  return nullptr;
}

void Track::set_custom_color(int red, int green, int blue) {
  // The flag tells a custom black, whose colour bits are all 0, from no custom colour.
  color = native_color(red, green, blue) | kCustomColorFlag;
}

Project::Project()
    : info{{"PROJECT_SRATE", 44100.0}, {"PROJECT_SRATE_USE", 0.0}},
      master_(std::make_unique<Track>()) {
  master_->project = this;
  master_->is_master = true;
}

Track* Project::track(int index) {
  if (index < 0 || index >= track_count()) {
    return nullptr;
  }
  return tracks_[static_cast<std::size_t>(index)].get();
}

const Track* Project::track(int index) const { return const_cast<Project*>(this)->track(index); }

Track* Project::find_track(std::string_view name) {
  for (auto& track : tracks_) {
    if (track->name == name) {
      return track.get();
    }
  }
  return nullptr;
}

Track& Project::add_track(std::string name) { return insert_track(track_count(), std::move(name)); }

Track& Project::insert_track(int position, std::string name) {
  position = std::clamp(position, 0, track_count());
  auto track = std::make_unique<Track>();
  track->project = this;
  track->name = std::move(name);
  // Taken before the unique_ptr is moved away. The reference outlives later growth of the list,
  // since only the owning pointers move.
  Track& added = *track;
  tracks_.insert(tracks_.begin() + position, std::move(track));
  renumber(position);
  return added;
}

bool Project::remove_track(int index) {
  Track* doomed = track(index);
  if (doomed == nullptr) {
    return false;
  }
  auto drop_sends_to_doomed = [doomed](Track& source) {
    std::erase_if(source.sends, [doomed](const Send& send) { return send.destination == doomed; });
  };
  // The master is not in tracks_, so its sends are handled apart. All of this runs before the
  // erase, which destroys the track and would leave these pointers dangling.
  drop_sends_to_doomed(*master_);
  for (TrackGroup& group : groups) group.forget(doomed);
  for (auto& other : tracks_) {
    drop_sends_to_doomed(*other);
  }
  tracks_.erase(tracks_.begin() + index);
  renumber(index);
  return true;
}

bool Project::move_track(int from, int to) {
  if (track(from) == nullptr || track(to) == nullptr) {
    return false;
  }
  const auto first = tracks_.begin();
  // Rotating shifts the tracks in between by one: in A B C D, moving 0 to 2 gives B C A D, and
  // moving 3 to 1 gives A D B C.
  if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else {
    std::rotate(first + to, first + from, first + from + 1);
  }
  renumber(std::min(from, to));
  return true;
}

std::vector<Project::Receive> Project::receives_of(const Track& target) {
  std::vector<Receive> receives;
  for (auto& source : tracks_) {
    for (auto& send : source->sends) {
      if (send.destination == &target) {
        // Points into the source's own send list, so adding or removing sends there can invalidate
        // the result.
        receives.push_back(Receive{source.get(), &send});
      }
    }
  }
  return receives;
}

void Project::renumber(int from) {
  for (int i = std::max(from, 0); i < track_count(); ++i) {
    tracks_[static_cast<std::size_t>(i)]->index = i;
  }
}

}  // namespace tallywick::sim
