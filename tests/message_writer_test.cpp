// The streaming writer: scalars of every kind against their fixed texts, and whole snapshot
// messages written from the records compared with the same messages built as a JsonValue tree
// and dumped, for a table of snapshots.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "json/json_writer.h"
#include "protocol/fx_chain_value.h"
#include "support/fx_chain_tree.h"
#include "protocol/mixer_snapshot_message.h"

namespace tallywick {
namespace {

// Runs one set of writer calls on an empty string and returns what they produced. Each expectation
// passes a lambda, so it gets a fresh writer and no text or nesting state carries over from the
// previous one.
std::string written(const std::function<void(JsonStreamWriter&)>& write) {
  std::string text;
  {
    // The inner scope ends the writer's lifetime before text is returned, so the result is read
    // only once no writer is working on it.
    JsonStreamWriter writer(text);
    write(writer);
  }
  return text;
}

// Every scalar against the text it must give, written out by hand from the format's rules:
// JsonValue::dump goes through this same writer, so it cannot be the reference here.
TEST(JsonStreamWriter, ScalarsGiveTheirFixedTexts) {
  // text is a std::string rather than a char pointer so that a row can hold a NUL byte. expected
  // includes the surrounding quotes, which the writer adds itself.
  struct StringRow {
    std::string text;
    std::string expected;
  };
  const StringRow strings[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"quote \" backslash \\ slash / tab \t lf \n cr \r",
       R"("quote \" backslash \\ slash / tab \t lf \n cr \r")"},
      // Control bytes as lower-case \u escapes; 0x7F is not a control byte in JSON.
      {std::string("nul \0 one \x01 bs \x08 ff \x0c esc \x1b us \x1f del \x7f", 38),
       R"("nul \u0000 one \u0001 bs \u0008 ff \u000c esc \u001b us \u001f del )"
       "\x7f\""},
      // UTF-8, valid or not, and U+2028 pass through as raw bytes.
      {"caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80\""},
      {"\xff\xfe invalid UTF-8 bytes pass through",
       "\"\xff\xfe invalid UTF-8 bytes pass through\""},
      {"line\xe2\x80\xa8separator", "\"line\xe2\x80\xa8separator\""},
  };
  for (const StringRow& row : strings) {
    EXPECT_EQ(written([&](JsonStreamWriter& w) { w.string(row.text); }), row.expected);
  }
  // A string in which each byte needs an escape: 300 quotes become 600 bytes, 602 with the outer
  // pair. This catches a writer that reserves room by the input length alone.
  std::string quotes = "\"";
  for (int i = 0; i < 300; ++i) quotes += "\\\"";
  quotes += "\"";
  EXPECT_EQ(written([](JsonStreamWriter& w) { w.string(std::string(300, '"')); }), quotes);

  struct IntegerRow {
    std::int64_t value;
    const char* expected;
  };
  // The element type is spelled out in each entry because a range-for over a braced list must
  // deduce one common type from it. The minimum is worth a row because its magnitude, 2^63, does
  // not fit in a positive int64, so negating it first would overflow.
  for (const IntegerRow& row : {IntegerRow{0, "0"}, IntegerRow{-1, "-1"}, IntegerRow{240, "240"},
                                IntegerRow{std::numeric_limits<std::int64_t>::min(),
                                           "-9223372036854775808"},
                                IntegerRow{std::numeric_limits<std::int64_t>::max(),
                                           "9223372036854775807"}}) {
    EXPECT_EQ(written([&](JsonStreamWriter& w) { w.integer(row.value); }), row.expected);
  }
  struct UnsignedRow {
    std::uint64_t value;
    const char* expected;
  };
  // The third and fourth rows sit on either side of 2^63. A writer that passed the value through a
  // signed 64-bit integer would get the first right and print the second as negative.
  for (const UnsignedRow& row :
       {UnsignedRow{0, "0"}, UnsignedRow{4294967295u, "4294967295"},
        UnsignedRow{9223372036854775807u, "9223372036854775807"},
        UnsignedRow{9223372036854775808u, "9223372036854775808"},
        UnsignedRow{std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"}}) {
    EXPECT_EQ(written([&](JsonStreamWriter& w) { w.unsigned_integer(row.value); }), row.expected);
  }
  // "%.17g" with "." whatever the locale; no JSON text exists for infinities and NaN.
  struct FloatingRow {
    double value;
    const char* expected;
  };
  // Seventeen significant digits are enough to read the same double back, which is why 0.1 shows
  // its rounding tail as 0.10000000000000001. The %g form drops trailing zeros and the point, so
  // 1.0 is just 1, and it switches to an exponent for 1e21 because 21 is not below the precision
  // of 17. Negative zero keeps its sign.
  const FloatingRow doubles[] = {
      {0.5, "0.5"},
      {0.75, "0.75"},
      {0.1, "0.10000000000000001"},
      {1.0, "1"},
      {100.0, "100"},
      {1e21, "1e+21"},
      {2.5e-07, "2.4999999999999999e-07"},
      {-0.0, "-0"},
      {-3.25, "-3.25"},
      {0.7071067811865476, "0.70710678118654757"},
      {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  // The value is streamed into the failure message because the compared texts alone do not tell
  // the three rows that expect null apart.
  for (const FloatingRow& row : doubles) {
    EXPECT_EQ(written([&](JsonStreamWriter& w) { w.floating(row.value); }), row.expected)
        << row.value;
  }
  EXPECT_EQ(written([](JsonStreamWriter& w) { w.boolean(true); }), "true");
  EXPECT_EQ(written([](JsonStreamWriter& w) { w.boolean(false); }), "false");
  EXPECT_EQ(written([](JsonStreamWriter& w) { w.null(); }), "null");
}

// The same document is described twice, once as a tree and once as a sequence of calls. No call
// mentions a comma or colon, so the writer has to place them from the nesting:
// {"empty_object":{},"empty_array":[],"list":[1,[],{"k\"e\ny":"v"},null],"last":false}.
TEST(JsonStreamWriter, NestedContainersAndKeysAsJsonValueDumpsThem) {
  JsonValue tree = JsonValue::make_object();
  tree.set("empty_object", JsonValue::make_object());
  tree.set("empty_array", JsonValue::make_array());
  JsonValue list = JsonValue::make_array();
  list.push_back(JsonValue(1));
  list.push_back(JsonValue::make_array());
  JsonValue inner = JsonValue::make_object();
  // The key holds a quote and a line feed, so keys have to be escaped the same way as string
  // values.
  inner.set("k\"e\ny", JsonValue("v"));
  list.push_back(std::move(inner));
  list.push_back(JsonValue(nullptr));
  tree.set("list", std::move(list));
  tree.set("last", JsonValue(false));

  // Calls must follow the order in which the tree was filled, since the comparison is on bytes and
  // not on meaning. string_member and bool_member cover key and value in one call, while key has
  // to be followed by the value it names.
  const std::string text = written([](JsonStreamWriter& w) {
    w.begin_object();
    w.key("empty_object");
    w.begin_object();
    w.end_object();
    w.key("empty_array");
    w.begin_array();
    w.end_array();
    w.key("list");
    w.begin_array();
    w.integer(1);
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.string_member("k\"e\ny", "v");
    w.end_object();
    w.null();
    w.end_array();
    w.bool_member("last", false);
    w.end_object();
  });
  EXPECT_EQ(text, tree.dump());
}

// Each element is 23 bytes long and takes 28 in the output: three escapes add a byte each and the
// quotes add two. With 4999 commas and two brackets the array comes to 145001 bytes behind the
// 7-byte prefix, so the string has to grow far beyond its starting size without losing what is
// already there.
TEST(JsonStreamWriter, AppendsBehindExistingTextAndGrowsFromAnySize) {
  std::string text = "prefix:";
  {
    JsonStreamWriter writer(text);
    writer.begin_array();
    for (int i = 0; i < 5000; ++i) writer.string("element with \"escapes\"\n");
    writer.end_array();
  }
  JsonValue tree = JsonValue::make_array();
  for (int i = 0; i < 5000; ++i) tree.push_back(JsonValue("element with \"escapes\"\n"));
  EXPECT_EQ(text, "prefix:" + tree.dump());
}

// The snapshot message as a JsonValue tree, built member by member in the message's order and
// dumped: the reference the streaming writer must match byte for byte.
JsonValue send_tree(const SendState& send) {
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

// One strip of the reference tree. Most members are copied whatever the detail; only sends and
// fx_chain depend on it, and both keys are present even when their arrays are empty.
JsonValue channel_tree(const ChannelSlot& slot, SnapshotDetailMode detail) {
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
  // At mixer detail each strip lists its sends, at sends detail only the selected strip does, and
  // at fx detail none do. A strip that is left out still gets an empty array.
  if (detail == SnapshotDetailMode::mixer || (detail == SnapshotDetailMode::sends && slot.selected)) {
    for (const SendState& send : slot.sends) sends.push_back(send_tree(send));
  }
  value.set("sends", std::move(sends));
  // The chain needs both fx detail and a selected strip. Otherwise the member is an empty array,
  // unlike the master below, where the key itself is missing.
  value.set("fx_chain", detail == SnapshotDetailMode::fx && slot.selected
                            ? make_fx_chain_value(slot.fx_chain)
                            : JsonValue::make_array());
  return value;
}

// Builds the whole reference message from the inside out, because each finished part is moved into
// its parent and cannot be filled afterwards. The id ends up under the key seq.
std::string snapshot_tree_text(const MixerSnapshot& snapshot, std::string_view type,
                               SnapshotDetailMode detail, std::uint64_t id) {
  // Indexed by the numeric value of the mode, so the names must stay in enumerator order. There is
  // no bounds check: callers may pass only mixer, sends or fx.
  static constexpr const char* kDetailNames[] = {"mixer", "sends", "fx"};
  JsonValue payload = JsonValue::make_object();
  payload.set("session_id", JsonValue(snapshot.session_id));
  payload.set("revision", JsonValue(snapshot.revision));
  payload.set("project_generation", JsonValue(snapshot.project_generation));
  payload.set("origin", JsonValue("reaper"));
  payload.set("detail", JsonValue(kDetailNames[static_cast<int>(detail)]));
  JsonValue sections = JsonValue::make_array();
  for (const BankSectionState& section : snapshot.sections) {
    JsonValue value = JsonValue::make_object();
    value.set("section", JsonValue(section.section));
    value.set("channel_count", JsonValue(section.channel_count));
    value.set("track_offset", JsonValue(section.track_offset));
    JsonValue channels = JsonValue::make_array();
    for (const ChannelSlot& slot : section.channels) channels.push_back(channel_tree(slot, detail));
    value.set("channels", std::move(channels));
    sections.push_back(std::move(value));
  }
  payload.set("sections", std::move(sections));
  JsonValue transport = JsonValue::make_object();
  transport.set("playing", JsonValue(snapshot.transport.playing));
  transport.set("paused", JsonValue(snapshot.transport.paused));
  transport.set("recording", JsonValue(snapshot.transport.recording));
  payload.set("transport", std::move(transport));
  JsonValue master = JsonValue::make_object();
  master.set("volume_half_steps", JsonValue(snapshot.master_volume_half_steps));
  master.set("muted", JsonValue(snapshot.master_muted));
  master.set("selected", JsonValue(snapshot.master_selected));
  // The master's fx_chain key is added only when it applies. Writing an empty array here instead
  // would change the expected bytes for the other cases.
  if (detail == SnapshotDetailMode::fx && snapshot.master_selected) {
    master.set("fx_chain", make_fx_chain_value(snapshot.master_fx_chain));
  }
  payload.set("master", std::move(master));
  JsonValue message = JsonValue::make_object();
  message.set("type", JsonValue(std::string(type)));
  message.set("seq", JsonValue(id));
  message.set("payload", std::move(payload));
  return message.dump();
}

// An EQ with a response curve and four bands that differ in the fields the writer could get wrong.
// Only band 1's frequency comes from the caller, which lets a row plant an infinity or NaN among
// otherwise finite numbers.
FxState make_reaeq(double frequency_of_band_1) {
  FxState fx;
  fx.index = 0;
  fx.name = "VST: ReaEQ (Cockos)";
  fx.is_reaeq = true;
  fx.reaeq_response_valid = true;
  // The curve is synthetic: x climbs by 3 from 4, and y cycles through 100 to 163. Neighbouring
  // points differ, so a skipped or repeated point shows up in the bytes.
  for (std::size_t i = 0; i < kResponsePointCount; ++i) {
    fx.response_x[i] = static_cast<std::uint16_t>(4 + 3 * i);
    fx.response_y[i] = static_cast<std::uint16_t>(100 + i % 64);
  }
  // Band 2 is disabled and so has no valid curve, though its curve array is filled like the
  // others. Band 3 has a gain of negative zero, and values such as 0.1 * (b + 1) have no exact
  // binary form, so they exercise the full 17-digit output.
  for (int b = 0; b < 4; ++b) {
    ReaEqBandState band;
    band.index = b;
    band.band_type = b == 0 ? 0 : 8;
    band.band_index = b;
    band.enabled = b != 2;
    band.enabled_known = true;
    band.type = b;
    band.frequency_hz = b == 1 ? frequency_of_band_1 : 100.0 * (b + 1) * 3.7;
    band.gain_db = b == 3 ? -0.0 : -3.25 + b * 1.1;
    band.q = 0.1 * (b + 1);
    band.curve_valid = band.enabled;
    band.curve_y.fill(static_cast<std::uint16_t>(130 + b));
    fx.reaeq_bands.push_back(band);
  }
  FxParamState bypass;
  bypass.index = 9;
  bypass.name = "Bypass";
  bypass.display_value = "Off";
  bypass.is_toggle = true;
  FxParamState gain;
  gain.index = 1;
  gain.name = "Gain";
  // The parameter indexes are 1 and 9, not positions 0 and 1, so writing the loop counter in place
  // of the stored index would be noticed.
  fx.params = {gain, bypass};
  return fx;
}

FxState make_plain_fx(std::string name) {
  FxState fx;
  fx.index = 1;
  fx.name = std::move(name);
  fx.enabled = false;
  // Each parameter has a tab in its name and a two-byte UTF-8 degree sign in its display text, so
  // one needs an escape and the other must pass through. The flags differ by position: only 0 is a
  // toggle, even ones are dB, and only 3 has no_new_value.
  for (int p = 0; p < 6; ++p) {
    FxParamState param;
    param.index = p;
    param.name = "P\t" + std::to_string(p);
    param.value_percent = p * 17;
    param.value_per_mille = p * 170;
    param.db_control_value = 280 - p;
    param.display_value = "-" + std::to_string(p) + " dB \xc2\xb0";
    param.is_toggle = p == 0;
    param.is_db = p % 2 == 0;
    param.no_new_value = p == 3;
    fx.params.push_back(param);
  }
  return fx;
}

// Builds one section of the given size, with names supplied by a callback. Everything else follows
// from the strip's position, so equal arguments give equal snapshots.
MixerSnapshot make_bank(int channels, std::string (*name)(int)) {
  MixerSnapshot snapshot;
  snapshot.session_id = "session-7";
  snapshot.revision = 9001;
  snapshot.project_generation = 4;
  // In order these are playing, paused and recording. Playing and paused are both set because the
  // message carries them as independent flags.
  snapshot.transport = {true, true, false};
  snapshot.master_volume_half_steps = 260;
  snapshot.master_muted = true;
  BankSectionState section;
  section.section = 1;
  section.channel_count = channels;
  section.track_offset = 0;
  // The fields use different moduli so that their patterns drift apart and two swapped members
  // rarely agree along the whole bank. Pan runs from -100 upwards and reaches 27 at the last of
  // 128 strips.
  for (int i = 0; i < channels; ++i) {
    ChannelSlot slot;
    slot.channel = i + 1;
    slot.track_index = i;
    slot.track_number = i + 1;
    slot.assigned = i % 9 != 8;
    slot.name = name(i);
    slot.volume_percent = i % 101;
    slot.pan_percent = i % 201 - 100;
    slot.muted = i % 3 == 0;
    slot.soloed = i % 7 == 0;
    // Only position 5 is ever selected, so a bank of fewer than six strips has no selected strip,
    // and then no sends at sends detail and no chain at fx detail.
    slot.selected = i == 5;
    slot.automation_mode = i % 6;
    slot.automation_label = i % 2 == 0 ? "Trim/Read" : "Touch";
    slot.volume_half_steps = i * 2 % 261;
    slot.inverted = i % 4 == 0;
    slot.record_enabled = i % 5 == 0;
    slot.color_set = i % 2 == 1;
    slot.color_rgb = i % 2 == 1 ? 0xFFFFFFu - static_cast<std::uint32_t>(i) : 0u;
    slot.main_send_enabled = i % 6 != 0;
    // Strips carry zero to three sends in rotation. Position 5 gets one, position 3 gets three,
    // and the third send's name contains quotes.
    for (int s = 0; s < i % 4; ++s) {
      SendState send;
      send.index = s;
      send.name = "Bus " + std::to_string(s) + (s == 2 ? " \"FX\"" : "");
      send.volume_half_steps = 200 + s;
      send.pan_percent = -s * 10;
      send.active = s != 1;
      send.color_set = s == 0;
      send.color_rgb = 0x00FF00;
      send.no_new_value = s == 2;
      slot.sends.push_back(send);
    }
    if (slot.selected) slot.fx_chain = {make_reaeq(1200.0), make_plain_fx("JS: Delay")};
    section.channels.push_back(std::move(slot));
  }
  snapshot.sections.push_back(std::move(section));
  return snapshot;
}

std::string plain_name(int i) { return "Track " + std::to_string(i + 1); }
std::string escaped_name(int i) {
  static const char* const kNames[] = {
      "Kick \"In\"", "Back\\slash", "Tab\there", "Line\nbreak", "Caf\xc3\xa9 \xe6\xbc\xa2",
      "Emoji \xf0\x9f\x8e\xb8", std::string("Ctl \x01\x1f", 6).c_str(), "", "Slash /"};
  return kNames[i % 9];
}

// name is only the label shown when a comparison fails; snapshot and detail are the input.
struct SnapshotRow {
  const char* name;
  MixerSnapshot snapshot;
  SnapshotDetailMode detail;
};

// Snapshots are copied into the rows, so a local one may be changed freely until the point where
// it is pushed.
std::vector<SnapshotRow> snapshot_rows() {
  std::vector<SnapshotRow> rows;
  rows.push_back({"empty project", MixerSnapshot{}, SnapshotDetailMode::mixer});
  rows.push_back({"empty project at fx detail", MixerSnapshot{}, SnapshotDetailMode::fx});
  for (const SnapshotDetailMode detail :
       {SnapshotDetailMode::mixer, SnapshotDetailMode::sends, SnapshotDetailMode::fx}) {
    rows.push_back({"128 strips with sends", make_bank(128, plain_name), detail});
  }
  rows.push_back({"names with escapes and non-ASCII", make_bank(27, escaped_name),
                  SnapshotDetailMode::mixer});
  MixerSnapshot master_fx = make_bank(8, escaped_name);
  master_fx.master_selected = true;
  master_fx.master_fx_chain = {make_plain_fx("VST: Master \"Limiter\""), make_reaeq(80.0)};
  rows.push_back({"FX and EQ detail on a strip and the master", master_fx, SnapshotDetailMode::fx});
  MixerSnapshot infinite = make_bank(8, plain_name);
  // Channel 5 is the selected strip, and the only one whose chain is written at fx detail; the
  // same values on another channel would go untested. The last EQ is finite, which shows that
  // output continues normally after the nulls.
  infinite.sections[0].channels[5].fx_chain = {
      make_reaeq(std::numeric_limits<double>::infinity()),
      make_reaeq(std::numeric_limits<double>::quiet_NaN()), make_reaeq(5000.0)};
  rows.push_back({"non-finite EQ band numbers", infinite, SnapshotDetailMode::fx});
  MixerSnapshot two_sections = make_bank(3, plain_name);
  // Appending an element of the vector to itself is allowed, since push_back must work even when
  // it reallocates. The copy is then renumbered so that the two sections differ.
  two_sections.sections.push_back(two_sections.sections[0]);
  two_sections.sections[1].section = 2;
  // The revision is 2^64 - 1 and the generation is exactly 2^63, so neither fits a signed 64-bit
  // integer.
  two_sections.revision = std::numeric_limits<std::uint64_t>::max();
  two_sections.project_generation = std::uint64_t{9223372036854775808u};
  rows.push_back({"two sections, unsigned numbers above 2^63", two_sections,
                  SnapshotDetailMode::sends});
  return rows;
}

// Each row is written under both message types, and each time in three ways: as a returned string,
// into a cleared buffer and behind a prefix. All three must give the same message bytes.
TEST(SnapshotWriter, WritesTheBytesOfTheDumpedTree) {
  for (const SnapshotRow& row : snapshot_rows()) {
    for (const char* type : {"mixer_snapshot", "requested_snapshot"}) {
      SCOPED_TRACE(std::string(row.name) + " " + type);
      const std::string expected = snapshot_tree_text(row.snapshot, type, row.detail, 77);
      EXPECT_EQ(make_mixer_snapshot(row.snapshot, type, row.detail, 77), expected);
      // Into a reused buffer that holds a longer text from before, and behind a prefix.
      std::string buffer(100'000, 'x');
      buffer.clear();
      write_mixer_snapshot(buffer, row.snapshot, type, row.detail, 77);
      EXPECT_EQ(buffer, expected);
      // The assignment discards the message just compared. The write must then append, so that the
      // result is the bracket followed by exactly one message.
      buffer = "[";
      write_mixer_snapshot(buffer, row.snapshot, type, row.detail, 77);
      EXPECT_EQ(buffer, "[" + expected);
    }
  }
}

}  // namespace
}  // namespace tallywick
