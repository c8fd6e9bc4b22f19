// The running host's commands that change the current project's structure: the track list,
// a track's sends and its FX chain, announced to the surfaces as the host announces a user's
// edit of the same kind.
//
// None of them makes an undo point: the undo history can put values back, but not a track, a
// send or an FX that is gone, so a point here would claim an undo it cannot do. Undo after one
// of these edits undoes the newest point before it.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/console_text.h"
#include "sim/control_surfaces.h"
#include "sim/fx_container.h"
#include "sim/fx_plugin.h"
#include "sim/host_console.h"

namespace tallywick::sim {
namespace {

// A position the user typed, from 1, as a 0-based index below `end` (which is the count of
// things, or one more where the position may follow the last).
std::optional<int> parse_position(const std::string& text, int end) {
  const auto number = parse_int(text);
  if (!number || *number < 1 || *number > end) return std::nullopt;
  return *number - 1;
}

// "3" or "3.2" (item 2 of the container at 3) and so on deeper, as 0-based positions; the
// positions are not checked against a chain.
std::optional<std::vector<int>> parse_fx_path(const std::string& text) {
  std::vector<int> path;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const auto number = parse_int(std::string_view(text).substr(
        start, dot == std::string::npos ? std::string::npos : dot - start));
    if (!number || *number < 1) return std::nullopt;
    path.push_back(*number - 1);
    if (dot == std::string::npos) return path;
    start = dot + 1;
  }
}

// The chain that holds the FX at `path`: the track's, or that of the container the path
// leads through; null when a step names no container.
std::vector<FxSlot>* chain_holding(Track& track, const std::vector<int>& path) {
  std::vector<FxSlot>* chain = &track.fx;
  for (std::size_t level = 0; level + 1 < path.size(); ++level) {
    const auto position = static_cast<std::size_t>(path[level]);
    FxContainer* container = position < chain->size() ? as_container((*chain)[position]) : nullptr;
    if (container == nullptr) return nullptr;
    chain = &container->items();
  }
  return chain;
}

FxSlot* slot_at(Track& track, const std::vector<int>& path) {
  std::vector<FxSlot>* chain = chain_holding(track, path);
  const auto position = static_cast<std::size_t>(path.back());
  return chain != nullptr && position < chain->size() ? &(*chain)[position] : nullptr;
}

// The name the host lists for a slot: the user's name for the instance, else the plug-in's.
std::string listed_name(const FxSlot& slot) {
  if (!slot.renamed_name.empty()) return slot.renamed_name;
  return slot.plugin != nullptr ? slot.plugin->name() : std::string("(empty)");
}

std::string chain_text(const std::vector<FxSlot>& chain) {
  std::string text;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(i + 1) + " " + listed_name(chain[i]);
    if (const FxContainer* container = as_container(chain[i])) {
      text += " [" + chain_text(container->items()) + "]";
    }
  }
  return text;
}

constexpr const char* kTrackUsage =
    "usage: track insert POS [NAME] | track delete TRACK | track move TRACK POS "
    "(POS from 1)\n";
constexpr const char* kSendUsage = "usage: send add TRACK DEST | send remove TRACK N (N from 1)\n";
constexpr const char* kFxUsage =
    "usage: fx insert TRACK POS NAME | fx delete TRACK FX | fx move TRACK FX POS | "
    "fx into TRACK FX CONTAINER | fx out TRACK FX (from 1; C.I is item I of container C)\n";

}  // namespace

void HostConsole::print_track_order() {
  Project& project = host_.project();
  out_ << "tracks:";
  if (project.track_count() == 0) out_ << " none";
  for (int i = 0; i < project.track_count(); ++i) {
    out_ << (i == 0 ? " " : ", ") << i + 1 << " " << project.track(i)->display_name();
  }
  out_ << "\n";
}

void HostConsole::print_sends(const Track& track) {
  out_ << track.display_name() << " sends:";
  if (track.sends.empty()) out_ << " none";
  for (std::size_t i = 0; i < track.sends.size(); ++i) {
    const Track* destination = track.sends[i].destination;
    out_ << (i == 0 ? " " : ", ") << i + 1 << " "
         << (destination != nullptr ? destination->display_name() : "(nowhere)");
  }
  out_ << "\n";
}

void HostConsole::print_fx_order(const Track& track) {
  out_ << track.display_name() << " FX: " << (track.fx.empty() ? "none" : chain_text(track.fx))
       << "\n";
}

// Tracks added, removed or reordered: the host tells every surface SetTrackListChange.
void HostConsole::track_structure(const std::vector<std::string>& words) {
  Project& project = host_.project();
  const std::string action = words.size() >= 2 ? words[1] : std::string();
  if (action == "insert" && (words.size() == 3 || words.size() == 4)) {
    const auto position = parse_position(words[2], project.track_count() + 1);
    if (!position) {
      err_ << "no track position " << words[2] << " (1 to " << project.track_count() + 1 << ")\n";
      return;
    }
    project.insert_track(*position, words.size() == 4 ? words[3] : std::string());
  } else if ((action == "delete" && words.size() == 3) || (action == "move" && words.size() == 4)) {
    const Track* track = find_track(words[2]);
    if (track == nullptr || track->is_master) {
      err_ << "no track " << words[2] << " (the master stays)\n";
      return;
    }
    if (action == "delete") {
      project.remove_track(track->index);  // with the sends to it
    } else {
      const auto position = parse_position(words[3], project.track_count());
      if (!position) {
        err_ << "no track position " << words[3] << " (1 to " << project.track_count() << ")\n";
        return;
      }
      if (*position == track->index) {
        print_track_order();  // dropped where it was: nothing changed
        return;
      }
      project.move_track(track->index, *position);
    }
  } else {
    err_ << kTrackUsage;
    return;
  }
  host_.surfaces().track_list_changed();
  print_track_order();
}

// The host's list of what it announces names no routing change, and a send added or removed
// has not been seen to reach a surface: it announces nothing, so an extension has to find new
// and vanished sends by reading them.
void HostConsole::send_structure(const std::vector<std::string>& words) {
  const std::string action = words.size() >= 2 ? words[1] : std::string();
  if ((action != "add" && action != "remove") || words.size() != 4) {
    err_ << kSendUsage;
    return;
  }
  Track* track = find_track(words[2]);
  // The master feeds no track: its routing is hardware outputs only.
  if (track == nullptr || track->is_master) {
    err_ << "no track " << words[2] << " (the master has no sends)\n";
    return;
  }
  if (action == "add") {
    Track* destination = find_track(words[3]);
    // A track reaches the master through its main send, never through a send.
    if (destination == nullptr || destination->is_master || destination == track) {
      err_ << "no track " << words[3] << " to send to (another track, not the master)\n";
      return;
    }
    track->sends.push_back(Send{destination});
  } else {
    const auto index = parse_position(words[3], static_cast<int>(track->sends.size()));
    if (!index) {
      err_ << track->display_name() << " has no send " << words[3] << " (" << track->sends.size()
           << " sends)\n";
      return;
    }
    track->sends.erase(track->sends.begin() + *index);
  }
  print_sends(*track);
}

// FX added, deleted or reordered: the host tells every surface
// Extended(CSURF_EXT_SETFXCHANGE, track): the track only, nothing says which FX. A moved FX
// takes its slot along: its identity, switches and instance name.
void HostConsole::fx_structure(const std::vector<std::string>& words) {
  const std::string action = words[1];
  const bool shape_fits =
      ((action == "insert" || action == "move" || action == "into") && words.size() == 5) ||
      ((action == "delete" || action == "out") && words.size() == 4);
  if (!shape_fits) {
    err_ << kFxUsage;
    return;
  }
  Track* track = find_track(words[2]);
  if (track == nullptr) {
    err_ << "no track " << words[2] << "\n";
    return;
  }
  const auto path = parse_fx_path(words[3]);
  std::vector<FxSlot>* chain = path ? chain_holding(*track, *path) : nullptr;
  if (action == "insert") {
    // One past the chain's last FX is a place too.
    if (chain == nullptr || static_cast<std::size_t>(path->back()) > chain->size()) {
      err_ << track->display_name() << " has no FX position " << words[3] << "\n";
      return;
    }
    std::unique_ptr<FxPlugin> plugin = instantiate_fx(words[4]);
    if (plugin == nullptr) {
      err_ << "no installed plug-in matches " << words[4] << "\n";
      return;
    }
    chain->emplace(chain->begin() + path->back())->plugin = std::move(plugin);
  } else {
    if (chain == nullptr || static_cast<std::size_t>(path->back()) >= chain->size()) {
      err_ << track->display_name() << " has no FX " << words[3] << "\n";
      return;
    }
    const auto from = chain->begin() + path->back();
    if (action == "delete") {
      chain->erase(from);
    } else if (action == "move") {
      const auto to = parse_position(words[4], static_cast<int>(chain->size()));
      if (!to) {
        err_ << "no position " << words[4] << " in that chain (1 to " << chain->size() << ")\n";
        return;
      }
      if (*to == path->back()) {
        print_fx_order(*track);  // dropped where it was: nothing changed
        return;
      }
      FxSlot moving = std::move(*from);
      chain->erase(from);
      chain->insert(chain->begin() + *to, std::move(moving));
    } else if (action == "into") {
      const auto container_path = parse_fx_path(words[4]);
      FxSlot* holder = container_path ? slot_at(*track, *container_path) : nullptr;
      FxContainer* container = holder != nullptr ? as_container(*holder) : nullptr;
      // Not into itself, nor into a container inside it.
      const bool inside_itself = container_path && container_path->size() >= path->size() &&
                                 std::equal(path->begin(), path->end(), container_path->begin());
      if (container == nullptr || inside_itself) {
        err_ << track->display_name() << " has no container " << words[4] << " outside FX "
             << words[3] << "\n";
        return;
      }
      FxSlot moving = std::move(*from);
      chain->erase(from);
      container->items().push_back(std::move(moving));  // the container object stays put
    } else {  // out: after its container, in the chain that holds the container
      if (path->size() < 2) {
        err_ << "FX " << words[3] << " is in no container\n";
        return;
      }
      // The path led through this container, so the chain holding it is there.
      const std::vector<int> container_path(path->begin(), path->end() - 1);
      std::vector<FxSlot>* outer = chain_holding(*track, container_path);
      FxSlot moving = std::move(*from);
      chain->erase(from);
      outer->insert(outer->begin() + container_path.back() + 1, std::move(moving));
    }
  }
  host_.surfaces().extended(kSurfaceExtSetFxChange, track->handle(), nullptr, nullptr);
  print_fx_order(*track);
}

}  // namespace tallywick::sim
