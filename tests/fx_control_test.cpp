// FX and ReaEQ controls applied through the track poller's tick against the simulated host.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fx/reaeq_math.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_catalogue.h"
#include "sim/reaeq_plugin.h"
#include "support/fx_poller_fixture.h"
#include "support/scripted_eq.h"

namespace tallywick {
namespace {

constexpr double kResolution = 1.0 / 1024.0;

class FxControlTest : public test::FxPollerFixture {
 protected:
  struct Control {
    std::string name;
    int value = 0;
    int fx = 0;
    int param = -1;
    bool is_db = false;
    int band_type = -1;
    int band_slot = -1;
    int param_type = -1;
    int enabled = -1;
    int ui_type = -1;
  };

  void apply(const Control& c) {
    ASSERT_TRUE(poller.queue_control({0, c.name, c.value, -1, c.fx, c.param, c.is_db,
                                      c.band_type, c.band_slot, c.param_type, c.enabled,
                                      c.ui_type}))
        << c.name;
    tick();
  }
  bool suppressed(const Control& c) const {
    return poller.is_control_suppressed(0, c.name, -1, c.fx, c.param, c.is_db, now);
  }
  sim::FxPlugin& plugin(int fx) { return *track().fx[static_cast<std::size_t>(fx)].plugin; }
  sim::ReaEq& eq(int fx) { return static_cast<sim::ReaEq&>(plugin(fx)); }
};

TEST_F(FxControlTest, FxParametersAndSwitches) {
  const int trim = add_fx(sim::make_reverse_trim(), false);  // +12 dB at 0 to -48 dB at 1
  const int bypass = plugin(trim).param_count();
  struct Row {
    Control control;
    bool enabled_after;
    double trim_after;  // normalized; negative: unchanged from the row before
    bool suppressed_after;
  };
  const Row rows[] = {
      {{"fx_enabled", 1, trim}, true, -1.0, false},
      {{"fx_param", 499, trim, bypass}, false, -1.0, true},
      {{"fx_param", 500, trim, bypass}, true, -1.0, true},
      {{"fx_param", 250, trim, 0}, true, 0.25, true},
      // 240 on the decibel scale is 0 dB, which the falling display shows at 0.2.
      {{"fx_param", 240, trim, 0, true}, true, 0.2, true},
      {{"fx_param", 260, trim, 0, true}, true, 2.0 / 60.0, true},
      {{"fx_enabled", 0, trim}, false, -1.0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control.name + " " + std::to_string(row.control.value));
    apply(row.control);
    EXPECT_EQ(track().fx[0].enabled, row.enabled_after);
    if (row.trim_after >= 0.0) {
      EXPECT_NEAR(plugin(trim).param_normalized(0), row.trim_after, kResolution);
    }
    EXPECT_EQ(suppressed(row.control), row.suppressed_after);
  }
}

TEST_F(FxControlTest, ReaEqBandControlsReachTheBand) {
  const int fx = add_fx(std::make_unique<sim::ReaEq>());  // band slots 1 and 2 are host type 2
  apply({"reaeq_param", 1000, fx, -1, false, 2, 1, 0});
  EXPECT_NEAR(eq(fx).band(1)->frequency_hz, 1000.0, 1000.0 * 0.005);
  apply({"reaeq_param", -35, fx, -1, false, 2, 2, 1});
  EXPECT_NEAR(eq(fx).band(2)->gain_db, -3.5, 0.1);
  EXPECT_NEAR(eq(fx).band(1)->gain_db, 0.0, 1e-9);

  // Q 2.5: the bandwidth written is the one whose Q, as the poll computes it, is 2.5.
  apply({"reaeq_param", 2500, fx, -1, false, 2, 1, 2});
  tick();
  const std::vector<FxState> polled = chain();
  ASSERT_EQ(polled.size(), 1u);
  ASSERT_TRUE(polled[0].is_reaeq);
  EXPECT_NEAR(polled[0].reaeq_bands[1].q, 2.5, 2.5 * 0.03);
  EXPECT_NEAR(polled[0].reaeq_bands[1].frequency_hz, 1000.0, 5.0);

  apply({"reaeq_enabled", 0, fx, -1, false, 2, 2, -1, 0});
  EXPECT_FALSE(eq(fx).band(2)->enabled);
  EXPECT_TRUE(eq(fx).band(1)->enabled);

  apply({"reaeq_type", 0, fx, -1, false, -1, 1, -1, -1, 5});
  EXPECT_EQ(eq(fx).band(1)->type_code, 6);  // console notch is ReaEQ's code 6
}

TEST_F(FxControlTest, FxSwitchesAreOnePointEachAndEqMovesOnePerMove) {
  const int trim = add_fx(sim::make_reverse_trim());
  const int bypass = plugin(trim).param_count();
  const int fx = add_fx(std::make_unique<sim::ReaEq>());
  sim::UndoHistory& undo = host.project().undo;
  struct Row {
    Control control;
    std::size_t points;  // after the control and a second's quiet
  };
  const Row rows[] = {
      {{"fx_enabled", 0, trim}, 1},
      {{"fx_param", 700, trim, bypass}, 2},  // bypass on: a switch
      {{"fx_param", 900, trim, bypass}, 2},  // already bypassed: nothing to undo
      {{"reaeq_enabled", 0, fx, -1, false, 2, 2, -1, 0}, 3},
      {{"reaeq_type", 0, fx, -1, false, -1, 1, -1, -1, 5}, 4},
      {{"reaeq_param", 2000, fx, -1, false, 2, 2, 0}, 5},  // slot 1 is a notch now
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control.name + " " + std::to_string(row.control.value));
    apply(row.control);
    for (int i = 0; i < 8; ++i) tick();  // 1.2 s
    EXPECT_EQ(undo.size(), row.points);
  }
  // Three values of one band's gain, then the quiet time: one point, and undo takes the whole
  // move back.
  const double gain_before = eq(fx).band(2)->gain_db;
  for (const int tenths : {-20, -40, -60}) apply({"reaeq_param", tenths, fx, -1, false, 2, 2, 1});
  for (int i = 0; i < 8; ++i) tick();
  EXPECT_EQ(undo.size(), 6u);
  ASSERT_TRUE(poller.queue_transport_action("undo"));
  tick();
  EXPECT_NEAR(eq(fx).band(2)->gain_db, gain_before, 1e-9);
}

TEST_F(FxControlTest, UnresolvedBandsAreDroppedWithoutSuppression) {
  const int fx = add_fx(std::make_unique<sim::ReaEq>());
  host.calls().reset();
  const Control no_band{"reaeq_enabled", 0, fx, -1, false, 6, 0, -1, 0};
  apply(no_band);
  EXPECT_EQ(host.calls().count("TrackFX_SetEQBandEnabled"), 0u);
  EXPECT_FALSE(suppressed(no_band));
  const Control no_param{"reaeq_param", 500, fx, -1, false, 6, 0, 1};
  apply(no_param);
  EXPECT_EQ(host.calls().count("TrackFX_SetParamNormalized"), 0u);
  EXPECT_FALSE(suppressed(no_param));
}

TEST_F(FxControlTest, UnsampledBandParametersTakeTheLinearGuess) {
  using test::freq;
  using test::gain;
  using test::width;
  const int fx = add_fx(std::make_unique<test::ScriptedEq>(
      std::vector<test::ScriptedEq::Param>{freq("Freq-1", 2, 0, "n/a"),
                                           gain("Gain-1", 2, 0, "n/a"), width("BW-1", 2, 0)},
      std::map<int, std::string>{{0, "8"}}));
  struct Row {
    int param_type;
    int value;
    int param;
    double expected;
  };
  const Row rows[] = {
      {0, 1000, 0, std::log(50.0) / std::log(1000.0)},
      {0, 10, 0, 0.0},
      {1, -35, 1, 0.4125},
      {1, 300, 1, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    apply({"reaeq_param", row.value, fx, -1, false, 2, 0, row.param_type});
    EXPECT_NEAR(plugin(fx).param_normalized(row.param), row.expected, 1e-12);
  }
}

TEST_F(FxControlTest, OpeningAnEqInsertsItBeforeTheCompressor) {
  add_fx(std::make_unique<sim::ReaGate>());
  add_fx(std::make_unique<sim::ReaComp>(-20.0, 4.0, 0.0));
  apply({"reaeq_open", 0, -1});
  ASSERT_EQ(track().fx.size(), 3u);
  EXPECT_EQ(plugin(1).name(), sim::ReaEq::kName);
  apply({"reaeq_open", 0, -1});
  EXPECT_EQ(track().fx.size(), 3u);
}

// The host's EQ as a user renamed its instance: the slot is listed under the new name, while
// "fx_name" still gives the plug-in's own.
class RenamedEq : public sim::ReaEq {
 public:
  std::string name() const override { return "Vocal presence"; }
  std::optional<std::string> named_config(std::string_view key) const override {
    if (key == "fx_name") return std::string(kName);
    return ReaEq::named_config(key);
  }
};

TEST_F(FxControlTest, ARenamedEqIsStillTheTracksEq) {
  add_fx(std::make_unique<sim::ReaComp>(-20.0, 4.0, 0.0));
  add_fx(std::make_unique<RenamedEq>());
  apply({"reaeq_open", 0, -1});
  EXPECT_EQ(track().fx.size(), 2u) << "no second EQ";
  EXPECT_EQ(host.calls().count("TrackFX_AddByName"), 0u);

  const std::vector<FxState> fx = polled_chain();
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_EQ(fx[1].name, "Vocal presence") << "the console shows the user's name";
  EXPECT_TRUE(fx[1].is_reaeq) << "and gets its bands";
  EXPECT_FALSE(fx[1].reaeq_bands.empty());
}

TEST_F(FxControlTest, WithoutThePlugInNameTheListedNameStillFindsTheEq) {
  host.remove_function("TrackFX_GetNamedConfigParm");
  connect();
  add_fx(std::make_unique<sim::ReaEq>());
  host.calls().reset();
  apply({"reaeq_open", 0, -1});
  EXPECT_EQ(track().fx.size(), 1u);
  EXPECT_EQ(host.calls().count("TrackFX_AddByName"), 0u);
  EXPECT_GT(host.calls().count("TrackFX_GetFXName"), 0u);
}

}  // namespace
}  // namespace tallywick
