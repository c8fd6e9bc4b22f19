/*
 * Pins the wire form of FX states at two levels, binary and JSON. The fixtures make_param,
 * make_band and make_reaeq fill states with patterned values; encode_reaeq_curve_block turns such
 * a state into bytes that are checked by offset, and make_fx_chain_value turns it into JSON that
 * is mostly compared as whole text. The JSON tests build their expected base64 with the same block
 * encoder, so the byte layout itself is held by the block tests. Fixtures and expected text must
 * change together, because the text spells out the fixtures' values down to member order.
 */
#include "protocol/reaeq_curve_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/base64.h"
#include "json/json_value.h"
#include "protocol/fx_chain_value.h"
#include "support/fx_chain_tree.h"

namespace tallywick {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The percent and per-mille values are not multiples of one another, so a mix-up between them
// shows in the text. is_toggle is set for index 0 alone and no_new_value for index 1 alone, which
// lets the three parameters used here tell those flags apart.
FxParamState make_param(std::int32_t index, std::string name) {
  FxParamState param;
  param.index = index;
  param.name = std::move(name);
  param.value_percent = 50;
  param.value_per_mille = 501;
  param.db_control_value = 200;
  param.display_value = "-20.0 dB";
  param.is_toggle = index == 0;
  param.is_db = true;
  param.no_new_value = index == 1;
  return param;
}

// with_curve drives both enabled and curve_valid, so a band without a curve is also a disabled
// one. filter_type and bandwidth are filled in too, although the expected band text has no member
// for them.
ReaEqBandState make_band(std::int32_t slot, bool with_curve) {
  ReaEqBandState band;
  band.index = slot;
  band.band_type = 2;
  band.band_index = slot;
  band.enabled = with_curve;
  band.enabled_known = true;
  band.type = 4;
  band.frequency_hz = 1000.0;
  band.gain_db = -2.5;
  band.q = 0.75;
  band.filter_type = 8;
  band.bandwidth = 1.5;
  band.curve_valid = with_curve;
  for (std::size_t i = 0; i < band.curve_y.size(); ++i) {
    // The slot sits in the high byte and the point in the low one: slot 2, point 255 gives 0xA2FF.
    // With 256 points the low byte never carries into the slot.
    band.curve_y[i] = static_cast<std::uint16_t>(0xA000 + slot * 0x100 + i);
  }
  return band;
}

// A ReaEQ whose bands carry a curve where `curves` says so.
FxState make_reaeq(const std::vector<bool>& curves) {
  FxState fx;
  fx.index = 1;
  fx.name = "ReaEQ (Cockos)";
  fx.is_reaeq = true;
  fx.reaeq_response_valid = true;
  for (std::size_t i = 0; i < fx.response_x.size(); ++i) {
    // x climbs to 4 + 3 · 255 = 769, too large for one byte, so both bytes of an x value matter.
    // The y values, 0x0100 to 0x01FF, cannot be mistaken for a band curve, which starts at 0xA000.
    fx.response_x[i] = static_cast<std::uint16_t>(4 + 3 * i);
    fx.response_y[i] = static_cast<std::uint16_t>(0x0100 + i);
  }
  for (std::size_t slot = 0; slot < curves.size(); ++slot) {
    fx.reaeq_bands.push_back(make_band(static_cast<std::int32_t>(slot), curves[slot]));
  }
  fx.params = {make_param(0, "Bypass"), make_param(1, "Freq-Low Shelf"), make_param(2, "Wet")};
  return fx;
}

// Reads the high byte first: 0x03, 0x10 gives 0x0310. Nothing checks the bounds, so a caller has
// to establish the block's size beforehand.
std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// ---------------------------------------------------------------------------------------------
// The curve block.

TEST(ReaEqCurveBlockTest, AppendsHighByteFirst) {
  // The byte already present shows that values are added at the end and leave earlier content
  // alone.
  std::vector<std::uint8_t> bytes = {0x55};
  append_u16be(bytes, 0x0310);
  append_u16be(bytes, 0xFF01);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x55, 0x03, 0x10, 0xFF, 0x01}));
}

TEST(ReaEqCurveBlockTest, SmallBlockByteForByte) {
  // The middle band has no curve, so a record's place in the block differs from its band position:
  // the second record belongs to band 2.
  const std::vector<std::uint8_t> block = encode_reaeq_curve_block(make_reaeq({true, false, true}));
  // This has to stop the test on a mismatch, since the reads below go up to byte 2065 and would
  // run past a shorter block.
  ASSERT_EQ(block.size(), 1040u + 2 * 513u);
  // Byte 14 is the number of band records, here 2.
  const std::vector<std::uint8_t> header = {'T', 'W', 'E', 'Q', 0x01, 0x00, 0x01, 0x00,
                                            0x03, 0x10, 0x01, 0x08, 0x00, 0x84, 0x02, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 16), header);
  // Offsets follow from 256 two-byte values per curve: the header ends at 16, x at 16 + 512 = 528
  // and y at 528 + 512 = 1040. A record is one position byte plus 512 curve bytes, hence the step
  // of 513 and the first band value at 1041.
  for (std::size_t i = 0; i < 256; ++i) {
    ASSERT_EQ(u16_at(block, 16 + 2 * i), 4 + 3 * i) << "x " << i;
    ASSERT_EQ(u16_at(block, 528 + 2 * i), 0x0100 + i) << "y " << i;
    ASSERT_EQ(u16_at(block, 1041 + 2 * i), 0xA000 + i) << "band 0, y " << i;
    ASSERT_EQ(u16_at(block, 1041 + 513 + 2 * i), 0xA200 + i) << "band 2, y " << i;
  }
  // The records name the band positions, skipping the band without a curve.
  EXPECT_EQ(block[1040], 0);
  EXPECT_EQ(block[1040 + 513], 2);
  // First and last bytes of the aggregate y curve and of the last record.
  EXPECT_EQ(block[528], 0x01);
  EXPECT_EQ(block[529], 0x00);
  // The last value is band 2, point 255: 0xA200 + 255 = 0xA2FF.
  EXPECT_EQ(block[block.size() - 2], 0xA2);
  EXPECT_EQ(block[block.size() - 1], 0xFF);
}

struct BlockRow {
  const char* label;
  FxState fx;
  std::size_t size;  // 0: no block
};

// Takes the state by value, so the flag is cleared in a copy while the curves and bands stay
// filled in. That makes the flag the sole reason for an empty block.
FxState without(FxState fx, bool FxState::*flag) {
  fx.*flag = false;
  return fx;
}

class ReaEqCurveBlockSizeTest : public ::testing::TestWithParam<BlockRow> {};

// The record count is derived back from the length: (2579 - 1040) / 513 = 3. It is read only from
// a block that exists, because an empty one has no byte 14.
TEST_P(ReaEqCurveBlockSizeTest, LengthFollowsTheBandCurves) {
  const BlockRow& row = GetParam();
  const std::vector<std::uint8_t> block = encode_reaeq_curve_block(row.fx);
  EXPECT_EQ(block.size(), row.size);
  if (!block.empty()) {
    EXPECT_EQ(block[14], (row.size - 1040) / 513);
  }
}

// Six curves still fit, 1040 + 6 · 513 = 4118 bytes, while a seventh yields no block at all
// instead of a shortened one. The labels become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaEqCurveBlockSizeTest,
    ::testing::Values(
        BlockRow{"all_bands_disabled", make_reaeq({false, false, false, false}), 1040},
        BlockRow{"no_bands", make_reaeq({}), 1040},
        BlockRow{"slots_0_1_3", make_reaeq({true, true, false, true}), 2579},
        BlockRow{"six_curves", make_reaeq({true, true, true, true, true, true}), 4118},
        BlockRow{"seven_curves", make_reaeq({true, true, true, true, true, true, true}), 0},
        BlockRow{"not_reaeq_but_curves_valid",
                 without(make_reaeq({true, true}), &FxState::is_reaeq), 0},
        BlockRow{"response_invalid",
                 without(make_reaeq({true, true}), &FxState::reaeq_response_valid), 0}),
    [](const ::testing::TestParamInfo<BlockRow>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// The FX chain value.

constexpr const char* kParamBypass =
    "{\"index\":0,\"name\":\"Bypass\",\"value_percent\":50,\"value_per_mille\":501,"
    "\"db_control_value\":200,\"display_value\":\"-20.0 dB\",\"is_toggle\":true,\"is_db\":true,"
    "\"no_new_value\":false}";
// Must match make_param(1, ...) exactly: is_toggle turns false and no_new_value true compared with
// the bypass parameter.
constexpr const char* kParamFreq =
    "{\"index\":1,\"name\":\"Freq-Low Shelf\",\"value_percent\":50,\"value_per_mille\":501,"
    "\"db_control_value\":200,\"display_value\":\"-20.0 dB\",\"is_toggle\":false,\"is_db\":true,"
    "\"no_new_value\":true}";
constexpr const char* kParamWet =
    "{\"index\":2,\"name\":\"Wet\",\"value_percent\":50,\"value_per_mille\":501,"
    "\"db_control_value\":200,\"display_value\":\"-20.0 dB\",\"is_toggle\":false,\"is_db\":true,"
    "\"no_new_value\":false}";

// The slot appears twice, as index and as band_index, just as make_band sets them. The frequency
// 1000.0 is expected without a fraction.
std::string band_text(int slot, bool enabled) {
  const std::string s = std::to_string(slot);
  const char* on = enabled ? "true" : "false";
  return "{\"index\":" + s + ",\"band_type\":2,\"band_index\":" + s + ",\"enabled\":" + on +
         ",\"enabled_known\":true,\"type\":4,\"frequency_hz\":1000,\"gain_db\":-2.5,\"q\":0.75}";
}

// Wraps the state in a chain of one, which is why the expected texts begin and end with array
// brackets.
std::string chain_text(const FxState& fx) {
  return make_fx_chain_value(std::vector<FxState>{fx}).dump();
}

// A plain FX still carries an empty reaeq_bands array, but none of the reaeq_response members, not
// even a false valid flag.
TEST(FxChainValueTest, PlainFxCarriesEveryParameterAndNoCurveMembers) {
  FxState fx;
  fx.index = 2;
  fx.name = "ReaComp (Cockos)";
  fx.enabled = false;
  fx.params = {make_param(0, "Bypass"), make_param(1, "Freq-Low Shelf"), make_param(2, "Wet")};
  EXPECT_EQ(chain_text(fx),
            std::string("[{\"index\":2,\"name\":\"ReaComp (Cockos)\",\"is_reaeq\":false,"
                        "\"enabled\":false,\"reaeq_bands\":[],\"params\":[") +
                kParamBypass + "," + kParamFreq + "," + kParamWet + "]}]");
}

// Three parameters go in and the one with index 0 comes out. The second band has no curve yet is
// still listed, so the band list and the block's records can differ in length.
TEST(FxChainValueTest, ReaEqCarriesBandsCurveAndOnlyBypass) {
  const FxState fx = make_reaeq({true, false});
  const std::string base64 = encode_base64(encode_reaeq_curve_block(fx));
  EXPECT_EQ(chain_text(fx),
            "[{\"index\":1,\"name\":\"ReaEQ (Cockos)\",\"is_reaeq\":true,\"enabled\":true,"
            "\"reaeq_bands\":[" +
                band_text(0, true) + "," + band_text(1, false) +
                "],\"reaeq_response_valid\":true,"
                "\"reaeq_response_format\":\"tweq-u16be-base64-v1\","
                "\"reaeq_response_base64\":\"" +
                base64 + "\",\"params\":[" + kParamBypass + "]}]");
  // The text is the whole block: header first, 1040 + 513 bytes in all.
  EXPECT_EQ(base64.rfind("VFdFUQEAAQADEAEIAIQB", 0), 0u);
  // Base64 turns each started group of three bytes into four characters: 1553 bytes make 518
  // groups, 2072 characters.
  EXPECT_EQ(base64.size(), (1040u + 513u + 2u) / 3u * 4u);
}

// A valid response with no band curve still needs the aggregate curve, so 1040 bytes are sent: 347
// groups of four characters, 1388 in all.
TEST(FxChainValueTest, ReaEqWithoutBandCurvesSendsTheHeaderOnlyBlock) {
  const JsonValue value = make_fx_chain_value(std::vector<FxState>{make_reaeq({false, false})});
  const JsonValue* base64 = value.items()[0].find("reaeq_response_base64");
  ASSERT_NE(base64, nullptr);
  EXPECT_EQ(base64->as_string().size(), 1388u);
  EXPECT_EQ(base64->as_string().rfind("VFdFUQEAAQADEAEIAIQA", 0), 0u);
}

// The valid flag and the format stay while the base64 member disappears. The only parameter has
// index 2, so params comes out empty: the cut to the bypass parameter does not depend on a valid
// curve.
TEST(FxChainValueTest, InvalidCurveIsSaidSoAndKeepsTheBands) {
  FxState fx = make_reaeq({true});
  fx.reaeq_response_valid = false;  // as at a 32 kHz sample rate
  fx.params = {make_param(2, "Wet")};
  EXPECT_EQ(chain_text(fx),
            "[{\"index\":1,\"name\":\"ReaEQ (Cockos)\",\"is_reaeq\":true,\"enabled\":true,"
            "\"reaeq_bands\":[" +
                band_text(0, true) +
                "],\"reaeq_response_valid\":false,"
                "\"reaeq_response_format\":\"tweq-u16be-base64-v1\",\"params\":[]}]");
}

// The state itself says its response is valid; the false in the JSON comes from the block being
// empty for seven curves.
TEST(FxChainValueTest, CurveTheBlockCannotCarryIsReportedInvalid) {
  const JsonValue value = make_fx_chain_value(
      std::vector<FxState>{make_reaeq({true, true, true, true, true, true, true})});
  const JsonValue& fx = value.items()[0];
  EXPECT_FALSE(fx.find("reaeq_response_valid")->as_bool(true));
  EXPECT_EQ(fx.find("reaeq_response_base64"), nullptr);
}

// The is_reaeq flag decides, not the name or the response flag, which both still point to a ReaEQ
// here.
TEST(FxChainValueTest, NamedReaEqThatIsNotCompleteListsEveryParameter) {
  FxState fx = make_reaeq({});
  fx.is_reaeq = false;
  const JsonValue value = make_fx_chain_value(std::vector<FxState>{fx});
  const JsonValue& encoded = value.items()[0];
  EXPECT_EQ(encoded.find("params")->items().size(), 3u);
  EXPECT_EQ(encoded.find("reaeq_response_valid"), nullptr);
  EXPECT_EQ(encoded.find("reaeq_response_format"), nullptr);
}

// Two entries share index 0 and stand on either side of index 1, so sorting by index or dropping
// duplicates would show.
TEST(FxChainValueTest, KeepsChainOrder) {
  FxState first;
  first.index = 0;
  first.name = "ReaGate";
  const JsonValue value =
      make_fx_chain_value(std::vector<FxState>{first, make_reaeq({true}), first});
  ASSERT_EQ(value.items().size(), 3u);
  EXPECT_EQ(value.items()[0].find("name")->as_string(), "ReaGate");
  EXPECT_TRUE(value.items()[1].find("is_reaeq")->as_bool());
  EXPECT_EQ(value.items()[2].find("name")->as_string(), "ReaGate");
  EXPECT_EQ(make_fx_chain_value(std::vector<FxState>{}).dump(), "[]");
}

// A frequency, gain or Q that is not finite would reach the serializer as null; such a ReaEQ is
// sent as a plain FX instead.
TEST(FxChainValueTest, NonFiniteBandNumbersNeverReachTheSerializer) {
  struct Row {
    const char* label;
    double ReaEqBandState::*field;
    double value;
  };
  for (const Row& row : {Row{"frequency inf", &ReaEqBandState::frequency_hz, kInf},
                         Row{"frequency nan", &ReaEqBandState::frequency_hz, kNaN},
                         Row{"gain -inf", &ReaEqBandState::gain_db, -kInf},
                         Row{"q nan", &ReaEqBandState::q, kNaN}}) {
    FxState fx = make_reaeq({true, true});
    // One bad number in one of two bands is enough to turn the whole FX plain: the good band goes
    // too, and the parameters come back in full.
    fx.reaeq_bands[1].*row.field = row.value;
    const std::string text = chain_text(fx);
    EXPECT_EQ(text.find("null"), std::string::npos) << row.label;
    EXPECT_EQ(text,
              std::string("[{\"index\":1,\"name\":\"ReaEQ (Cockos)\",\"is_reaeq\":false,"
                          "\"enabled\":true,\"reaeq_bands\":[],\"params\":[") +
                  kParamBypass + "," + kParamFreq + "," + kParamWet + "]}]")
        << row.label;
  }
}

}  // namespace
}  // namespace tallywick
