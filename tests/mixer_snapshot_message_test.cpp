/*
 * Checks the mixer snapshot message against hand-written text and against its parsed form. Fixed
 * builders make a snapshot with one selected and one unselected strip, and matching text builders
 * spell out the JSON expected for it, so the two sets must be changed together. One parameterized
 * suite compares the complete message for each detail mode, and another parses it to see which FX
 * chains are included. The remaining tests cover an empty snapshot, the placeholder snapshot,
 * large integers and an unselected master.
 */
#include "protocol/mixer_snapshot_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_value.h"
#include "protocol/fx_chain_value.h"
#include "support/fx_chain_tree.h"

namespace tallywick {
namespace {

// The fixed values are repeated literally in send_text. The colour is hexadecimal here and decimal
// there: 0x102030 is 1056816.
SendState make_send(std::int32_t index, std::string name) {
  SendState send;
  send.index = index;
  send.name = std::move(name);
  send.volume_half_steps = 200;
  send.pan_percent = -25;
  send.active = false;
  send.color_set = true;
  send.color_rgb = 0x102030;
  send.no_new_value = true;
  return send;
}

// track_index and track_number are offset from channel by 3 and 4, so channel 1 gives 4 and 5 and
// a mix-up of the three shows. The quotes in the name make the expected text depend on escaping.
ChannelSlot make_slot(std::int32_t channel, bool selected) {
  ChannelSlot slot;
  slot.channel = channel;
  slot.track_index = channel + 3;
  slot.track_number = channel + 4;
  slot.assigned = true;
  slot.name = "Kick \"In\"";
  slot.volume_percent = 71;
  slot.pan_percent = -12;
  slot.muted = true;
  slot.soloed = false;
  slot.selected = selected;
  slot.automation_mode = 2;
  slot.automation_label = "TOUCH";
  slot.volume_half_steps = 228;
  slot.inverted = true;
  slot.record_enabled = false;
  slot.color_set = true;
  slot.color_rgb = 0xFFFFFF;
  slot.main_send_enabled = true;
  slot.sends = {make_send(0, "Verb"), make_send(1, "Delay")};
  return slot;
}

// The first strip is selected and the second is not, so one message shows both sides of each
// selection rule. No FX chain is filled in, and tests that need one add it afterwards.
MixerSnapshot make_snapshot(bool master_selected) {
  MixerSnapshot snapshot;
  snapshot.session_id = "session-3";
  snapshot.revision = 41;
  snapshot.project_generation = 2;
  BankSectionState section;
  section.section = 1;
  section.channel_count = 2;
  section.track_offset = 4;
  section.channels = {make_slot(1, true), make_slot(2, false)};
  snapshot.sections = {section};
  snapshot.transport = TransportState{true, false, true};
  snapshot.master_volume_half_steps = 236;
  snapshot.master_muted = false;
  snapshot.master_selected = master_selected;
  return snapshot;
}

std::string send_text(int index, const char* name) {
  return "{\"index\":" + std::to_string(index) + ",\"name\":\"" + name +
         "\",\"volume_half_steps\":200,\"pan_percent\":-25,\"active\":false,\"color_set\":true,"
         "\"color_rgb\":1056816,\"no_new_value\":true}";
}

// Mirrors make_slot member by member. fx_chain is fixed as an empty array, so this text fits only
// strips whose chain is empty or left out.
std::string channel_text(int channel, bool selected, bool with_sends) {
  const std::string sends =
      with_sends ? "[" + send_text(0, "Verb") + "," + send_text(1, "Delay") + "]" : "[]";
  return "{\"channel\":" + std::to_string(channel) +
         ",\"track_index\":" + std::to_string(channel + 3) +
         ",\"track_number\":" + std::to_string(channel + 4) +
         ",\"assigned\":true,\"name\":\"Kick \\\"In\\\"\",\"volume_percent\":71,"
         "\"pan_percent\":-12,\"muted\":true,\"soloed\":false,\"selected\":" +
         (selected ? "true" : "false") +
         ",\"automation_mode\":2,\"automation_label\":\"TOUCH\",\"volume_half_steps\":228,"
         "\"inverted\":true,\"record_enabled\":false,\"color_set\":true,\"color_rgb\":16777215,"
         "\"main_send_enabled\":true,\"sends\":" +
         sends + ",\"fx_chain\":[]}";
}

// Joins the pieces into the complete message for make_snapshot. The sequence number 9 is part of
// the literal, so the message under test has to be made with id 9.
std::string snapshot_text(const char* type, const char* detail, bool sends_on_first,
                          bool sends_on_second, const char* master) {
  return std::string("{\"type\":\"") + type +
         "\",\"seq\":9,\"payload\":{\"session_id\":\"session-3\",\"revision\":41,"
         "\"project_generation\":2,\"origin\":\"reaper\",\"detail\":\"" +
         detail +
         "\",\"sections\":[{\"section\":1,\"channel_count\":2,\"track_offset\":4,"
         "\"channels\":[" +
         channel_text(1, true, sends_on_first) + "," + channel_text(2, false, sends_on_second) +
         "]}],\"transport\":{\"playing\":true,\"paused\":false,\"recording\":true},\"master\":" +
         master + "}}";
}

constexpr const char* kMasterThree =
    "{\"volume_half_steps\":236,\"muted\":false,\"selected\":false}";
constexpr const char* kMasterSelected =
    "{\"volume_half_steps\":236,\"muted\":false,\"selected\":true}";
// For a selected master at fx detail. The chain is empty in this snapshot, but the key is still
// expected, which separates an empty chain from an omitted one.
constexpr const char* kMasterSelectedWithChain =
    "{\"volume_half_steps\":236,\"muted\":false,\"selected\":true,\"fx_chain\":[]}";

// One detail mode with the output expected for it. label becomes part of the test name, so it must
// be unique and limited to letters, digits and underscores.
struct DetailRow {
  const char* label;
  SnapshotDetailMode detail;
  bool master_selected;
  const char* detail_name;
  bool sends_on_selected;
  bool sends_on_other;
  const char* master;
};

class MixerSnapshotDetailTest : public ::testing::TestWithParam<DetailRow> {};

// Compares the whole text and not parsed values, so a change in member order fails as well as a
// wrong value.
TEST_P(MixerSnapshotDetailTest, WritesEveryMemberInOrderForTheDetail) {
  const DetailRow& row = GetParam();
  EXPECT_EQ(
      make_mixer_snapshot(make_snapshot(row.master_selected), "mixer_snapshot", row.detail, 9),
      snapshot_text("mixer_snapshot", row.detail_name, row.sends_on_selected, row.sends_on_other,
                    row.master));
}

// Each named mode appears with the master unselected and selected. Selecting it changes only its
// own flag, except at fx detail, where the fx_chain key is added too.
INSTANTIATE_TEST_SUITE_P(
    Details, MixerSnapshotDetailTest,
    ::testing::Values(
        DetailRow{"mixer", SnapshotDetailMode::mixer, false, "mixer", true, true, kMasterThree},
        DetailRow{"mixer_master_selected", SnapshotDetailMode::mixer, true, "mixer", true, true,
                  kMasterSelected},
        DetailRow{"sends", SnapshotDetailMode::sends, false, "sends", true, false, kMasterThree},
        DetailRow{"sends_master_selected", SnapshotDetailMode::sends, true, "sends", true, false,
                  kMasterSelected},
        DetailRow{"fx", SnapshotDetailMode::fx, false, "fx", false, false, kMasterThree},
        DetailRow{"fx_master_selected", SnapshotDetailMode::fx, true, "fx", false, false,
                  kMasterSelectedWithChain},
        // A value outside the enumeration is named "mixer" but carries no sends.
        DetailRow{"unknown", static_cast<SnapshotDetailMode>(7), true, "mixer", false, false,
                  kMasterSelected}),
    [](const ::testing::TestParamInfo<DetailRow>& info) { return std::string(info.param.label); });

// A default snapshot fixes the defaults as they appear in the message: empty session id, zero
// counters, an empty sections array and a master volume of 240 half steps.
TEST(MixerSnapshotMessageTest, SnapshotWithoutSectionsStillCarriesTransportAndMaster) {
  MixerSnapshot snapshot;
  EXPECT_EQ(
      make_mixer_snapshot(snapshot, "requested_snapshot", SnapshotDetailMode::mixer, 1),
      "{\"type\":\"requested_snapshot\",\"seq\":1,\"payload\":{\"session_id\":\"\","
      "\"revision\":0,\"project_generation\":0,\"origin\":\"reaper\",\"detail\":\"mixer\","
      "\"sections\":[],\"transport\":{\"playing\":false,\"paused\":false,\"recording\":false},"
      "\"master\":{\"volume_half_steps\":240,\"muted\":false,\"selected\":false}}}");
}

// Compares sizes with the snapshot itself, so the test does not depend on how many slots the
// placeholder has. It does rely on there being at least one section, because the first is indexed
// directly.
TEST(MixerSnapshotMessageTest, PlaceholderSnapshotIsValidJsonWithAllSlots) {
  const MixerSnapshot snapshot = make_initial_mixer_snapshot("session-1", 5);
  const auto parsed =
      JsonValue::parse(make_mixer_snapshot(snapshot, "mixer_snapshot", SnapshotDetailMode::fx, 2));
  ASSERT_TRUE(parsed.has_value());
  const JsonValue* payload = parsed->find("payload");
  ASSERT_NE(payload, nullptr);
  const JsonValue* sections = payload->find("sections");
  ASSERT_NE(sections, nullptr);
  ASSERT_EQ(sections->items().size(), snapshot.sections.size());
  EXPECT_EQ(sections->items()[0].find("channels")->items().size(),
            snapshot.sections[0].channels.size());
}

TEST(MixerSnapshotMessageTest, LargeIdsAndRevisionsAreWrittenInFull) {
  MixerSnapshot snapshot;
  // This is 2^53 + 1; a detour through double would round it to 9007199254740992. The id passed
  // below is 2^32, which would become 0 in 32 bits.
  snapshot.revision = 9'007'199'254'740'993ull;  // above the range a double holds exactly
  const std::string text =
      make_mixer_snapshot(snapshot, "mixer_snapshot", SnapshotDetailMode::mixer, 4'294'967'296ull);
  // The comma in the searched text marks the end of the number, so a longer number that starts
  // with the same digits does not match.
  EXPECT_NE(text.find("\"seq\":4294967296,"), std::string::npos);
  EXPECT_NE(text.find("\"revision\":9007199254740993,"), std::string::npos);
}

FxState make_fx(std::int32_t index, const char* name) {
  FxState fx;
  fx.index = index;
  fx.name = name;
  FxParamState param;
  param.index = 0;
  param.name = "Thresh";
  param.display_value = "-12.0 dB";
  fx.params = {param};
  return fx;
}

// The two flags say where a chain is expected. The unselected strip needs no flag because its
// array must be empty in each row.
struct FxChainRow {
  const char* label;
  SnapshotDetailMode detail;
  bool chain_on_selected;
  bool chain_on_master;
};

class MixerSnapshotFxChainTest : public ::testing::TestWithParam<FxChainRow> {};

TEST_P(MixerSnapshotFxChainTest, OnlySelectedStripsCarryTheirChainsAtFxDetail) {
  const FxChainRow& row = GetParam();
  MixerSnapshot snapshot = make_snapshot(true);
  // A reference into the snapshot, so the chains set here are the ones written, and the same
  // records serve later to build the expected value.
  std::vector<ChannelSlot>& channels = snapshot.sections[0].channels;
  channels[0].fx_chain = {make_fx(0, "ReaGate"), make_fx(1, "ReaComp")};
  // The unselected strip gets a chain on purpose: an empty array in the output then proves that it
  // was filtered out, not that there was nothing to write.
  channels[1].fx_chain = {make_fx(0, "Unselected")};
  snapshot.master_fx_chain = {make_fx(0, "Master Limiter")};
  const auto parsed =
      JsonValue::parse(make_mixer_snapshot(snapshot, "mixer_snapshot", row.detail, 3));
  ASSERT_TRUE(parsed.has_value());
  const JsonValue& payload = *parsed->find("payload");
  const auto& slots = payload.find("sections")->items()[0].find("channels")->items();
  const JsonValue* master_chain = payload.find("master")->find("fx_chain");
  EXPECT_EQ(slots[0].find("fx_chain")->dump(),
            row.chain_on_selected ? make_fx_chain_value(channels[0].fx_chain).dump() : "[]");
  EXPECT_EQ(slots[1].find("fx_chain")->dump(), "[]");
  // The master differs from a strip here: without a chain to send, its key must be missing, so
  // find has to return null instead of an empty array.
  if (row.chain_on_master) {
    ASSERT_NE(master_chain, nullptr);
    EXPECT_EQ(master_chain->dump(), make_fx_chain_value(snapshot.master_fx_chain).dump());
  } else {
    EXPECT_EQ(master_chain, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Details, MixerSnapshotFxChainTest,
    ::testing::Values(FxChainRow{"fx", SnapshotDetailMode::fx, true, true},
                      FxChainRow{"sends", SnapshotDetailMode::sends, false, false},
                      FxChainRow{"mixer", SnapshotDetailMode::mixer, false, false}),
    [](const ::testing::TestParamInfo<FxChainRow>& info) {
      return std::string(info.param.label);
    });

// Sets a chain on an unselected master, so that fx detail alone is shown not to be enough. The
// parameterized suite above always selects the master and cannot cover this case.
TEST(MixerSnapshotMessageTest, UnselectedMasterSendsNoChainEvenAtFxDetail) {
  MixerSnapshot snapshot = make_snapshot(false);
  snapshot.master_fx_chain = {make_fx(0, "Master Limiter")};
  const auto parsed =
      JsonValue::parse(make_mixer_snapshot(snapshot, "mixer_snapshot", SnapshotDetailMode::fx, 3));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->find("payload")->find("master")->find("fx_chain"), nullptr);
}

}  // namespace
}  // namespace tallywick
