/*
 * Serializes one snapshot into a buffer the writer owns and hands back a view of the finished
 * JSON. write() emits the envelope, the payload and the per-section, transport and master parts
 * itself, calls channel() for each slot, and channel() calls fx() for the effects it includes.
 * These methods share one writer, whose nesting state decides where commas and colons go, so the
 * order of calls is the order of the text. The detail mode changes what the sends and fx_chain
 * arrays hold, not whether they appear.
 */
#pragma once

// RapidJSON's writer producing the text of a mixer snapshot message (mixer or FX detail), member
// for member as make_mixer_snapshot writes it: the reference the benchmarks compare against.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "json/base64.h"
#include "model/mixer_state.h"
#include "protocol/protocol.h"
#include "protocol/reaeq_curve_codec.h"

namespace tallywick::bench {

// RapidJSON's writer producing the same text: same members in the same order; doubles as
// "%.17g" (RapidJSON's own shortest form differs), passed as raw numbers.
class RapidSnapshotWriter {
 public:
  // The returned view points into buffer_, so it holds until the next write() or the end of this
  // object; copy the text to keep it longer. One instance can't serve two threads at once.
  std::string_view write(const MixerSnapshot& snapshot, SnapshotDetailMode detail,
                               std::uint64_t id) {
    // Clear() empties the text but keeps the allocated memory, so repeated writes can reuse it.
    // Reset() must come before any output: it attaches the writer to the buffer, which default
    // construction doesn't do, and drops the nesting state of the previous document.
    buffer_.Clear();
    writer_.Reset(buffer_);
    auto& w = writer_;
    w.StartObject();
    key("type");
    w.String("mixer_snapshot");
    key("seq");
    w.Uint64(id);
    key("payload");
    w.StartObject();
    key("session_id");
    string(snapshot.session_id);
    key("revision");
    w.Uint64(snapshot.revision);
    key("project_generation");
    w.Uint64(snapshot.project_generation);
    key("origin");
    w.String("reaper");
    key("detail");
    w.String(detail == SnapshotDetailMode::fx ? "fx" : "mixer");
    key("sections");
    w.StartArray();
    for (const BankSectionState& section : snapshot.sections) {
      w.StartObject();
      key("section");
      w.Int(section.section);
      key("channel_count");
      w.Int(section.channel_count);
      key("track_offset");
      w.Int(section.track_offset);
      key("channels");
      w.StartArray();
      for (const ChannelSlot& slot : section.channels) channel(slot, detail);
      w.EndArray();
      w.EndObject();
    }
    w.EndArray();
    key("transport");
    w.StartObject();
    key("playing");
    w.Bool(snapshot.transport.playing);
    key("paused");
    w.Bool(snapshot.transport.paused);
    key("recording");
    w.Bool(snapshot.transport.recording);
    w.EndObject();
    key("master");
    w.StartObject();
    key("volume_half_steps");
    w.Int(snapshot.master_volume_half_steps);
    key("muted");
    w.Bool(snapshot.master_muted);
    key("selected");
    w.Bool(snapshot.master_selected);
    w.EndObject();
    // Closes the payload; the next call closes the envelope, which completes the root value.
    w.EndObject();
    w.EndObject();
    return {buffer_.GetString(), buffer_.GetSize()};
  }

 private:
  // The length is passed along, so the text needs no terminating null. Inside an object each key
  // must be followed by exactly one value before the next key.
  void key(std::string_view name) { writer_.Key(name.data(), static_cast<unsigned>(name.size())); }
  void string(std::string_view text) {
    writer_.String(text.data(), static_cast<unsigned>(text.size()));
  }
  // JSON has no NaN or infinity, so these become null, which still gives the preceding key its
  // value.
  void number(double value) {
    if (!std::isfinite(value)) {
      writer_.Null();
      return;
    }
    // 17 significant digits need at most 24 characters, as in -1.7976931348623157e+308, so the
    // conversion fits and its error code isn't checked. 0.1 becomes 0.10000000000000001, while
    // 1000.0 becomes 1000.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    // RawValue copies the characters unquoted and unchecked; the type argument only serves the
    // writer's own bookkeeping.
    writer_.RawValue(text, static_cast<std::size_t>(end.ptr - text), rapidjson::kNumberType);
  }

  void channel(const ChannelSlot& slot, SnapshotDetailMode detail) {
    auto& w = writer_;
    w.StartObject();
    key("channel");
    w.Int(slot.channel);
    key("track_index");
    w.Int(slot.track_index);
    key("track_number");
    w.Int(slot.track_number);
    key("assigned");
    w.Bool(slot.assigned);
    key("name");
    string(slot.name);
    key("volume_percent");
    w.Int(slot.volume_percent);
    key("pan_percent");
    w.Int(slot.pan_percent);
    key("muted");
    w.Bool(slot.muted);
    key("soloed");
    w.Bool(slot.soloed);
    key("selected");
    w.Bool(slot.selected);
    key("automation_mode");
    w.Int(slot.automation_mode);
    key("automation_label");
    string(slot.automation_label);
    key("volume_half_steps");
    w.Int(slot.volume_half_steps);
    key("inverted");
    w.Bool(slot.inverted);
    key("record_enabled");
    w.Bool(slot.record_enabled);
    key("color_set");
    w.Bool(slot.color_set);
    key("color_rgb");
    w.Uint(slot.color_rgb);
    key("main_send_enabled");
    w.Bool(slot.main_send_enabled);
    key("sends");
    w.StartArray();
    // Outside mixer detail the array is still written, but empty, so the member is present in both
    // modes.
    if (detail == SnapshotDetailMode::mixer) {
      for (const SendState& send : slot.sends) {
        w.StartObject();
        key("index");
        w.Int(send.index);
        key("name");
        string(send.name);
        key("volume_half_steps");
        w.Int(send.volume_half_steps);
        key("pan_percent");
        w.Int(send.pan_percent);
        key("active");
        w.Bool(send.active);
        key("color_set");
        w.Bool(send.color_set);
        key("color_rgb");
        w.Uint(send.color_rgb);
        key("no_new_value");
        w.Bool(send.no_new_value);
        w.EndObject();
      }
    }
    w.EndArray();
    key("fx_chain");
    w.StartArray();
    // Effects need both fx detail and a selected slot; an unselected slot gets an empty array even
    // in fx detail.
    if (detail == SnapshotDetailMode::fx && slot.selected) {
      // The loop variable hides the method of the same name, hence the explicit this.
      for (const FxState& fx : slot.fx_chain) this->fx(fx);
    }
    w.EndArray();
    w.EndObject();
  }

  void fx(const FxState& fx) {
    auto& w = writer_;
    w.StartObject();
    key("index");
    w.Int(fx.index);
    key("name");
    string(fx.name);
    key("is_reaeq");
    w.Bool(fx.is_reaeq);
    key("enabled");
    w.Bool(fx.enabled);
    key("reaeq_bands");
    w.StartArray();
    for (const ReaEqBandState& band : fx.reaeq_bands) {
      w.StartObject();
      key("index");
      w.Int(band.index);
      key("band_type");
      w.Int(band.band_type);
      key("band_index");
      w.Int(band.band_index);
      key("enabled");
      w.Bool(band.enabled);
      key("enabled_known");
      w.Bool(band.enabled_known);
      key("type");
      w.Int(band.type);
      key("frequency_hz");
      number(band.frequency_hz);
      key("gain_db");
      number(band.gain_db);
      key("q");
      number(band.q);
      w.EndObject();
    }
    w.EndArray();
    // These three members are left out entirely for other effects, unlike the arrays around them,
    // which are written empty. The curve is encoded anew on each call, so that work counts towards
    // the cost of write().
    if (fx.is_reaeq) {
      key("reaeq_response_valid");
      w.Bool(true);
      key("reaeq_response_format");
      string(kReaEqResponseFormat);
      key("reaeq_response_base64");
      string(encode_base64(encode_reaeq_curve_block(fx)));
    }
    key("params");
    w.StartArray();
    for (const FxParamState& param : fx.params) {
      // For ReaEQ only the parameter named "Bypass" is kept. Each entry carries its own index, so
      // a reader must not take the array position for it: a Bypass with index 15 is written first
      // but still says 15.
      if (fx.is_reaeq && param.name != "Bypass") continue;
      w.StartObject();
      key("index");
      w.Int(param.index);
      key("name");
      string(param.name);
      key("value_percent");
      w.Int(param.value_percent);
      key("value_per_mille");
      w.Int(param.value_per_mille);
      key("db_control_value");
      w.Int(param.db_control_value);
      key("display_value");
      string(param.display_value);
      key("is_toggle");
      w.Bool(param.is_toggle);
      key("is_db");
      w.Bool(param.is_db);
      key("no_new_value");
      w.Bool(param.no_new_value);
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }

  // Declared before writer_, which keeps a pointer to it after write(), so the buffer is destroyed
  // last.
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

}  // namespace tallywick::bench
