#pragma once

// The console's transport keys and the host commands that carry them out.

#include <cstdint>
#include <string_view>

namespace tallywick {

// The host's main-section command for a transport action name ("previous_marker",
// "next_marker", "undo", "play_pause", "stop"); 0 for any other name. Case-sensitive.
std::int32_t transport_action_command(std::string_view name);

}  // namespace tallywick
