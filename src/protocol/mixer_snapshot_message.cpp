/*
 * Writes a mixer snapshot as one JSON message: the sections with their channels, then the
 * transport, then the master. The detail mode decides how much goes along. "mixer" gives every
 * channel its sends, "sends" only the selected ones, and "fx" leaves sends out but adds the FX
 * chains of selected channels and of a selected master. The nested writers all stream into one
 * JsonStreamWriter, so the order of the calls is the order of the text.
 */
#include "protocol/mixer_snapshot_message.h"

#include "json/json_writer.h"
#include "protocol/envelope.h"
#include "protocol/fx_chain_value.h"

namespace tallywick {
namespace {

// These names are the same ones read_detail_mode accepts from the console, so the two must change
// together.
const char* detail_mode_name(SnapshotDetailMode mode) {
  switch (mode) {
    case SnapshotDetailMode::sends:
      return "sends";
    case SnapshotDetailMode::fx:
      return "fx";
    case SnapshotDetailMode::mixer:
      // Leaves the switch for the return below, which also covers a value outside the enumeration,
      // so the function returns a name in every case.
      break;
  }
  return "mixer";
}

void write_send(JsonStreamWriter& out, const SendState& send) {
  out.begin_object();
  out.int_member("index", send.index);
  out.string_member("name", send.name);
  out.int_member("volume_half_steps", send.volume_half_steps);
  out.int_member("pan_percent", send.pan_percent);
  out.bool_member("active", send.active);
  out.bool_member("color_set", send.color_set);
  out.uint_member("color_rgb", send.color_rgb);
  out.bool_member("no_new_value", send.no_new_value);
  out.end_object();
}

// In "fx" mode no channel carries sends, not even a selected one.
bool channel_carries_sends(const ChannelSlot& slot, SnapshotDetailMode detail) {
  return detail == SnapshotDetailMode::mixer ||
         (detail == SnapshotDetailMode::sends && slot.selected);
}

void write_channel(JsonStreamWriter& out, const ChannelSlot& slot, SnapshotDetailMode detail) {
  out.begin_object();
  out.int_member("channel", slot.channel);
  out.int_member("track_index", slot.track_index);
  out.int_member("track_number", slot.track_number);
  out.bool_member("assigned", slot.assigned);
  out.string_member("name", slot.name);
  out.int_member("volume_percent", slot.volume_percent);
  out.int_member("pan_percent", slot.pan_percent);
  out.bool_member("muted", slot.muted);
  out.bool_member("soloed", slot.soloed);
  out.bool_member("selected", slot.selected);
  out.int_member("automation_mode", slot.automation_mode);
  out.string_member("automation_label", slot.automation_label);
  out.int_member("volume_half_steps", slot.volume_half_steps);
  out.bool_member("inverted", slot.inverted);
  out.bool_member("record_enabled", slot.record_enabled);
  out.bool_member("color_set", slot.color_set);
  out.uint_member("color_rgb", slot.color_rgb);
  out.bool_member("main_send_enabled", slot.main_send_enabled);
  // The array is written in every mode. When empty it can mean that the track has no sends or that
  // the mode left them out; only the message's "detail" member and the channel's "selected" tell
  // which.
  out.key("sends");
  out.begin_array();
  if (channel_carries_sends(slot, detail)) {
    for (const SendState& send : slot.sends) write_send(out, send);
  }
  out.end_array();
  // The member is always present; only the selected strip's chain is filled.
  out.key("fx_chain");
  if (detail == SnapshotDetailMode::fx && slot.selected) {
    write_fx_chain_value(out, slot.fx_chain);
  } else {
    out.begin_array();
    out.end_array();
  }
  out.end_object();
}

void write_section(JsonStreamWriter& out, const BankSectionState& section,
                   SnapshotDetailMode detail) {
  out.begin_object();
  out.int_member("section", section.section);
  // Written as stored in the section, not derived from the length of the channels array below.
  out.int_member("channel_count", section.channel_count);
  out.int_member("track_offset", section.track_offset);
  out.key("channels");
  out.begin_array();
  for (const ChannelSlot& slot : section.channels) write_channel(out, slot, detail);
  out.end_array();
  out.end_object();
}

void write_transport(JsonStreamWriter& out, const TransportState& transport) {
  out.begin_object();
  out.bool_member("playing", transport.playing);
  out.bool_member("paused", transport.paused);
  out.bool_member("recording", transport.recording);
  out.end_object();
}

void write_master(JsonStreamWriter& out, const MixerSnapshot& snapshot, SnapshotDetailMode detail) {
  out.begin_object();
  out.int_member("volume_half_steps", snapshot.master_volume_half_steps);
  out.bool_member("muted", snapshot.master_muted);
  out.bool_member("selected", snapshot.master_selected);
  // Outside this case the master has no "fx_chain" member at all, unlike a channel, which then
  // gets an empty array. An empty array here therefore means a selected master without FX.
  if (detail == SnapshotDetailMode::fx && snapshot.master_selected) {
    out.key("fx_chain");
    write_fx_chain_value(out, snapshot.master_fx_chain);
  }
  out.end_object();
}

}  // namespace

void write_mixer_snapshot(std::string& out, const MixerSnapshot& snapshot, std::string_view type,
                          SnapshotDetailMode detail, std::uint64_t snapshot_id) {
  write_mixer_snapshot(out, snapshot, snapshot.session_id, snapshot.revision, type, detail,
                       snapshot_id);
}

// The session id and revision passed in go out instead of the snapshot's own, which this overload
// does not read. One snapshot can thus be written for different sessions without being copied or
// changed.
void write_mixer_snapshot(std::string& out, const MixerSnapshot& snapshot,
                          std::string_view session_id, std::uint64_t revision,
                          std::string_view type, SnapshotDetailMode detail,
                          std::uint64_t snapshot_id) {
  JsonStreamWriter writer(out);
  // The snapshot id travels as the envelope's seq; the payload has no member for it.
  begin_message(writer, type, snapshot_id);
  writer.string_member("session_id", session_id);
  writer.uint_member("revision", revision);
  writer.uint_member("project_generation", snapshot.project_generation);
  // The counterpart of the "x32" that the channel control reply writes in its own "origin" member.
  writer.string_member("origin", "reaper");
  writer.string_member("detail", detail_mode_name(detail));
  writer.key("sections");
  writer.begin_array();
  for (const BankSectionState& section : snapshot.sections) write_section(writer, section, detail);
  writer.end_array();
  writer.key("transport");
  write_transport(writer, snapshot.transport);
  writer.key("master");
  write_master(writer, snapshot, detail);
  end_message(writer);
}

std::string make_mixer_snapshot(const MixerSnapshot& snapshot, std::string_view type,
                                SnapshotDetailMode detail, std::uint64_t snapshot_id) {
  std::string text;
  write_mixer_snapshot(text, snapshot, type, detail, snapshot_id);
  return text;
}

}  // namespace tallywick
