// FX and ReaEQ controls applied through the track poller's tick against the simulated host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fx/reaeq_math.h"
#include "mixer/fx_rows.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_catalogue.h"
#include "sim/fx_container.h"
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
    std::size_t points;  // after the control and the quiet time
  };
  const Row rows[] = {
      {{"fx_enabled", 0, trim}, 1},
      {{"fx_enabled", 0, trim}, 1},  // already off: nothing to undo
      {{"fx_param", 700, trim, bypass}, 2},  // bypass on: a switch
      {{"fx_param", 900, trim, bypass}, 2},  // already bypassed: nothing to undo
      {{"reaeq_enabled", 0, fx, -1, false, 2, 2, -1, 0}, 3},
      {{"reaeq_type", 0, fx, -1, false, -1, 1, -1, -1, 5}, 4},
      {{"reaeq_param", 2000, fx, -1, false, 2, 2, 0}, 5},  // slot 1 is a notch now
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control.name + " " + std::to_string(row.control.value));
    apply(row.control);
    for (int i = 0; i < 22; ++i) tick();  // 3.3 s
    EXPECT_EQ(undo.size(), row.points);
  }
  // Three values of one band's gain, then the quiet time: one point, and undo takes the whole
  // move back.
  const double gain_before = eq(fx).band(2)->gain_db;
  for (const int tenths : {-20, -40, -60}) apply({"reaeq_param", tenths, fx, -1, false, 2, 2, 1});
  for (int i = 0; i < 22; ++i) tick();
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

// REAPER 7 containers: the console's rows walk into them, and a control acts on the FX its row
// showed or, when that FX has moved, on nothing.
class ContainerControlTest : public FxControlTest {
 protected:
  // [EQ, Bus{ReaComp, EQ}] on the selected track.
  void build_chain(bool top_level_eq = true) {
    if (top_level_eq) add_fx(std::make_unique<sim::ReaEq>());
    auto bus = std::make_unique<sim::FxContainer>("Bus");
    bus->add(std::make_unique<sim::ReaComp>(-20.0, 4.0, 0.0));
    bus->add(std::make_unique<sim::ReaEq>());
    add_fx(std::move(bus));
  }
  sim::FxContainer& container(int fx) { return static_cast<sim::FxContainer&>(plugin(fx)); }

  // Every slot of the chain in the console's order: depth first, containers before their items.
  std::vector<sim::FxSlot*> slots() {
    std::vector<sim::FxSlot*> out;
    walk(track().fx, out);
    return out;
  }
  static void walk(std::vector<sim::FxSlot>& chain, std::vector<sim::FxSlot*>& out) {
    for (sim::FxSlot& slot : chain) {
      out.push_back(&slot);
      if (sim::FxContainer* inner = sim::as_container(slot)) walk(inner->items(), out);
    }
  }
  // What a control could change on each slot, in the console's order.
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (sim::FxSlot* slot : slots()) {
      std::string state = slot->enabled ? "on" : "off";
      state += " wet=" + std::to_string(slot->wet);
      for (int p = 0; p < slot->plugin->param_count(); ++p) {
        state += " " + std::to_string(slot->plugin->param_normalized(p));
      }
      if (const auto* eq = dynamic_cast<const sim::ReaEq*>(slot->plugin.get())) {
        for (int band = 0; band < 4; ++band) {
          if (const auto b = eq->band(band)) {
            state += " type=" + std::to_string(b->type_code) + (b->enabled ? " on" : " off");
          }
        }
      }
      out.push_back(state);
    }
    return out;
  }
  // The positions whose state differs.
  static std::vector<std::size_t> changed(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
      if (i >= before.size() || i >= after.size() || before[i] != after[i]) out.push_back(i);
    }
    return out;
  }
  // Ticks past the time a changed row is held back.
  void settle() {
    for (int i = 0; i < 5; ++i) tick();
  }
};

TEST_F(ContainerControlTest, RowsWalkIntoContainersWithTheirPathNames) {
  struct Row {
    const char* name;
    bool top_level_eq;
    std::vector<std::string> names;
    std::vector<bool> eq;
  };
  const std::string comp = sim::ReaComp::kName;
  const std::string eq = sim::ReaEq::kName;
  const Row rows[] = {
      {"eq_and_bus",
       true,
       {eq, "Bus", "Bus \u203A " + comp, "Bus \u203A " + eq},
       {true, false, false, true}},
      {"bus_only", false, {"Bus", "Bus \u203A " + comp, "Bus \u203A " + eq}, {false, false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    track().fx.clear();
    build_chain(row.top_level_eq);
    const std::vector<FxState> fx = polled_chain();
    ASSERT_EQ(fx.size(), row.names.size());
    for (std::size_t k = 0; k < fx.size(); ++k) {
      EXPECT_EQ(fx[k].index, static_cast<std::int32_t>(k));
      EXPECT_EQ(fx[k].name, row.names[k]);
      EXPECT_EQ(fx[k].is_reaeq, row.eq[k]);
    }
    // The inner EQ carries its bands and curve like a top-level one.
    const FxState& inner = fx.back();
    EXPECT_EQ(inner.reaeq_bands.size(), 4u);
    EXPECT_TRUE(inner.reaeq_response_valid);
    EXPECT_NEAR(inner.reaeq_bands[1].frequency_hz, 400.0, 2.0);
  }
  // Without a top-level EQ the one in the Bus is the track's: opening the EQ adds none.
  apply({"reaeq_open", 0, -1});
  EXPECT_EQ(track().fx.size(), 1u);
  EXPECT_EQ(container(0).items().size(), 2u);
}

TEST_F(ContainerControlTest, NamesFitTheFieldAndKeepTheFxsOwnName) {
  const std::string own = "VST: ReaComp (Cockos)";
  EXPECT_EQ(fx_row_name("", own, 63), own);
  EXPECT_EQ(fx_row_name("Bus", own, 63), "Bus \u203A " + own);
  const std::string long_path(80, 'x');
  const std::string fitted = fx_row_name(long_path + " \u203A Inner", own, 63);
  EXPECT_EQ(fitted.size(), 63u);
  EXPECT_EQ(fitted.substr(fitted.size() - own.size()), own);
  EXPECT_NE(fitted.find("\u2026 \u203A "), std::string::npos);
  // Never cut inside a character: "é" is two bytes.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\u00E9";
  const std::string cut = fx_row_name(accents, own, 63);
  EXPECT_LE(cut.size(), 63u);
  EXPECT_EQ(cut.substr(0, 2), "\u00E9");
  EXPECT_NE(cut.find("\u00E9\u2026"), std::string::npos);
  EXPECT_EQ(fx_row_name("Bus", std::string(70, 'y'), 63), std::string(63, 'y'));
}

TEST_F(ContainerControlTest, EveryControlOnEveryRowReachesExactlyItsFx) {
  build_chain();
  const std::vector<FxState> fx = polled_chain();
  ASSERT_EQ(fx.size(), 4u);
  struct Row {
    Control control;
    std::size_t slot;  // the one slot, in the console's order, that changes
  };
  std::vector<Row> rows;
  for (int k = 0; k < 4; ++k) {
    const auto position = static_cast<std::size_t>(k);
    rows.push_back({{"fx_enabled", 0, k}, position});
    rows.push_back({{"fx_enabled", 1, k}, position});
    // The host's own "Wet" is the last parameter of every FX, containers included.
    const int wet = static_cast<int>(fx[position].params.size()) - 1;
    ASSERT_EQ(fx[position].params.back().name, "Wet");
    rows.push_back({{"fx_param", 300 + 100 * k, k, wet}, position});
    if (fx[position].is_reaeq) {
      rows.push_back({{"reaeq_param", 1500, k, -1, false, 2, 1, 0}, position});
      rows.push_back({{"reaeq_param", -60, k, -1, false, 2, 2, 1}, position});
      rows.push_back({{"reaeq_enabled", 0, k, -1, false, 2, 2, -1, 0}, position});
      rows.push_back({{"reaeq_type", 0, k, -1, false, -1, 1, -1, -1, 5}, position});
    }
  }
  rows.push_back({{"fx_param", 100, 2, sim::ReaComp::kRatio}, 2});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control.name + " row " + std::to_string(row.control.fx));
    const std::vector<std::string> before = states();
    apply(row.control);
    EXPECT_EQ(changed(before, states()), std::vector<std::size_t>{row.slot});
  }
}

// After the list was read, the user inserts an FX at the top of the chain: every row below it
// now names another FX, and every address inside the Bus has changed.
class ShiftedRowTest : public ContainerControlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShiftedRowTest, AControlOnAShiftedRowIsRefusedNotMisapplied) {
  if (!GetParam()) {
    host.remove_function("TrackFX_GetFXGUID");
    connect();
  }
  build_chain();
  ASSERT_EQ(polled_chain().size(), 4u);
  ASSERT_EQ(api.TrackFX_AddByName(handle(), "ReaGate", false, -1000), 0);
  const Control controls[] = {
      {"fx_param", 400, 0, 0},                       // was the EQ, now the gate
      {"fx_enabled", 0, 1},                          // was the Bus, now the EQ
      {"fx_param", 100, 2, sim::ReaComp::kRatio},    // the compressor inside the Bus
      {"reaeq_param", 1500, 3, -1, false, 2, 1, 0},  // the EQ inside the Bus
      {"fx_enabled", 0, 3},
  };
  // All in the next tick, as a console's controls arrive before it sees the new list.
  const std::vector<std::string> before_refusals = states();
  for (const Control& control : controls) {
    ASSERT_TRUE(poller.queue_control({0, control.name, control.value, -1, control.fx, control.param,
                                      control.is_db, control.band_type, control.band_slot,
                                      control.param_type, control.enabled, control.ui_type}));
  }
  tick();
  EXPECT_EQ(changed(before_refusals, states()), std::vector<std::size_t>{}) << "all refused";
  for (const Control& control : controls) EXPECT_FALSE(suppressed(control)) << control.name;
  // The console now sees [Gate, EQ, Bus, Bus › ReaComp, Bus › EQ]; once the new rows have had
  // time to reach it, row 3 is the compressor.
  settle();
  const std::vector<std::string> before = states();
  apply({"fx_param", 100, 3, sim::ReaComp::kRatio});
  EXPECT_EQ(changed(before, states()), std::vector<std::size_t>{3});
}

INSTANTIATE_TEST_SUITE_P(Identity, ShiftedRowTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "guid" : "path_and_names"; });

TEST_F(ContainerControlTest, ARowThatJustChangedWaitsUntilTheConsoleCanHaveSeenIt) {
  build_chain();
  ASSERT_EQ(polled_chain().size(), 4u);
  track().fx.erase(track().fx.begin());  // the EQ goes: the Bus moves up to row 0
  tick();                                // the list is read again at once
  const std::vector<std::string> before = states();
  apply({"fx_enabled", 0, 0});  // the console may still mean the EQ
  EXPECT_EQ(changed(before, states()), std::vector<std::size_t>{});
  settle();
  apply({"fx_enabled", 0, 0});
  EXPECT_EQ(changed(before, states()), std::vector<std::size_t>{0});
  // A row beyond the list is refused too.
  const std::vector<std::string> now_states = states();
  apply({"fx_enabled", 0, 5});
  EXPECT_EQ(changed(now_states, states()), std::vector<std::size_t>{});
}

// Random edits of a chain with containers between the console's reading of its list and its
// control: the control lands on the FX its row showed, or on nothing.
TEST_F(ContainerControlTest, RandomReordersNeverLandAControlOnAnotherFx) {
  std::mt19937 random(20261216);
  auto pick = [&](std::size_t size) {
    return static_cast<std::size_t>(
        std::uniform_int_distribution<std::size_t>(0, size - 1)(random));
  };
  auto make = [&]() -> std::unique_ptr<sim::FxPlugin> {
    switch (pick(4)) {
      case 0:
        return std::make_unique<sim::ReaComp>();
      case 1:
        return std::make_unique<sim::ReaGate>();
      case 2:
        return std::make_unique<sim::GlueCompressor>();
      default:
        return sim::make_reverse_trim();
    }
  };
  auto container_slots = [&]() {
    std::vector<sim::FxContainer*> out;
    for (sim::FxSlot* slot : slots()) {
      if (sim::FxContainer* inner = sim::as_container(*slot)) out.push_back(inner);
    }
    return out;
  };
  // Moves, inserts and deletes at the top level or inside a container.
  auto edit = [&]() {
    std::vector<std::vector<sim::FxSlot>*> chains{&track().fx};
    for (sim::FxContainer* inner : container_slots()) chains.push_back(&inner->items());
    std::vector<sim::FxSlot>& chain = *chains[pick(chains.size())];
    switch (pick(4)) {
      case 0: {
        sim::FxSlot slot;
        slot.plugin = make();
        chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(pick(chain.size() + 1)),
                     std::move(slot));
        break;
      }
      case 1:
        if (chain.size() > 1)
          chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(pick(chain.size())));
        break;
      default:
        if (chain.size() > 1) {
          std::swap(chain[pick(chain.size())], chain[pick(chain.size())]);
        }
        break;
    }
  };
  auto reset_chain = [&]() {
    track().fx.clear();
    for (int i = 0; i < 2; ++i) add_fx(make());
    auto bus = std::make_unique<sim::FxContainer>("Bus");
    bus->add(make());
    auto inner = std::make_unique<sim::FxContainer>("Inner");
    inner->add(make());
    inner->add(make());
    bus->add(std::move(inner));
    add_fx(std::move(bus));
    add_fx(make());
  };

  int applied = 0;
  int refused = 0;
  int wrong = 0;
  for (int run = 0; run < 1000; ++run) {
    if (run % 50 == 0) reset_chain();
    settle();  // the list read, and settled
    const std::vector<FxState> listed = chain();
    // What each row shows now, as the console sees it.
    std::vector<Guid> shown;
    for (sim::FxSlot* slot : slots()) {
      if (shown.size() == kMaxFxPerTrack) break;
      shown.push_back(slot->guid);
    }
    const std::size_t edits = pick(3);  // none, one or two edits before the control
    for (std::size_t e = 0; e < edits; ++e) edit();
    if (edits > 0 && pick(2) == 0) tick();  // sometimes the list is read again first

    const std::size_t row = pick(shown.size());
    std::map<const sim::FxSlot*, double> wet_before;
    for (sim::FxSlot* slot : slots()) wet_before[slot] = slot->wet;
    const int value = 1 + static_cast<int>(pick(998));
    ASSERT_EQ(listed.size(), shown.size());
    const int wet = static_cast<int>(listed[row].params.size()) - 1;
    // The wet parameter's index of the FX the row showed; another FX under the row may have
    // another, which is fine: any change to any FX but the shown one is a wrong landing.
    const std::vector<std::string> before = states();
    apply({"fx_param", value, static_cast<int>(row), wet});
    const std::vector<std::size_t> moved = changed(before, states());
    if (moved.empty()) {
      ++refused;
      continue;
    }
    ++applied;
    const std::vector<sim::FxSlot*> now_slots = slots();
    const bool right = moved.size() == 1 &&
                       std::memcmp(&now_slots[moved[0]]->guid, &shown[row], sizeof(Guid)) == 0;
    if (!right) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(applied, 300) << "most controls after no edit, or an edit elsewhere, still apply";
  EXPECT_GT(refused, 50);
}

}  // namespace
}  // namespace tallywick
