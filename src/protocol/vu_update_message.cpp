/*
 * Streams one meter state into the caller's string as an enveloped JSON message. begin_message and
 * end_message bracket the members and must stay paired on the same writer. The form that returns a
 * string calls the one that appends, so both give the same text.
 */
#include "protocol/vu_update_message.h"

#include <cstdint>

#include "json/json_writer.h"
#include "protocol/envelope.h"

namespace tallywick {

void write_vu_update(std::string& out, const VuState& state, std::string_view session_id) {
  JsonStreamWriter writer(out);
  begin_message(writer, "vu_update", state.revision);
  writer.string_member("session_id", session_id);
  // The same number as the envelope's "seq", repeated as a member of its own.
  writer.uint_member("revision", state.revision);
  // The console reads the index as unsigned: no selected track is 4294967295.
  writer.uint_member("selected_track_index",
                     static_cast<std::uint32_t>(state.selected_track_index));
  writer.uint_member("preamp_mask", state.preamp_mask);
  writer.uint_member("dynamics_mask", state.dynamics_mask);
  writer.bool_member("reduction_known", state.reduction_known);
  writer.key("channels");
  // With no channels the loop writes nothing and the key still gets an empty array, so its absence
  // never has to be handled by the console.
  writer.begin_array();
  for (const VuChannelState& channel : state.channels) {
    writer.begin_object();
    writer.int_member("track_index", channel.track_index);
    writer.uint_member("mask", channel.mask);
    writer.end_object();
  }
  writer.end_array();
  writer.bool_member("master", state.master);
  writer.uint_member("master_mask", state.master_mask);
  writer.uint_member("master_left_mask", state.master_left_mask);
  writer.uint_member("master_right_mask", state.master_right_mask);
  writer.uint_member("master_solo_mask", state.master_solo_mask);
  end_message(writer);
}

std::string make_vu_update(const VuState& state, std::string_view session_id) {
  std::string text;
  write_vu_update(text, state, session_id);
  return text;
}

}  // namespace tallywick
