/*
 * Turns a JSON meter message into a plain struct in one pass, then answers per-track lookups from
 * that copy. Only the message type can reject the input; the masks are stored as raw bits,
 * undecoded.
 */
#include "vu_view.h"

#include <string_view>

#include "json_fields.h"

namespace tallywick {
namespace {

// Track indices travel as unsigned 32-bit numbers; the top half of the range is the negative
// indices (4294967295 is -1).
std::int32_t read_track_index(const JsonValue& object, std::string_view key) {
  // The conversion wraps modulo 2^32: 2147483647 stays as it is, while 2147483648 becomes
  // -2147483648.
  return static_cast<std::int32_t>(read_u32(object, key));
}

}  // namespace

std::optional<std::uint32_t> VuView::channel_mask(std::int32_t track_index) const {
  // Linear scan in message order, so the first entry wins if a track index is repeated.
  for (const VuChannelView& channel : channels) {
    if (channel.track_index == track_index) return channel.mask;
  }
  // Distinct from a returned 0, which means the track is listed with no bits lit.
  return std::nullopt;
}

std::optional<VuView> read_vu_update(const JsonValue& message) {
  if (message.member("type").as_string() != "vu_update") return std::nullopt;
  const JsonValue& payload = message.member("payload");
  VuView view;
  view.revision = payload.member("revision").as_uint64(0);
  view.selected_track_index = read_track_index(payload, "selected_track_index");
  view.preamp_mask = read_u32(payload, "preamp_mask");
  view.dynamics_mask = read_u32(payload, "dynamics_mask");
  view.reduction_known = payload.member("reduction_known").as_bool(false);
  // Entries are kept in order without filtering or merging duplicates.
  for (const JsonValue& channel : payload.member("channels").items()) {
    view.channels.push_back(
        {read_track_index(channel, "track_index"), read_u32(channel, "mask")});
  }
  view.master = payload.member("master").as_bool(false);
  view.master_mask = read_u32(payload, "master_mask");
  view.master_left_mask = read_u32(payload, "master_left_mask");
  view.master_right_mask = read_u32(payload, "master_right_mask");
  return view;
}

}  // namespace tallywick
