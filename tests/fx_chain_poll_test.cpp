// FX chain reading through the track poller: parameter classification, the caps on FX and
// parameters, ReaEQ by name and change detection.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/fx_catalogue.h"
#include "sim/reaeq_plugin.h"
#include "sim/scaled_fx.h"
#include "support/fx_poller_fixture.h"

namespace tallywick {
namespace {

using sim::Scale;
using sim::ScaledParam;

// Builds plug-in chains on a simulated host, advances a clock that the poller is driven by, and
// checks the FX list that the poller's snapshot then reports. The first fixture lets a full
// polling interval pass between looks at the chain, so its tests cover what one FX read yields:
// classification, caps, ReaEQ detection and change detection. The second moves in steps shorter
// than that interval, so its tests cover when a read happens and what a snapshot holds in between.
// Plug-ins must be in the chain before the tick that is expected to show them.
class FxChainPollTest : public test::FxPollerFixture {};

TEST_F(FxChainPollTest, ClassifiesParametersAndDerivesTheirControlValues) {
  struct Row {
    ScaledParam param;
    // Percent and per mille are each rounded from the normalized value, not one from the other:
    // 0.005 gives 1 and 5, while 0.0049 gives 0 and 5.
    int percent;
    int per_mille;
    // Either the unit or the name is enough. Offset and Dry qualify without a unit, Mix and Active
    // do not.
    bool is_db;
    // Two steps per decibel around 240 for 0 dB, held within 0 to 280: -6.0 dB gives 228 and +3.5
    // dB gives 247, while 25 dB would be 290 and is cut to 280, and -130 dB is raised to 0.
    // Decibel text without a number, as "On dB", gives 240; a parameter that is not decibel-like
    // keeps 0.
    int db_control;
    std::string display;
    // Independent of the decibel flag: Threshold carries both, Active only this one.
    bool is_toggle;
  };
  const Row rows[] = {
      // A Gain without unit: decibel-like, the unit is added to its text.
      {{"Gain", Scale::linear, -12.0, 0.0, 1.0, "", 1, false, 0.5}, 50, 500, true, 228,
       "-6.0 dB", false},
      // The unit in the text: decibels whatever the name, the text kept.
      {{"Level", Scale::linear, -12.0, 0.0, 1.0, "dB", 1, false, 0.5}, 50, 500, true, 228,
       "-6.0 dB", false},
      {{"Offset", Scale::linear, 0.0, 7.0, 1.0, "", 1, true, 0.5}, 50, 500, true, 247,
       "+3.5 dB", false},
      {{"Out", Scale::decibel, 0.0, 0.0, 1.0, "", 1, false, 0.0}, 0, 0, true, 0, "-inf dB",
       false},
      {{"Floor", Scale::linear, -130.0, -130.0, 1.0, "dB", 0, false, 0.0}, 0, 0, true, 0,
       "-130 dB", false},
      {{"Peak", Scale::linear, 25.0, 25.0, 1.0, "dB", 0, false, 0.0}, 0, 0, true, 280, "25 dB",
       false},
      {{"Dry", Scale::linear, 0.0, 100.0, 1.0, "", 0, false, 0.25}, 25, 250, true, 280,
       "25 dB", false},
      {{"Mix", Scale::linear, 0.0, 1.0, 1.0, "", 3, false, 0.005}, 1, 5, false, 0, "0.005",
       false},
      {{"Mix", Scale::linear, 0.0, 1.0, 1.0, "", 4, false, 0.0049}, 0, 5, false, 0, "0.0049",
       false},
      {{"Threshold", Scale::toggle, 0.0, 1.0, 1.0, "", 0, false, 1.0}, 100, 1000, true, 240,
       "On dB", true},
      {{"Active", Scale::toggle, 0.0, 1.0, 1.0, "", 0, false, 1.0}, 100, 1000, false, 0, "On",
       true},
  };
  // All rows become parameters of one plug-in in table order, so parameter j is checked against
  // row j.
  std::vector<ScaledParam> params;
  for (const Row& row : rows) params.push_back(row.param);
  add_fx(std::make_unique<sim::ScaledFx>("JS: Test Strip", params));

  const std::vector<FxState> fx = polled_chain();
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0].name, "JS: Test Strip");
  EXPECT_FALSE(fx[0].is_reaeq);
  EXPECT_TRUE(fx[0].enabled);
  // The plug-in's own parameters, then the host's "Bypass" and "Wet".
  ASSERT_EQ(fx[0].params.size(), std::size(rows) + 2);
  for (std::size_t j = 0; j < std::size(rows); ++j) {
    const Row& row = rows[j];
    const FxParamState& param = fx[0].params[j];
    // The display text is part of the trace because two rows share the name "Mix".
    SCOPED_TRACE(row.param.name + " " + row.display);
    EXPECT_EQ(param.index, static_cast<int>(j));
    EXPECT_EQ(param.name, row.param.name);
    EXPECT_EQ(param.value_percent, row.percent);
    EXPECT_EQ(param.value_per_mille, row.per_mille);
    EXPECT_EQ(param.is_db, row.is_db);
    EXPECT_EQ(param.db_control_value, row.db_control);
    EXPECT_EQ(param.display_value, row.display);
    EXPECT_EQ(param.is_toggle, row.is_toggle);
  }
  const FxParamState& wet = fx[0].params.back();
  EXPECT_EQ(wet.name, "Wet");  // decibel-like by its exact name
  EXPECT_TRUE(wet.is_db);
}

TEST_F(FxChainPollTest, ReadsAtMostEightFxAndAHundredTwentyEightParameters) {
  // Four of the twelve lie beyond the cap. Only the fourth is switched off, so a state taken from
  // a neighbouring slot would show.
  for (int i = 0; i < 12; ++i) add_fx(sim::make_channel_mixer(), i != 3);
  const std::vector<FxState> fx = polled_chain();
  ASSERT_EQ(fx.size(), 8u);
  for (std::size_t i = 0; i < fx.size(); ++i) {
    EXPECT_EQ(fx[i].index, static_cast<int>(i));
    EXPECT_EQ(fx[i].enabled, i != 3);
    ASSERT_EQ(fx[i].params.size(), static_cast<std::size_t>(kMaxFxParams));
    // The literal pins the cap at 128 parameters, whatever the constant says.
    EXPECT_EQ(fx[i].params.back().index, 127);
  }
}

TEST_F(FxChainPollTest, AReaEqStaysOneOnlyWhenItsBandsCanBeRead) {
  add_fx(std::make_unique<sim::ReaEq>());
  add_fx(std::make_unique<sim::ScaledFx>(
      "JS: Not a ReaEQ really",
      std::vector<ScaledParam>{{"Freq-1", Scale::linear, 20.0, 200.0, 1.0, "Hz", 1, false, 0.5}}));
  std::vector<FxState> fx = polled_chain();
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_TRUE(fx[0].is_reaeq);
  EXPECT_EQ(fx[0].reaeq_bands.size(), 4u);
  EXPECT_TRUE(fx[0].reaeq_response_valid);
  // Named like one, but without EQ parameters: a plain FX.
  EXPECT_FALSE(fx[1].is_reaeq);
  EXPECT_TRUE(fx[1].reaeq_bands.empty());

  // Without band codes no FX is a ReaEQ; it is listed with all its parameters.
  host.remove_function("TrackFX_GetNamedConfigParm");
  // Connecting again after the removal makes the polls below run against a host that lacks the
  // function.
  connect();
  fx = polled_chain();
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_FALSE(fx[0].is_reaeq);
  EXPECT_TRUE(fx[0].reaeq_bands.empty());
  // Three parameters for each of the four bands, one more of the plug-in's own and the host's two:
  // 15.
  EXPECT_EQ(fx[0].params.size(), 4u * 3 + 1 + 2);
}

TEST_F(FxChainPollTest, AConsoleEditMarksTheParameterWithoutCountingAsAChange) {
  add_fx(std::make_unique<sim::ScaledFx>(
      "JS: Volume", std::vector<ScaledParam>{{"Volume", Scale::linear, 0.0, 1.0, 1.0, "", 2,
                                              false, 0.5}}));
  const std::vector<FxState> before = polled_chain();
  // 500 per mille is the 0.5 the parameter already holds, so the edit moves no value and the mark
  // is what sets the two chains apart.
  ASSERT_TRUE(poller.queue_control({0, "fx_param", 500, -1, 0, 0, false, -1, -1, -1, -1, -1}));
  const std::vector<FxState> after = polled_chain();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].params[0].no_new_value);
  // The mark belongs to the edited parameter alone, not to its whole FX.
  EXPECT_FALSE(after[0].params[1].no_new_value);
  EXPECT_FALSE(before[0].params[0].no_new_value);
  EXPECT_FALSE(TrackPoller::fx_chain_changed(before, after));

  std::vector<FxState> moved = after;
  // One per mille is enough to count, even with the percent value left as it was.
  moved[0].params[0].value_per_mille = 501;
  EXPECT_TRUE(TrackPoller::fx_chain_changed(after, moved));
  // Starting again from the unmoved chain leaves the missing parameter as the only difference.
  moved = after;
  moved[0].params.pop_back();
  EXPECT_TRUE(TrackPoller::fx_chain_changed(after, moved));
}

TEST_F(FxChainPollTest, TheMasterChainIsReadWhenTheMasterIsSelected) {
  sim::FxSlot slot;
  slot.plugin = std::make_unique<sim::ReaEq>();
  host.project().master().fx.push_back(std::move(slot));
  host.project().master().selected = 1.0;
  tick();
  std::uint64_t revision = 0;
  const MixerSnapshot snapshot = poller.current_snapshot(revision);
  ASSERT_TRUE(snapshot.master_selected);
  ASSERT_EQ(snapshot.master_fx_chain.size(), 1u);
  EXPECT_TRUE(snapshot.master_fx_chain[0].is_reaeq);
}

// Ticks 30 ms apart: each one a snapshot cycle, but an FX read only once 100 ms have passed
// since the last one, or when something asks for one at once.
class FxCycleTest : public test::FxPollerFixture {
 protected:
  // Unlike tick(), whose 150 ms step exceeds the FX interval, one call is too short to make a read
  // due by itself.
  void short_tick() {
    now += std::chrono::milliseconds(30);
    poller.poll_main_thread(now);
  }
  MixerSnapshot snapshot(std::uint64_t& revision) { return poller.current_snapshot(revision); }
  void add_master_eq() {
    sim::FxSlot slot;
    slot.plugin = std::make_unique<sim::ReaEq>();
    host.project().master().fx.push_back(std::move(slot));
    host.project().master().selected = 1.0;
  }
};

TEST_F(FxCycleTest, ChainsAreCarriedBetweenFxReadsForTheSelectedTrackAndTheMaster) {
  add_fx(sim::make_reverse_trim());
  add_master_eq();
  tick();
  std::uint64_t read_revision = 0;
  const MixerSnapshot read = snapshot(read_revision);
  ASSERT_EQ(read.sections[0].channels[0].fx_chain.size(), 1u);
  ASSERT_EQ(read.master_fx_chain.size(), 1u);
  // Not read again before its time: a plug-in added now shows only at the next FX read.
  add_fx(sim::make_reverse_trim());
  // These ticks fall 30, 60 and 90 ms after the read, all short of the interval.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    short_tick();
    std::uint64_t revision = 0;
    const MixerSnapshot carried = snapshot(revision);
    // Carrying a chain over must not count as a change, so the revision stays that of the read.
    EXPECT_EQ(revision, read_revision);
    ASSERT_EQ(carried.sections[0].channels[0].fx_chain.size(), 1u);
    EXPECT_EQ(carried.sections[0].channels[0].fx_chain[0].name,
              read.sections[0].channels[0].fx_chain[0].name);
    ASSERT_EQ(carried.master_fx_chain.size(), 1u);
    EXPECT_TRUE(carried.master_fx_chain[0].is_reaeq);
  }
  short_tick();  // 120 ms after the read
  EXPECT_EQ(chain().size(), 2u);
}

TEST_F(FxCycleTest, AQueuedFxControlMakesTheNextTickReadFx) {
  const int trim = add_fx(sim::make_reverse_trim());
  tick();
  ASSERT_TRUE(chain().at(0).enabled);
  ChannelControl control;
  control.track_index = 0;
  control.control = "fx_enabled";
  control.value = 0;
  control.fx_index = trim;
  ASSERT_TRUE(poller.queue_control(control));
  // Only 30 ms have passed, so the queued control is what brings the read forward.
  short_tick();
  EXPECT_FALSE(track().fx[0].enabled);
  // The same tick must apply the control before it reads the chain, or the old switch state would
  // be reported here.
  EXPECT_FALSE(chain().at(0).enabled);
}

TEST_F(FxCycleTest, SwitchingFxPollingOnMakesTheNextTickReadFx) {
  add_fx(sim::make_reverse_trim());
  tick();
  ASSERT_EQ(chain().size(), 1u);
  // The second plug-in is a probe: the chain's length tells whether a read has taken place.
  add_fx(sim::make_reverse_trim());
  poller.set_fx_polling_enabled(false);
  short_tick();
  // With polling off the last chain is kept, not emptied.
  EXPECT_EQ(chain().size(), 1u);
  poller.set_fx_polling_enabled(true);
  short_tick();  // 60 ms after the last read
  EXPECT_EQ(chain().size(), 2u);
}

}  // namespace
}  // namespace tallywick
