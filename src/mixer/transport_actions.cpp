// Transport actions: queued by connection threads, run as host commands by the next tick. The
// console sees their effect in the play state of the following snapshot.

#include "mixer/transport_actions.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "mixer/track_poller.h"

namespace tallywick {
namespace {

struct TransportAction {
  std::string_view name;
  std::int32_t command;
};

constexpr std::array<TransportAction, 5> kTransportActions{{
    {"previous_marker", 40172},
    {"next_marker", 40173},
    {"undo", 40029},
    {"play_pause", 40044},
    {"stop", 1016},
}};

}  // namespace

std::int32_t transport_action_command(std::string_view name) {
  for (const TransportAction& action : kTransportActions) {
    if (action.name == name) return action.command;
  }
  return 0;
}

bool TrackPoller::queue_transport_action(std::string_view action) {
  if (transport_action_command(action) == 0) return false;
  std::lock_guard lock(mutex);
  // No merging: two presses of play/pause toggle twice.
  pending_transport_actions.emplace_back(action);
  return true;
}

void TrackPoller::apply_pending_transport_actions(const ReaperApi& host) {
  std::vector<std::string> actions;
  {
    std::lock_guard lock(mutex);
    actions.swap(pending_transport_actions);
  }
  // An action sees the console's moves as finished edits: "undo" undoes the last one whole.
  if (!actions.empty()) gestures.end_all(host);
  for (const std::string& action : actions) {
    host.Main_OnCommand(transport_action_command(action), 0);
  }
}

}  // namespace tallywick
