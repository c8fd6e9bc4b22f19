#include "protocol/vu_update_message.h"

#include <cstdint>
#include <utility>

#include "json/json_value.h"
#include "protocol/envelope.h"

namespace tallywick {

std::string make_vu_update(const VuState& state, std::string_view session_id) {
  JsonValue payload = JsonValue::make_object();
  payload.set("session_id", JsonValue(std::string(session_id)));
  payload.set("revision", JsonValue(state.revision));
  // The console reads the index as unsigned: no selected track is 4294967295.
  payload.set("selected_track_index",
              JsonValue(static_cast<std::uint32_t>(state.selected_track_index)));
  payload.set("preamp_mask", JsonValue(state.preamp_mask));
  payload.set("dynamics_mask", JsonValue(state.dynamics_mask));
  payload.set("reduction_known", JsonValue(state.reduction_known));
  JsonValue channels = JsonValue::make_array();
  for (const VuChannelState& channel : state.channels) {
    JsonValue value = JsonValue::make_object();
    value.set("track_index", JsonValue(channel.track_index));
    value.set("mask", JsonValue(channel.mask));
    channels.push_back(std::move(value));
  }
  payload.set("channels", std::move(channels));
  payload.set("master", JsonValue(state.master));
  payload.set("master_mask", JsonValue(state.master_mask));
  payload.set("master_left_mask", JsonValue(state.master_left_mask));
  payload.set("master_right_mask", JsonValue(state.master_right_mask));
  payload.set("master_solo_mask", JsonValue(state.master_solo_mask));
  return dump_message("vu_update", state.revision, std::move(payload));
}

}  // namespace tallywick
