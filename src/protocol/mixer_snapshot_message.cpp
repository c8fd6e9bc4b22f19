#include "protocol/mixer_snapshot_message.h"

#include <utility>

#include "json/json_value.h"
#include "protocol/envelope.h"
#include "protocol/fx_chain_value.h"

namespace tallywick {
namespace {

const char* detail_mode_name(SnapshotDetailMode mode) {
  switch (mode) {
    case SnapshotDetailMode::sends:
      return "sends";
    case SnapshotDetailMode::fx:
      return "fx";
    case SnapshotDetailMode::mixer:
      break;
  }
  return "mixer";
}

JsonValue make_send_value(const SendState& send) {
  JsonValue value = JsonValue::make_object();
  value.set("index", JsonValue(send.index));
  value.set("name", JsonValue(send.name));
  value.set("volume_half_steps", JsonValue(send.volume_half_steps));
  value.set("pan_percent", JsonValue(send.pan_percent));
  value.set("active", JsonValue(send.active));
  value.set("color_set", JsonValue(send.color_set));
  value.set("color_rgb", JsonValue(send.color_rgb));
  value.set("no_new_value", JsonValue(send.no_new_value));
  return value;
}

bool channel_carries_sends(const ChannelSlot& slot, SnapshotDetailMode detail) {
  return detail == SnapshotDetailMode::mixer ||
         (detail == SnapshotDetailMode::sends && slot.selected);
}

JsonValue make_channel_value(const ChannelSlot& slot, SnapshotDetailMode detail) {
  JsonValue value = JsonValue::make_object();
  value.set("channel", JsonValue(slot.channel));
  value.set("track_index", JsonValue(slot.track_index));
  value.set("track_number", JsonValue(slot.track_number));
  value.set("assigned", JsonValue(slot.assigned));
  value.set("name", JsonValue(slot.name));
  value.set("volume_percent", JsonValue(slot.volume_percent));
  value.set("pan_percent", JsonValue(slot.pan_percent));
  value.set("muted", JsonValue(slot.muted));
  value.set("soloed", JsonValue(slot.soloed));
  value.set("selected", JsonValue(slot.selected));
  value.set("automation_mode", JsonValue(slot.automation_mode));
  value.set("automation_label", JsonValue(slot.automation_label));
  value.set("volume_half_steps", JsonValue(slot.volume_half_steps));
  value.set("inverted", JsonValue(slot.inverted));
  value.set("record_enabled", JsonValue(slot.record_enabled));
  value.set("color_set", JsonValue(slot.color_set));
  value.set("color_rgb", JsonValue(slot.color_rgb));
  value.set("main_send_enabled", JsonValue(slot.main_send_enabled));
  JsonValue sends = JsonValue::make_array();
  if (channel_carries_sends(slot, detail)) {
    for (const SendState& send : slot.sends) {
      sends.push_back(make_send_value(send));
    }
  }
  value.set("sends", std::move(sends));
  // The member is always present; only the selected strip's chain is filled.
  value.set("fx_chain", detail == SnapshotDetailMode::fx && slot.selected
                            ? make_fx_chain_value(slot.fx_chain)
                            : JsonValue::make_array());
  return value;
}

JsonValue make_section_value(const BankSectionState& section, SnapshotDetailMode detail) {
  JsonValue value = JsonValue::make_object();
  value.set("section", JsonValue(section.section));
  value.set("channel_count", JsonValue(section.channel_count));
  value.set("track_offset", JsonValue(section.track_offset));
  JsonValue channels = JsonValue::make_array();
  for (const ChannelSlot& slot : section.channels) {
    channels.push_back(make_channel_value(slot, detail));
  }
  value.set("channels", std::move(channels));
  return value;
}

JsonValue make_transport_value(const TransportState& transport) {
  JsonValue value = JsonValue::make_object();
  value.set("playing", JsonValue(transport.playing));
  value.set("paused", JsonValue(transport.paused));
  value.set("recording", JsonValue(transport.recording));
  return value;
}

JsonValue make_master_value(const MixerSnapshot& snapshot, SnapshotDetailMode detail) {
  JsonValue value = JsonValue::make_object();
  value.set("volume_half_steps", JsonValue(snapshot.master_volume_half_steps));
  value.set("muted", JsonValue(snapshot.master_muted));
  value.set("selected", JsonValue(snapshot.master_selected));
  if (detail == SnapshotDetailMode::fx && snapshot.master_selected) {
    value.set("fx_chain", make_fx_chain_value(snapshot.master_fx_chain));
  }
  return value;
}

}  // namespace

std::string make_mixer_snapshot(const MixerSnapshot& snapshot, std::string_view type,
                                SnapshotDetailMode detail, std::uint64_t snapshot_id) {
  JsonValue payload = JsonValue::make_object();
  payload.set("session_id", JsonValue(snapshot.session_id));
  payload.set("revision", JsonValue(snapshot.revision));
  payload.set("project_generation", JsonValue(snapshot.project_generation));
  payload.set("origin", JsonValue("reaper"));
  payload.set("detail", JsonValue(detail_mode_name(detail)));
  JsonValue sections = JsonValue::make_array();
  for (const BankSectionState& section : snapshot.sections) {
    sections.push_back(make_section_value(section, detail));
  }
  payload.set("sections", std::move(sections));
  payload.set("transport", make_transport_value(snapshot.transport));
  payload.set("master", make_master_value(snapshot, detail));
  return dump_message(type, snapshot_id, std::move(payload));
}

}  // namespace tallywick
