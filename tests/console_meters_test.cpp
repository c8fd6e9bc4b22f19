// The console's meters: masks the server's own quantisation produces, decoded back into
// segment counts, read out of a vu_update and drawn in the live view.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "model/mixer_state.h"
#include "mixer/vu_meter.h"
#include "protocol/vu_update_message.h"
#include "snapshot_view.h"
#include "strip_table.h"
#include "vu_levels.h"
#include "vu_view.h"

namespace tallywick {
namespace {

// Turns decibels into a linear amplitude, where 0 dB is 1.0, -20 dB is 0.1 and 6 dB is about
// 1.995. The level meters' mask functions take this form.
double peak_at(double db) { return std::pow(10.0, db / 20.0); }

// Segments of a meter that a level lights: every threshold at or below it.
int thresholds_reached(const std::function<double(int)>& segment_db, int segments, double db) {
  int reached = 0;
  for (int segment = 1; segment <= segments; ++segment) {
    // The loop keeps the last segment that matches, which equals the number lit as long as
    // thresholds rise with the segment number. A level below all of them leaves 0.
    if (segment_db(segment) <= db) reached = segment;
  }
  return reached;
}

// Sweeps levels across every threshold (exactly on it and just below it) and checks that
// decoding the server's mask gives the segments the level reaches.
TEST(ConsoleMetersTest, DecodingTheServersMasksGivesTheLevelsSegments) {
  // Describes one meter as data, so the same sweep runs over all three. Segments are numbered from
  // 1, and `segment_db` gives the threshold of each.
  struct Meter {
    const char* name;
    int segments;
    std::function<double(int)> segment_db;
    std::function<int(double)> decode_level;  // level in dB -> decoded segments
  };
  const std::vector<Meter> meters{
      {"channel", meters::kChannelSegments, meters::channel_segment_db,
       [](double db) {
         return meters::decode_channel_mask(vu_meter::channel_strip_mask(peak_at(db))).segments;
       }},
      {"preamp", meters::kPreampSegments, meters::preamp_segment_db,
       [](double db) {
         return meters::decode_preamp_mask(vu_meter::preamp_meter_mask(peak_at(db)));
       }},
      {"main", meters::kMainSegments, meters::main_segment_db,
       [](double db) { return meters::decode_main_mask(vu_meter::main_meter_mask(peak_at(db))); }},
  };
  for (const Meter& meter : meters) {
    // Two fixed levels join the thresholds: -200 dB, a peak of about 1e-10, and 6 dB, which is
    // above full scale.
    std::vector<double> levels{-200.0, 6.0};
    for (int segment = 1; segment <= meter.segments; ++segment) {
      levels.push_back(meter.segment_db(segment));
      // The pair pins each threshold from both sides: the exact level must light the segment, and
      // a hundredth of a decibel less must not.
      levels.push_back(meter.segment_db(segment) - 0.01);
    }
    for (const double db : levels) {
      EXPECT_EQ(meter.decode_level(db), thresholds_reached(meter.segment_db, meter.segments, db))
          << meter.name << " at " << db << " dB";
    }
  }
  // Gain reduction counts upwards in dB, from the shallowest segment (2 dB) to 30 dB.
  for (int segment = 1; segment <= meters::kReductionSegments; ++segment) {
    // Reduction is passed to the mask function in dB directly, without `peak_at`. Just below the
    // first threshold the expected count is 0.
    const double db = meters::reduction_segment_db(segment);
    EXPECT_EQ(meters::decode_dynamics_mask(vu_meter::dynamics_meter_mask(db)).segments, segment);
    EXPECT_EQ(meters::decode_dynamics_mask(vu_meter::dynamics_meter_mask(db - 0.01)).segments,
              segment - 1);
  }
}

TEST(ConsoleMetersTest, DecodesTheMaskLayoutsAtTheirEdges) {
  struct ChannelRow {
    std::uint32_t mask;
    int segments;
    bool compressor;
  };
  // Levels sit in bits 1 to 6 and the compressor flag in bit 7. So 0x7E lights six segments, 0x80
  // is the flag alone, and 0x22 has bits 1 and 5 set and reads as 5.
  for (const ChannelRow& row : std::vector<ChannelRow>{{0x00, 0, false},
                                                       {0x02, 1, false},
                                                       {0x7E, 6, false},
                                                       {0x80, 0, true},
                                                       {0xFE, 6, true},
                                                       {0x01, 0, false},  // bit 0 is never a level
                                                       {0x22, 5, false}}) {  // a gap: the top counts
    const meters::ChannelLevel level = meters::decode_channel_mask(row.mask);
    EXPECT_EQ(level.segments, row.segments) << std::hex << row.mask;
    EXPECT_EQ(level.compressor_active, row.compressor) << std::hex << row.mask;
  }
  struct DynamicsRow {
    std::uint32_t mask;
    int segments;
    bool active;
  };
  // Here the segments fill downwards from bit 6, the reverse of a channel mask: 0xC0 is the active
  // flag plus bit 6, one segment, and 0xFE adds the bits down to bit 1 for all six.
  for (const DynamicsRow& row : std::vector<DynamicsRow>{
           {0x00, 0, false}, {0x80, 0, true}, {0xC0, 1, true}, {0xFE, 6, true}}) {
    const meters::ReductionLevel level = meters::decode_dynamics_mask(row.mask);
    EXPECT_EQ(level.segments, row.segments) << std::hex << row.mask;
    EXPECT_EQ(level.active, row.active) << std::hex << row.mask;
  }
  EXPECT_EQ(meters::decode_main_mask(0xFFFFFF), 24);
  // Bit 23 alone already means 24 segments, because the highest set bit decides and the gaps below
  // it are ignored.
  EXPECT_EQ(meters::decode_main_mask(0x800000), 24);
  EXPECT_EQ(meters::decode_main_mask(0xFF000000), 0);  // bits 24..31 are never set
  // The preamp mask starts at bit 0, the bit a channel mask ignores.
  EXPECT_EQ(meters::decode_preamp_mask(0x01), 1);
  EXPECT_EQ(meters::meter_bar(2, 6), "##....");
  // Counts outside the bar are clamped, so 9 of 3 draws a full bar and -1 an empty one; the width
  // never changes.
  EXPECT_EQ(meters::meter_bar(9, 3), "###");
  EXPECT_EQ(meters::meter_bar(-1, 2), "..");
}

// Shared by the reading and the drawing test, so changing a level here changes the segment counts
// expected in both.
VuState sample_state() {
  VuState state;
  state.revision = 42;
  state.selected_track_index = 1;
  state.preamp_mask = vu_meter::preamp_meter_mask(peak_at(-10.0));
  state.dynamics_mask = vu_meter::dynamics_meter_mask(5.0);
  state.reduction_known = true;
  // Channel 1 is at full scale with the compressor bit added by hand. The OR produces an int, and
  // the cast brings it back to a byte.
  state.channels = {{0, vu_meter::channel_strip_mask(peak_at(-15.0))},
                    {1, static_cast<std::uint8_t>(vu_meter::channel_strip_mask(1.0) | 0x80)}};
  state.master = true;
  state.master_mask = vu_meter::channel_strip_mask(peak_at(-3.0));
  state.master_left_mask = vu_meter::main_meter_mask(peak_at(-3.0));
  state.master_right_mask = vu_meter::main_meter_mask(peak_at(-50.0));
  return state;
}

TEST(ConsoleMetersTest, ReadsTheServersVuUpdate) {
  const auto message = JsonValue::parse(make_vu_update(sample_state(), "session-3"));
  ASSERT_TRUE(message);
  const auto view = read_vu_update(*message);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->revision, 42u);
  EXPECT_EQ(view->selected_track_index, 1);
  EXPECT_EQ(meters::decode_preamp_mask(view->preamp_mask), 4);       // -12 dB reached, -9 not
  EXPECT_EQ(meters::decode_dynamics_mask(view->dynamics_mask).segments, 2);  // 4 dB reached
  EXPECT_TRUE(view->reduction_known);
  ASSERT_EQ(view->channels.size(), 2u);
  EXPECT_EQ(meters::decode_channel_mask(*view->channel_mask(0)).segments, 3);
  EXPECT_TRUE(meters::decode_channel_mask(*view->channel_mask(1)).compressor_active);
  // A track without an entry gives an empty optional rather than a zero mask, so "not sent" and
  // "silent" stay distinct. The dereferences above rely on tracks 0 and 1 being in the sample.
  EXPECT_FALSE(view->channel_mask(5));
  EXPECT_TRUE(view->master);
  EXPECT_EQ(meters::decode_main_mask(view->master_left_mask), 21);   // up to -3 dB
  EXPECT_EQ(meters::decode_main_mask(view->master_right_mask), 3);   // up to -51 dB

  // No selected track travels as 4294967295 and reads back as -1.
  VuState idle;
  const auto none = read_vu_update(*JsonValue::parse(make_vu_update(idle, "s")));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->selected_track_index, -1);
  // A well-formed message of another type must give no view at all, not one filled with defaults.
  EXPECT_FALSE(read_vu_update(*JsonValue::parse(R"({"type":"mixer_snapshot","payload":{}})")));
}

// The strips use track indexes 0 and 1 to match the channels in the sample state, and Bass is
// selected to match its `selected_track_index`. That is how each meter finds its row.
TEST(ConsoleMetersTest, TheLiveViewDrawsEachMeter) {
  SnapshotView snapshot;
  for (const std::int32_t track : {0, 1}) {
    StripView strip;
    strip.assigned = true;
    strip.track_index = track;
    strip.track_number = track + 1;
    strip.name = track == 0 ? "Kick" : "Bass";
    strip.selected = track == 1;
    strip.volume_half_steps = 240;
    snapshot.strips.push_back(strip);
  }
  const auto vu = read_vu_update(*JsonValue::parse(make_vu_update(sample_state(), "s")));
  ASSERT_TRUE(vu);
  // The table takes the meters by pointer, so the view inside the optional is passed without a
  // copy and has to outlive the call.
  const std::vector<std::string> lines = render_strip_table(snapshot, &*vu);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // The strip rows are expected from index 2 on. Three of six segments are filled, and the blank
  // after the bracket is where a compressing strip shows its C.
  EXPECT_NE(lines[2].find("[###...]  "), std::string::npos) << lines[2];  // Kick at -15 dB
  EXPECT_NE(lines[3].find("[######] C"), std::string::npos) << lines[3];  // Bass, compressing
  // Bars can be checked against the decoded counts: 21 filled and 3 empty on the left, 3 filled
  // and 21 empty on the right. Searching the joined text leaves the position of these lines open.
  EXPECT_NE(text.find("master L [#####################...]"), std::string::npos) << text;
  EXPECT_NE(text.find("master R [###.....................]"), std::string::npos) << text;
  // The name comes with the selected track's meters: 4 of 8 preamp segments for -10 dB, and 2 of 6
  // reduction segments for 5 dB.
  EXPECT_NE(text.find("selected Bass: preamp [####....]  gain reduction [##....] active"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace tallywick
