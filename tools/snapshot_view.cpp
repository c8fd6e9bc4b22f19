/*
 * Flattens a snapshot message into one SnapshotView and formats its fader levels.
 * read_snapshot_view checks the message type first, then takes the sequence number from the
 * envelope and everything else from the payload. Sections are dissolved into a single strip list,
 * with each strip keeping its section number. Members are read one by one with defaults, so an
 * incomplete snapshot still yields a view; only a wrong type yields nothing.
 */
#include "snapshot_view.h"

#include <cmath>
#include <charconv>
#include <limits>

#include "json_fields.h"

namespace tallywick {
namespace {

bool read_bool(const JsonValue& object, std::string_view key) {
  return object.member(key).as_bool(false);
}

std::string read_string(const JsonValue& object, std::string_view key) {
  return object.member(key).as_string();
}

SendView read_send(const JsonValue& send) {
  SendView view;
  view.index = read_i32(send, "index");
  view.name = read_string(send, "name");
  view.volume_half_steps = read_i32(send, "volume_half_steps");
  view.pan_percent = read_i32(send, "pan_percent");
  view.active = read_bool(send, "active");
  return view;
}

StripView read_strip(std::int32_t section, const JsonValue& channel) {
  StripView strip;
  // Handed down by the caller, because the number belongs to the enclosing section object and not
  // to the channel.
  strip.section = section;
  strip.channel = read_i32(channel, "channel");
  strip.track_index = read_i32(channel, "track_index");
  strip.track_number = read_i32(channel, "track_number");
  strip.assigned = read_bool(channel, "assigned");
  strip.name = read_string(channel, "name");
  strip.volume_half_steps = read_i32(channel, "volume_half_steps");
  strip.volume_percent = read_i32(channel, "volume_percent");
  strip.pan_percent = read_i32(channel, "pan_percent");
  strip.muted = read_bool(channel, "muted");
  strip.soloed = read_bool(channel, "soloed");
  strip.selected = read_bool(channel, "selected");
  strip.automation_mode = read_i32(channel, "automation_mode");
  strip.automation_label = read_string(channel, "automation_label");
  strip.inverted = read_bool(channel, "inverted");
  strip.record_enabled = read_bool(channel, "record_enabled");
  strip.color_set = read_bool(channel, "color_set");
  strip.color_rgb = read_u32(channel, "color_rgb");
  strip.main_send_enabled = read_bool(channel, "main_send_enabled");
  for (const JsonValue& send : channel.member("sends").items()) {
    strip.sends.push_back(read_send(send));
  }
  strip.fx_chain = read_fx_chain(channel.member("fx_chain"));
  // Counted from the parsed chain, not read from the message, so it is 0 whenever the chain is
  // left out.
  strip.fx_count = strip.fx_chain.size();
  return strip;
}

}  // namespace

const StripView* SnapshotView::strip_for_track(std::int32_t track_index) const {
  for (const StripView& strip : strips) {
    // The assigned test matters for track 0: a strip without a track_index also reads as 0. The
    // first match wins, and the pointer leads into `strips`, so it lasts only as long as that
    // vector stays unchanged.
    if (strip.assigned && strip.track_index == track_index) return &strip;
  }
  return nullptr;
}

bool is_snapshot_type(std::string_view type) {
  return type == "mixer_snapshot" || type == "requested_snapshot";
}

std::optional<SnapshotView> read_snapshot_view(const JsonValue& message) {
  const std::string type = read_string(message, "type");
  if (!is_snapshot_type(type)) return std::nullopt;
  const JsonValue& payload = message.member("payload");

  SnapshotView view;
  view.type = type;
  view.snapshot_id = message.member("seq").as_uint64(0);
  view.session_id = read_string(payload, "session_id");
  view.revision = payload.member("revision").as_uint64(0);
  view.project_generation = payload.member("project_generation").as_uint64(0);
  view.detail = read_string(payload, "detail");
  for (const JsonValue& section : payload.member("sections").items()) {
    const std::int32_t number = read_i32(section, "section");
    for (const JsonValue& channel : section.member("channels").items()) {
      view.strips.push_back(read_strip(number, channel));
    }
  }
  const JsonValue& transport = payload.member("transport");
  view.transport = {read_bool(transport, "playing"), read_bool(transport, "paused"),
                    read_bool(transport, "recording")};
  const JsonValue& master = payload.member("master");
  view.master.volume_half_steps = read_i32(master, "volume_half_steps");
  view.master.muted = read_bool(master, "muted");
  view.master.selected = read_bool(master, "selected");
  view.master.fx_chain = read_fx_chain(master.member("fx_chain"));
  view.master.fx_count = view.master.fx_chain.size();
  return view;
}

double half_steps_to_db(std::int32_t half_steps) {
  // Negative values count as silence too. Above that the scale is linear: 1 is -119.5 dB, 215 is
  // -12.5 dB and 240 is 0 dB.
  if (half_steps <= 0) return -std::numeric_limits<double>::infinity();
  return (static_cast<double>(half_steps) - 240.0) / 2.0;
}

std::string format_half_steps_db(std::int32_t half_steps) {
  const double db = half_steps_to_db(half_steps);
  // Infinity is handled before the sign and digits, so the code below sees finite values only.
  if (std::isinf(db)) return "-inf";
  // to_chars, unlike printf, ignores the process locale.
  char text[32];
  char* out = text;
  // to_chars writes a minus sign but no plus, so the plus is put in by hand; 0 dB counts as
  // positive and gives "+0.0".
  if (db >= 0) *out++ = '+';
  const auto result = std::to_chars(out, text + sizeof text, db, std::chars_format::fixed, 1);
  // to_chars adds no terminating zero, so the end comes from result.ptr. The buffer has room to
  // spare: the largest input gives "+1073741703.5", 13 characters.
  return std::string(text, result.ptr);
}

}  // namespace tallywick
