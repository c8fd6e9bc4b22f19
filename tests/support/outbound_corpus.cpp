/*
 * Generates a list of outbound protocol messages for tests from a fixed pseudo-random sequence.
 * outbound_corpus_messages gives each message its own Draw and a kind from 0 to 14; message fills
 * the structs for that kind through the helpers and passes them to the protocol's make_ functions.
 * The order of draws is part of the result: adding, removing or moving a draw changes what follows
 * it in that message. Values lean towards edges, such as integer limits, non-finite doubles and
 * text that needs escaping, with ordinary values mixed in.
 */
#include "support/outbound_corpus.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/mixer_state.h"
#include "protocol/mixer_snapshot_message.h"
#include "protocol/protocol.h"
#include "protocol/vu_update_message.h"

namespace tallywick::test {
namespace {

// Has to stay a multiple of 15 for the kinds to come out even: 2250 / 15 = 150.
constexpr int kMessageCount = 2250;  // 150 of each of the 15 kinds
// Each message's seed is derived from this, so changing it changes the whole corpus.
constexpr std::uint64_t kCorpusSeed = 0x7a11'7e1c'0c0f'fee5;

// SplitMix64: a fixed sequence from a fixed seed on every platform and library.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}

  std::uint64_t bits() {
    // The state itself moves by a constant; the shifts and multiplications below scramble a copy
    // of it. Unsigned overflow wraps, which the arithmetic relies on.
    std::uint64_t z = (state_ += 0x9e37'79b9'7f4a'7c15);
    z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
    z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
    return z ^ (z >> 31);
  }
  // 0 to count - 1.
  std::uint32_t below(std::uint32_t count) { return static_cast<std::uint32_t>(bits() % count); }
  // True once in one_in draws on average: chance(4) is true when bits() is a multiple of 4. Like
  // below, it needs a count above zero.
  bool chance(std::uint32_t one_in) { return below(one_in) == 0; }
  bool boolean() { return (bits() & 1) != 0; }

  // Half the draws come from the table, which holds the type's limits among others; the rest are
  // any 32-bit pattern, negative ones included.
  std::int32_t int32() {
    static constexpr std::int32_t kEdges[] = {0,
                                              -1,
                                              1,
                                              240,
                                              260,
                                              127,
                                              128,
                                              100,
                                              -100,
                                              280,
                                              999,
                                              std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max()};
    if (boolean()) return kEdges[below(std::size(kEdges))];
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits()));
  }
  std::uint32_t uint32() {
    // Half the values fit in 24 bits, as a packed RGB color does; the others use the full range.
    return boolean() ? below(0x100'0000) : static_cast<std::uint32_t>(bits());
  }
  std::uint8_t uint8() { return static_cast<std::uint8_t>(bits()); }
  std::uint16_t uint16() { return static_cast<std::uint16_t>(bits()); }

  std::uint64_t uint64() {
    static constexpr std::uint64_t kEdges[] = {0,
                                               1,
                                               42,
                                               4294967295u,
                                               9223372036854775807u,
                                               9223372036854775808u,
                                               std::numeric_limits<std::uint64_t>::max()};
    if (boolean()) return kEdges[below(std::size(kEdges))];
    // A shift of 0 to 63 spreads the values over many bit lengths, where unshifted draws would
    // mostly have 19 or 20 digits. The left operand of a shift is evaluated first, so the two
    // draws keep their order.
    return bits() >> below(64);
  }

  // Picks evenly between the table, a raw bit pattern and a plain decimal. Results can be infinite
  // or NaN, so a caller that wants a finite value has to check, as fx_state does for q.
  double floating() {
    static constexpr double kEdges[] = {0.0,
                                        -0.0,
                                        1.0,
                                        0.1,
                                        -3.25,
                                        1e21,
                                        2.5e-07,
                                        20.0,
                                        24000.0,
                                        std::numeric_limits<double>::denorm_min(),
                                        -std::numeric_limits<double>::denorm_min(),
                                        std::numeric_limits<double>::min(),
                                        std::numeric_limits<double>::max(),
                                        -std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN()};
    switch (below(3)) {
      case 0:
        return kEdges[below(std::size(kEdges))];
      case 1:
        return std::bit_cast<double>(bits());  // any bit pattern: denormals, NaNs, huge
      default:
        // 0 to 2,000,000 becomes -1000.000 to 1000.000 in steps of 0.001: a remainder of 1,234,567
        // gives 234.567. The cast to signed comes before the subtraction, which would wrap
        // otherwise.
        return static_cast<double>(static_cast<std::int64_t>(bits() % 2'000'001) - 1'000'000) /
               1000.0;
    }
  }

  // A name built from pieces that test the writer's escaping.
  std::string text(std::uint32_t max_pieces = 6) {
    // Pieces are joined without looking at their neighbours, so a backslash can land before u0041
    // and look like an escape, and a lone high byte can meet another one.
    static constexpr std::string_view kPieces[] = {"Kick",
                                                   "Vox",
                                                   " ",
                                                   "a",
                                                   "Z",
                                                   "0",
                                                   "9",
                                                   "/",
                                                   "\"",
                                                   "\\",
                                                   "\\\"",
                                                   "\n",
                                                   "\r",
                                                   "\t",
                                                   "\b",
                                                   "\f",
                                                   "\x7f",
                                                   "\xff",
                                                   "\xfe\xfd",
                                                   "\xc3",
                                                   "\x80",
                                                   "\xc3\xa9",
                                                   "\xe6\xbc\xa2",
                                                   "\xf0\x9f\x8e\xb8",
                                                   "\xe2\x80\xa8",
                                                   "\xe2\x80\xa9",
                                                   "\xed\xa0\x80",
                                                   "u0041",
                                                   "{",
                                                   "]",
                                                   ":",
                                                   ","};
    std::string result;
    // 0 to max_pieces, so empty names occur.
    const std::uint32_t pieces = below(max_pieces + 1);
    for (std::uint32_t i = 0; i < pieces; ++i) {
      if (chance(6)) {
        result.push_back(static_cast<char>(below(0x20)));  // any control byte, NUL included
      } else {
        result += kPieces[below(std::size(kPieces))];
      }
    }
    return result;
  }

 private:
  std::uint64_t state_;
};

X32UpdateInfo update_info(Draw& draw) {
  X32UpdateInfo info;
  info.available = draw.boolean();
  // Without an update the other members keep their defaults and nothing is drawn for them.
  if (info.available) {
    info.filename = draw.chance(2) ? "tallywick" : draw.text();
    info.size_bytes = draw.uint64();
    info.mtime_unix_ms = draw.uint64();
  }
  return info;
}

SendState send_state(Draw& draw, std::int32_t index) {
  SendState send;
  // Usually the position in the list, but one time in four any number, so messages whose index and
  // position differ occur too.
  send.index = draw.chance(4) ? draw.int32() : index;
  send.name = draw.text();
  send.volume_half_steps = draw.int32();
  send.pan_percent = draw.int32();
  send.active = draw.boolean();
  send.color_set = draw.boolean();
  send.color_rgb = draw.uint32();
  send.no_new_value = draw.boolean();
  return send;
}

ResponseCurve curve(Draw& draw) {
  ResponseCurve points{};
  for (std::uint16_t& point : points) point = draw.uint16();
  return points;
}

FxState fx_state(Draw& draw, std::int32_t index) {
  FxState fx;
  fx.index = draw.chance(4) ? draw.int32() : index;
  fx.name = draw.text();
  fx.enabled = draw.boolean();
  fx.is_reaeq = draw.chance(3);
  if (fx.is_reaeq) {
    // 0 to 6 bands: six is the most an encoded curve block can carry.
    const std::uint32_t bands = draw.below(7);
    for (std::uint32_t b = 0; b < bands; ++b) {
      ReaEqBandState band;
      band.index = static_cast<std::int32_t>(b);
      band.band_type = draw.int32();
      band.band_index = draw.int32();
      band.enabled = draw.boolean();
      band.enabled_known = draw.boolean();
      band.type = draw.int32();
      // Mostly finite: a band that is not makes the FX go out as a plain one.
      band.frequency_hz = draw.chance(8) ? draw.floating() : 20.0 + draw.below(24000);
      // From -24.00 to 24.00 dB in hundredths: a draw of 3050 gives 6.5. One time in eight the
      // value comes from floating instead and may be non-finite.
      band.gain_db = draw.chance(8) ? draw.floating() : draw.below(4801) / 100.0 - 24.0;
      band.q = draw.floating();
      // Seven in eight non-finite values are replaced, since one that stays makes the whole FX
      // plain. The extra draw happens only when q is not finite.
      if (!std::isfinite(band.q) && !draw.chance(8)) band.q = 0.707;
      band.filter_type = draw.int32();
      band.bandwidth = draw.floating();
      // Curves are large in a message: few of them.
      band.curve_valid = draw.chance(4);
      if (band.curve_valid) band.curve_y = curve(draw);
      fx.reaeq_bands.push_back(band);
    }
    fx.reaeq_response_valid = draw.chance(4);
    if (fx.reaeq_response_valid) {
      fx.response_x = curve(draw);
      fx.response_y = curve(draw);
    }
  }
  const std::uint32_t params = draw.below(4);
  for (std::uint32_t p = 0; p < params; ++p) {
    FxParamState param;
    param.index = draw.chance(4) ? draw.int32() : static_cast<std::int32_t>(p);
    // Parameters are drawn for a ReaEQ as well, where only those named "Bypass" are listed; about
    // a quarter of the names are exactly that.
    param.name = draw.chance(4) ? "Bypass" : draw.text();
    param.value_percent = draw.int32();
    param.value_per_mille = draw.int32();
    param.db_control_value = draw.int32();
    param.display_value = draw.text(4);
    param.is_toggle = draw.boolean();
    param.is_db = draw.boolean();
    param.no_new_value = draw.boolean();
    fx.params.push_back(std::move(param));
  }
  return fx;
}

// 0 to 2 FX; about a third of the chains are empty.
std::vector<FxState> fx_chain(Draw& draw) {
  std::vector<FxState> chain;
  const std::uint32_t count = draw.below(3);
  for (std::uint32_t i = 0; i < count; ++i) {
    chain.push_back(fx_state(draw, static_cast<std::int32_t>(i)));
  }
  return chain;
}

ChannelSlot channel_slot(Draw& draw, std::int32_t position) {
  ChannelSlot slot;
  // Channels count from 1 and track indexes from 0, so the slot at position 0 is usually channel 1
  // on track 0.
  slot.channel = draw.chance(4) ? draw.int32() : position + 1;
  slot.track_index = draw.chance(4) ? draw.int32() : position;
  slot.track_number = draw.int32();
  slot.assigned = draw.boolean();
  slot.name = draw.text();
  slot.volume_percent = draw.int32();
  slot.pan_percent = draw.int32();
  slot.muted = draw.boolean();
  slot.soloed = draw.boolean();
  slot.selected = draw.chance(3);
  slot.automation_mode = draw.int32();
  // About half the labels match the mode just drawn, so automation_mode has to be set first; the
  // others are unrelated text.
  slot.automation_label =
      draw.chance(2) ? automation_mode_label(slot.automation_mode) : draw.text();
  slot.volume_half_steps = draw.int32();
  slot.inverted = draw.boolean();
  slot.record_enabled = draw.boolean();
  slot.color_set = draw.boolean();
  slot.color_rgb = draw.uint32();
  slot.main_send_enabled = draw.boolean();
  const std::uint32_t sends = draw.below(3);
  for (std::uint32_t j = 0; j < sends; ++j) {
    slot.sends.push_back(send_state(draw, static_cast<std::int32_t>(j)));
  }
  // Slots are drawn independently, so several in a section can be selected and carry chains, or
  // none.
  if (slot.selected) slot.fx_chain = fx_chain(draw);
  return slot;
}

MixerSnapshot mixer_snapshot(Draw& draw) {
  MixerSnapshot snapshot;
  snapshot.session_id = draw.chance(2) ? "session-" + std::to_string(draw.below(100)) : draw.text();
  snapshot.revision = draw.uint64();
  snapshot.project_generation = draw.uint64();
  // One in eight snapshots has no sections. Of the others a quarter have two and the rest one,
  // about 22 and 66 percent of the total.
  const std::uint32_t sections = draw.chance(8) ? 0 : (draw.chance(4) ? 2 : 1);
  for (std::uint32_t s = 0; s < sections; ++s) {
    BankSectionState section;
    section.section = draw.chance(4) ? draw.int32() : static_cast<std::int32_t>(s + 1);
    const std::uint32_t channels = draw.below(3);
    // One time in four the count is unrelated to the number of channels that follow.
    section.channel_count = draw.chance(4) ? draw.int32() : static_cast<std::int32_t>(channels);
    section.track_offset = draw.int32();
    for (std::uint32_t c = 0; c < channels; ++c) {
      section.channels.push_back(channel_slot(draw, static_cast<std::int32_t>(c)));
    }
    snapshot.sections.push_back(std::move(section));
  }
  // Braces evaluate their elements from left to right, unlike the arguments of a call, so these
  // draws have a fixed order.
  snapshot.transport = {draw.boolean(), draw.boolean(), draw.boolean()};
  snapshot.master_volume_half_steps = draw.int32();
  snapshot.master_muted = draw.boolean();
  snapshot.master_selected = draw.chance(3);
  if (snapshot.master_selected) snapshot.master_fx_chain = fx_chain(draw);
  return snapshot;
}

VuState vu_state(Draw& draw) {
  VuState state;
  state.revision = draw.uint64();
  state.selected_track_index = draw.int32();
  state.preamp_mask = draw.uint8();
  state.dynamics_mask = draw.uint8();
  state.reduction_known = draw.boolean();
  // 0 to 5 channels, whose indexes are drawn freely and can repeat.
  const std::uint32_t channels = draw.below(6);
  for (std::uint32_t c = 0; c < channels; ++c) {
    state.channels.push_back({draw.int32(), draw.uint8()});
  }
  state.master = draw.boolean();
  state.master_mask = draw.uint8();
  state.master_left_mask = draw.uint32();
  state.master_right_mask = draw.uint32();
  state.master_solo_mask = draw.uint32();
  return state;
}

ChannelControlMessage channel_control(Draw& draw) {
  ChannelControlMessage control;
  control.seq = draw.uint64();
  control.session_id = draw.text();
  control.track_index = draw.int32();
  control.control = draw.chance(2) ? "gain" : draw.text();
  control.value = draw.int32();
  control.ack = draw.boolean();
  control.send_index = draw.int32();
  control.fx_index = draw.int32();
  return control;
}

// One message of kind `kind` from `draw`. Values are drawn one statement at a time: the order in
// which a call's arguments are evaluated is left to the compiler.
std::string message(Draw& draw, std::uint32_t kind) {
  static constexpr std::string_view kReasons[] = {"", "unknown_session", "invalid_control",
                                                  "protocol_version_mismatch"};
  // Accepted messages get no reason and use no draw. For a rejected one the table can also yield
  // an empty reason, so rejection without an explanation occurs too.
  const auto reason = [&draw](bool accepted) -> std::string {
    if (accepted) return "";
    if (draw.chance(2)) return std::string(kReasons[draw.below(std::size(kReasons))]);
    return draw.text();
  };
  switch (kind) {
    case 0:
    case 1: {
      const HelloMessage hello{draw.uint64(), draw.int32(), draw.text()};
      // Kinds 0 and 1 differ only here: 0 is accepted and 1 is rejected, so each outcome has an
      // equal share of the corpus.
      const bool accepted = kind == 0;
      const std::string why = reason(accepted);
      const std::string session_id = draw.text();
      const std::string reconnect_token = draw.text();
      const std::string update_token = draw.chance(2) ? "" : draw.text();
      const X32UpdateInfo info = update_info(draw);
      return make_hello_ack(hello, accepted, why, session_id, reconnect_token, update_token, info);
    }
    case 2: {
      const KeepaliveMessage keepalive{draw.uint64(), draw.text()};
      const bool accepted = draw.boolean();
      const X32UpdateInfo info = update_info(draw);
      return make_keepalive_ack(keepalive, accepted, info);
    }
    case 3: {
      const ReconnectMessage reconnect{draw.uint64(), draw.int32(), draw.text(), draw.text(),
                                       draw.text()};
      const bool accepted = draw.boolean();
      // A single argument draws here, so the compiler's choice of order cannot matter; the calls
      // below keep to the same rule.
      return make_reconnect_ack(reconnect, accepted, reason(accepted));
    }
    case 4: {
      DownloadX32BinaryMessage request{draw.uint64(), draw.text(), ""};
      // The update token stays empty in about half of the requests.
      if (!draw.chance(2)) request.update_token = draw.text();
      const bool accepted = draw.boolean();
      const std::string why = reason(accepted);
      const X32UpdateInfo info = update_info(draw);
      static constexpr std::string_view kBase64 =
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
      std::string content;
      // 0 to 39 random characters of the alphabet, with = possible anywhere, so the text need not
      // decode.
      for (std::uint32_t i = draw.below(40); i > 0; --i) {
        content.push_back(kBase64[draw.below(kBase64.size())]);
      }
      return make_download_x32_binary_ack(request, accepted, why, info, content);
    }
    case 5: {
      const DiscoveryRequest request{draw.uint64(), draw.int32()};
      const std::string session_id = draw.text();
      const bool connected = draw.boolean();
      const auto port = static_cast<std::uint16_t>(draw.bits());
      const X32UpdateInfo info = update_info(draw);
      return make_discovery_response(request, session_id, connected, port, info);
    }
    case 6: {
      const bool accepted = draw.boolean();
      const ChannelControlMessage control = channel_control(draw);
      const std::string why = reason(accepted);
      return make_channel_control_ack(control, accepted, why, draw.uint64());
    }
    case 7: {
      TransportActionMessage action{draw.uint64(), draw.text(), "play_pause"};
      if (!draw.chance(2)) action.action = draw.text();
      const bool accepted = draw.boolean();
      return make_transport_action_ack(action, accepted, reason(accepted));
    }
    case 8: {
      const VuState state = vu_state(draw);
      return make_vu_update(state, draw.text());
    }
    default: {
      // Kinds 9 to 14: both snapshot types at each of the three details.
      const std::uint32_t snapshot_kind = kind - 9;
      // Kind 13 gives snapshot_kind 4, so the detail is 4 % 3 = 1 and the type
      // "requested_snapshot". The cast relies on the details being numbered 0 to 2.
      const auto detail = static_cast<SnapshotDetailMode>(snapshot_kind % 3);
      const std::string_view type = snapshot_kind < 3 ? "mixer_snapshot" : "requested_snapshot";
      const MixerSnapshot snapshot = mixer_snapshot(draw);
      return make_mixer_snapshot(snapshot, type, detail, draw.uint64());
    }
  }
}

}  // namespace

std::vector<std::string> outbound_corpus_messages() {
  constexpr std::uint32_t kKinds = 15;
  std::vector<std::string> messages;
  messages.reserve(kMessageCount);
  for (int i = 0; i < kMessageCount; ++i) {
    // Each message has a seed of its own, so one kind's change leaves the others as they are.
    Draw draw(kCorpusSeed + static_cast<std::uint64_t>(i) * 0x1000'0000'0001);
    // Message 31 has kind 31 % 15 = 1. Raising kMessageCount adds messages at the end and keeps
    // the earlier ones, while changing kKinds gives later messages other kinds.
    messages.push_back(message(draw, static_cast<std::uint32_t>(i) % kKinds));
  }
  return messages;
}

}  // namespace tallywick::test
