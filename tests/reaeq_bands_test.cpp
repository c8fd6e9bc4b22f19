// ReaEQ band discovery: slot rules, band identity, placeholders, what makes an EQ incomplete,
// Q from bandwidth, the curve memo, the sample rate and where a new ReaEQ goes.

#include "mixer/reaeq_bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fx/reaeq_band_slots.h"
#include "fx/reaeq_math.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_addresses.h"
#include "sim/fx_container.h"
#include "sim/fx_plugin.h"
#include "sim/reaeq_plugin.h"
#include "support/fx_poller_fixture.h"
#include "support/scripted_eq.h"

namespace tallywick {
namespace {

using test::ScriptedEq;
using test::freq;
using test::gain;
using test::width;

// The fields compared for one band. A band_type of -1 marks a placeholder, for which the test also
// expects no known enabled state and no curve.
struct ExpectedBand {
  int index;
  int band_type;
  int band_index;
  double frequency_hz;
  double gain_db;
};

class ReaEqBandsTest : public test::FxPollerFixture {
 protected:
  // is_reaeq is both input and result: it is set before the call, and populate_reaeq_bands clears
  // it when the EQ turns out to be incomplete.
  FxState populate(int fx = 0) {
    FxState record;
    record.index = fx;
    record.is_reaeq = true;
    populate_reaeq_bands(api, handle(), fx, record);
    return record;
  }
};

// Each row describes a fake EQ by its parameters and band codes, and states whether it counts as
// complete. An incomplete one must lose is_reaeq and show no bands at all, rather than a partial
// list.
TEST_F(ReaEqBandsTest, AssignsSlotsAndKeepsOnlyCompleteEqs) {
  // Gives a valid code to all six visible slots, so rows using it succeed or fail because of their
  // parameters and not their codes.
  const std::map<int, std::string> all_codes = {{0, "8"}, {1, "8"}, {2, "8"}, {3, "8"},
                                                {4, "8"}, {5, "8"}};
  struct Row {
    const char* what;
    std::vector<ScriptedEq::Param> params;
    std::map<int, std::string> codes;
    bool complete;
    std::vector<ExpectedBand> bands;
  };
  // A digit in the name picks the slot: Freq-4 lands in slot 3 although it is listed before
  // Freq-1. Type and index come from the frequency parameter, so a gain and width claiming type 4
  // still give a band of type 2. In the placeholder row only slots 0 and 2 are filled, and slot 1
  // is reported as index 0, type -1, 1000 Hz and 0 dB to keep later bands in position.
  const std::vector<Row> rows = {
      {"digits in any order",
       {width("BW-4", 2, 3), gain("Gain-4", 2, 3, "1 dB"), freq("Freq-4", 2, 3, "400 Hz"),
        freq("Freq-2", 2, 1, "200 Hz"), width("BW-2", 2, 1), gain("Gain-2", 2, 1, "-2 dB"),
        freq("Freq-1", 2, 0, "100 Hz"), gain("Gain-1", 2, 0, "0 dB"), width("BW-1", 2, 0),
        freq("Freq-3", 2, 2, "300 Hz"), gain("Gain-3", 2, 2, "3 dB"), width("BW-3", 2, 2)},
       all_codes,
       true,
       {{0, 2, 0, 100, 0}, {1, 2, 1, 200, -2}, {2, 2, 2, 300, 3}, {3, 2, 3, 400, 1}}},
      {"no digits: the band identity picks the slot",
       {freq("Freq-Low Shelf", 1, 0, "80 Hz"), freq("Freq-Band", 2, 0, "1000 Hz"),
        gain("Gain-Low Shelf", 1, 0, "2 dB"), gain("Gain-Band", 2, 0, "-4 dB"),
        width("BW-Band", 2, 0), width("BW-Low Shelf", 1, 0)},
       all_codes,
       true,
       {{0, 1, 0, 80, 2}, {1, 2, 0, 1000, -4}}},
      {"the frequency parameter's identity wins",
       {gain("Gain-1", 4, 0, "5 dB"), freq("Freq-1", 2, 0, "900 Hz"), width("BW-1", 4, 0)},
       all_codes,
       true,
       {{0, 2, 0, 900, 5}}},
      {"an unreached slot below the highest is a placeholder",
       {freq("Freq-1", 2, 0, "100 Hz"), gain("Gain-1", 2, 0, "0 dB"), width("BW-1", 2, 0),
        freq("Freq-3", 2, 1, "300 Hz"), gain("Gain-3", 2, 1, "0 dB"), width("BW-3", 2, 1)},
       {{0, "8"}, {2, "8"}},
       true,
       {{0, 2, 0, 100, 0}, {0, -1, -1, 1000, 0}, {2, 2, 1, 300, 0}}},
      {"unreadable texts fall back to the normalized value",
       {freq("Freq-1", 2, 0, ""), gain("Gain-1", 2, 0, ""), width("BW-1", 2, 0)},
       all_codes,
       true,
       {{0, 2, 0, 10000, 0}}},
      {"a bandwidth without a number",
       {freq("Freq-1", 2, 0, "100 Hz"), gain("Gain-1", 2, 0, "0 dB"), width("BW-1", 2, 0, "")},
       all_codes,
       false,
       {}},
      {"an infinite frequency",
       {freq("Freq-1", 2, 0, "inf Hz"), gain("Gain-1", 2, 0, "0 dB"), width("BW-1", 2, 0)},
       all_codes,
       false,
       {}},
      {"a frequency that is not a number",
       {freq("Freq-1", 2, 0, "nan Hz"), gain("Gain-1", 2, 0, "0 dB"), width("BW-1", 2, 0)},
       all_codes,
       false,
       {}},
      {"a band code that is not a whole number 0..10",
       {freq("Freq-1", 2, 0, "100 Hz"), gain("Gain-1", 2, 0, "0 dB"), width("BW-1", 2, 0)},
       {{0, "8x"}},
       false,
       {}},
      {"a band code out of range",
       {freq("Freq-1", 2, 0, "100 Hz"), gain("Gain-1", 2, 0, "0 dB"), width("BW-1", 2, 0)},
       {{0, "11"}},
       false,
       {}},
      {"no EQ parameter at all", {{"Output", std::nullopt, "0 dB", 0.5}}, all_codes, false, {}},
      {"negative host band types are no bands",
       {freq("Freq-1", -1, 0, "100 Hz"), gain("Gain-1", -1, 0, "0 dB"), width("BW-1", -1, 0)},
       all_codes,
       false,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Leaves the scripted EQ alone on the track at index 0, which is the index populate reads by
    // default.
    track().fx.clear();
    add_fx(std::make_unique<ScriptedEq>(row.params, row.codes));
    const FxState fx = populate();
    EXPECT_EQ(fx.is_reaeq, row.complete);
    // Must be an ASSERT: the loop below indexes both lists by the expected size and would read
    // past the end of a shorter result.
    ASSERT_EQ(fx.reaeq_bands.size(), row.bands.size());
    for (std::size_t k = 0; k < row.bands.size(); ++k) {
      const ReaEqBandState& band = fx.reaeq_bands[k];
      const ExpectedBand& expected = row.bands[k];
      EXPECT_EQ(band.index, expected.index) << k;
      EXPECT_EQ(band.band_type, expected.band_type) << k;
      EXPECT_EQ(band.band_index, expected.band_index) << k;
      EXPECT_EQ(band.frequency_hz, expected.frequency_hz) << k;
      EXPECT_EQ(band.gain_db, expected.gain_db) << k;
      // Real bands have a type of 0 or more, so this one comparison separates them from
      // placeholders.
      EXPECT_EQ(band.enabled_known, expected.band_type >= 0) << k;
      EXPECT_EQ(band.curve_valid, expected.band_type >= 0) << k;
    }
    if (row.complete) {
      EXPECT_TRUE(fx.reaeq_response_valid);
    }
  }
}

// Reads the simulated ReaEQ instead of a scripted one, so type codes, display texts and enabled
// flags all pass through the normal reading path.
TEST_F(ReaEqBandsTest, ReadsTheHostsEqWithQFromBandwidth) {
  std::vector<sim::ReaEq::Band> bands = {
      {0, true, 100.0, 3.0, 1.0},     // low shelf
      {8, true, 1000.0, -6.0, 2.0},   // band
      {6, false, 4000.0, 0.0, 0.5},   // notch, switched off
      {3, true, 12000.0, 0.0, 1.5},   // low-pass
  };
  add_fx(std::make_unique<sim::ReaEq>(bands));
  const FxState fx = populate();
  ASSERT_TRUE(fx.is_reaeq);
  ASSERT_EQ(fx.reaeq_bands.size(), 4u);
  // The UI types for native codes 0, 8, 6 and 3 in the order of the bands above, which is the
  // reverse of the mapping checked by reaeq_native_type_from_ui in the last test.
  const int expected_ui[] = {2, 4, 5, 0};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const ReaEqBandState& band = fx.reaeq_bands[k];
    EXPECT_EQ(band.index, static_cast<int>(k));
    EXPECT_EQ(band.type, expected_ui[k]);
    EXPECT_EQ(band.filter_type, bands[k].type_code);
    // The tolerance grows with frequency because the value is read back from the plug-in and not
    // copied: 0.15 Hz at 100 Hz, 12.05 Hz at 12000 Hz.
    EXPECT_NEAR(band.frequency_hz, bands[k].frequency_hz, 0.05 + 1e-3 * bands[k].frequency_hz);
    EXPECT_NEAR(band.bandwidth, bands[k].bandwidth, 0.006);
    EXPECT_EQ(band.enabled, bands[k].enabled);
    EXPECT_TRUE(band.enabled_known);
    // Q comes from the bandwidth as the EQ displays it, at the device's 48 kHz.
    EXPECT_EQ(band.q, reaeq::quality_from_bandwidth(static_cast<reaeq::FilterType>(band.filter_type),
                                                    band.bandwidth, band.frequency_hz,
                                                    band.gain_db, 48000.0));
    // A switched-off band draws no curve of its own.
    EXPECT_EQ(band.curve_valid, bands[k].enabled);
  }
  // The switched-off notch has no curve of its own, but that must not make the combined response
  // invalid.
  EXPECT_TRUE(fx.reaeq_response_valid);
}

// Eight bands go in and the first six come out, under both ways of naming parameters. The extra
// two are dropped without making the EQ incomplete.
TEST_F(ReaEqBandsTest, ShowsAtMostSixBands) {
  add_fx(std::make_unique<sim::ReaEq>(std::vector<sim::ReaEq::Band>(8)));
  add_fx(std::make_unique<sim::ReaEq>(std::vector<sim::ReaEq::Band>(8), sim::ReaEq::Naming::by_type));
  for (int fx : {0, 1}) {
    const FxState record = populate(fx);
    EXPECT_TRUE(record.is_reaeq) << fx;
    ASSERT_EQ(record.reaeq_bands.size(), 6u) << fx;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(record.reaeq_bands[k].band_index, k) << fx;
  }
}

// The project rate wins when its use flag is set and the rate is above zero. Otherwise the
// device's text is used, but only if all of it is a finite number: "44100 Hz", an empty text,
// "inf" and a missing device all end at 48000.
TEST_F(ReaEqBandsTest, FindsTheSampleRate) {
  struct Row {
    double use_project;
    double project_rate;
    const char* device;  // null: no audio device open
    double expected;
  };
  const Row rows[] = {
      {1.0, 96000.0, "44100", 96000.0}, {0.0, 96000.0, "44100", 44100.0},
      {1.0, 0.0, "88200", 88200.0},     {0.0, 96000.0, "44100 Hz", 48000.0},
      {0.0, 96000.0, "", 48000.0},      {0.0, 96000.0, nullptr, 48000.0},
      {0.0, 96000.0, "inf", 48000.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.device == nullptr ? "(none)" : row.device);
    host.project().info["PROJECT_SRATE_USE"] = row.use_project;
    host.project().info["PROJECT_SRATE"] = row.project_rate;
    // Removes the previous row's rate, which would otherwise still answer in the row that has no
    // device.
    host.audio_device().clear();
    if (row.device != nullptr) host.audio_device()["SRATE"] = row.device;
    EXPECT_EQ(reaeq_sample_rate_hz(api), row.expected);
  }
}

TEST_F(ReaEqBandsTest, ComputesCurvesOnlyWhenBandsOrSampleRateChange) {
  add_fx(std::make_unique<sim::ReaEq>());
  ReaEqResponseCache& cache = reaeq_response_cache();
  // A track handle of an earlier test may come back at the same address with the same bands;
  // counting starts after the first read.
  const FxState first = populate();
  // Counts the first read as computation one whether it filled the cache or hit an entry left by
  // an earlier test. The second read must then stay at start + 1, and the two changes below reach
  // start + 2 and start + 3.
  const std::uint64_t start = cache.computations() - 1;
  const FxState second = populate();
  EXPECT_EQ(cache.computations(), start + 1);
  EXPECT_EQ(second.response_y, first.response_y);

  // The cast is valid because the only plug-in on the track is the ReaEq added above. The track
  // keeps ownership.
  auto* eq = static_cast<sim::ReaEq*>(track().fx[0].plugin.get());
  eq->set_param_value(sim::ReaEq::param_index(1, 1), 6.0);
  const FxState boosted = populate();
  EXPECT_EQ(cache.computations(), start + 2);
  EXPECT_NE(boosted.response_y, first.response_y);

  // The bands stay as they were and only the rate moves from the 48000 fallback to 96000, so the
  // rate has to be part of what the cache compares.
  host.audio_device()["SRATE"] = "96000";
  populate();
  EXPECT_EQ(cache.computations(), start + 3);

  // At 40 kHz the grid's top reaches half the sample rate: bands but no curves.
  host.audio_device()["SRATE"] = "40000";
  const FxState low = populate();
  EXPECT_TRUE(low.is_reaeq);
  EXPECT_EQ(low.reaeq_bands.size(), 4u);
  EXPECT_FALSE(low.reaeq_response_valid);
  // Failing to draw is kept apart from failing to read: the EQ and its four bands remain, and only
  // the curve flags go false.
  for (const ReaEqBandState& band : low.reaeq_bands) EXPECT_FALSE(band.curve_valid);
}

// An existing EQ is returned where it stands, even behind a compressor, and the chain does not
// grow. Otherwise a new one takes the first compressor's index: gate, comp, comp becomes gate, EQ,
// comp, comp with result 1. Without a compressor it goes at the end.
TEST_F(ReaEqBandsTest, EnsureReaEqFindsOrInsertsBeforeTheFirstCompressor) {
  struct Row {
    std::vector<const char*> chain;
    int expected;
    std::size_t length_after;
  };
  const Row rows[] = {
      {{"VST: ReaComp (Cockos)", "VST: ReaEQ (Cockos)"}, 1, 2},
      {{"VST: ReaGate (Cockos)", "VST: ReaComp (Cockos)", "VST: ReaComp (Cockos)"}, 1, 4},
      {{"VST: ReaGate (Cockos)"}, 1, 2},
      {{}, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chain.size());
    track().fx.clear();
    for (const char* name : row.chain) add_fx(sim::instantiate_fx(name));
    EXPECT_EQ(ensure_reaeq(api, handle()), row.expected);
    ASSERT_EQ(track().fx.size(), row.length_after);
    EXPECT_EQ(track().fx[static_cast<std::size_t>(row.expected)].plugin->name(),
              sim::ReaEq::kName);
  }
  // A null track gives -1, the same result as when no EQ can be provided.
  EXPECT_EQ(ensure_reaeq(api, nullptr), -1);
}

// A host that counts a container's items but does not name their addresses: every other
// question goes to the simulated host.
TrackFX_GetNamedConfigParmFn g_named_config = nullptr;
// A plain function, because the API table holds a function pointer and a capturing lambda would
// not convert to one. The real function is therefore kept in g_named_config, which has to be set
// before the first call.
bool without_item_addresses(MediaTrack* track, int fx, const char* key, char* buf, int size) {
  // The null test comes first because building a string_view from a null pointer is undefined. The
  // prefix ends in a dot, so only keys for single items are refused and the count still gets
  // through.
  if (key != nullptr && std::string_view(key).starts_with("container_item.")) return false;
  return g_named_config(track, fx, key, buf, size);
}

// No top-level EQ: one inside a container is the track's, and while a container's items cannot
// be listed nothing is inserted (it could be a second EQ); an empty container hides nothing.
TEST_F(ReaEqBandsTest, EnsureReaEqFindsANestedEqAndNeverInsertsBesideAnUnknownOne) {
  // A marker, not a result: the nested address is known only once the chain exists. It differs
  // from -1, which is a real answer here.
  constexpr int kNested = -2;
  struct Row {
    const char* what;
    std::vector<const char*> bus;  // the container's items, after a top-level ReaComp
    bool lists_items;
    int expected;  // an index, -1, or kNested: the nested EQ's address
    std::size_t top_level_after;
  };
  const std::vector<const char*> gate_and_eq = {"VST: ReaGate (Cockos)", "VST: ReaEQ (Cockos)"};
  const Row rows[] = {
      {"nested EQ, items listed", gate_and_eq, true, kNested, 2},
      {"nested EQ, items unlisted", gate_and_eq, false, -1, 2},
      {"no EQ, items listed", {"VST: ReaGate (Cockos)"}, true, 0, 3},
      {"no EQ, items unlisted", {"VST: ReaGate (Cockos)"}, false, -1, 2},
      {"empty container, unlisted", {}, false, 0, 3},
  };
  // Saved from the untouched table. Taking it from the altered copy would make the wrapper call
  // itself without end.
  g_named_config = api.TrackFX_GetNamedConfigParm;
  const ReaperApi listing = api;
  ReaperApi unlisting = api;
  unlisting.TrackFX_GetNamedConfigParm = &without_item_addresses;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    track().fx.clear();
    add_fx(sim::instantiate_fx("VST: ReaComp (Cockos)"));
    auto bus = std::make_unique<sim::FxContainer>("Bus");
    for (const char* name : row.bus) bus->add(sim::instantiate_fx(name));
    add_fx(std::move(bus));
    // The path {1, 1} is zero-based: the second top-level effect is the bus, and its second item
    // is the EQ. If no address is found, -3 makes the comparison fail, where -1 could pass for a
    // refusal. It is worked out before ensure_reaeq can change the chain.
    const int expected =
        row.expected == kNested ? sim::fx_address(track(), {1, 1}).value_or(-3) : row.expected;
    EXPECT_EQ(ensure_reaeq(row.lists_items ? listing : unlisting, handle()), expected);
    ASSERT_EQ(track().fx.size(), row.top_level_after);
    // A nested address is not an index into the top-level list, so only rows with a plain index
    // look the plug-in up there.
    if (row.expected >= 0) {
      EXPECT_EQ(track().fx[static_cast<std::size_t>(expected)].plugin->name(), sim::ReaEq::kName);
    }
  }
}

// REAPER 7 before 7.06 may answer no container key at all: a container is then known by its
// plug-in's name only, and no EQ goes in beside what it may hold; a chain without one is served
// as before. Current versions (and the kinder answer) find the nested EQ.
TEST_F(ReaEqBandsTest, EnsureReaEqByHostVersion) {
  constexpr int kNested = -2;
  struct Row {
    const char* version;
    sim::UnverifiedFacts facts;
    bool with_container;  // ReaComp, then Bus{ReaGate, ReaEQ}; else ReaComp, ReaGate
    int expected;         // an index, -1, or kNested: the nested EQ's address
    std::size_t top_level_after;
  };
  // The first and fourth rows differ only in the assumed host behaviour, and the first and fifth
  // only in version, 7.05 against 7.06. The flat chain on 7.05 still gets its EQ at index 0, so an
  // old version alone does not block insertion.
  const Row rows[] = {
      {"7.05/linux-x86_64", sim::UnverifiedFacts::harder, true, -1, 2},
      {"7.00/linux-x86_64", sim::UnverifiedFacts::harder, true, -1, 2},
      {"7.05/linux-x86_64", sim::UnverifiedFacts::harder, false, 0, 3},
      {"7.05/linux-x86_64", sim::UnverifiedFacts::kinder, true, kNested, 2},
      {"7.06/linux-x86_64", sim::UnverifiedFacts::harder, true, kNested, 2},
      {"7.27/linux-x86_64", sim::UnverifiedFacts::harder, true, kNested, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.version) + (row.with_container ? " container" : " flat"));
    // The host is shared by all rows, so version and behaviour are set anew before each chain is
    // built.
    host.set_app_version(row.version);
    host.set_unverified(row.facts);
    track().fx.clear();
    add_fx(sim::instantiate_fx("VST: ReaComp (Cockos)"));
    if (row.with_container) {
      auto bus = std::make_unique<sim::FxContainer>("Bus");
      bus->add(sim::instantiate_fx("VST: ReaGate (Cockos)"));
      bus->add(sim::instantiate_fx("VST: ReaEQ (Cockos)"));
      add_fx(std::move(bus));
    } else {
      add_fx(sim::instantiate_fx("VST: ReaGate (Cockos)"));
    }
    const int expected =
        row.expected == kNested ? sim::fx_address(track(), {1, 1}).value_or(-3) : row.expected;
    EXPECT_EQ(ensure_reaeq(api, handle()), expected);
    EXPECT_EQ(track().fx.size(), row.top_level_after);
  }
}

TEST(ReaEqBandSlotsTest, NamesTypesAndCodes) {
  struct SlotRow {
    const char* name;
    int slot;
  };
  // The slot is the digit less one, so Gain-6 gives 5. Digits 0 and 7 fall outside the six slots,
  // the prefix is case-sensitive, and a digit after another prefix, as in Global Gain 1, does not
  // count.
  for (const SlotRow& row : {SlotRow{"Freq-Band 1", 0}, SlotRow{"Gain-6", 5}, SlotRow{"BW-3", 2},
                             SlotRow{"BW-7", -1}, SlotRow{"Freq-0", -1}, SlotRow{"Freq-Band", -1},
                             SlotRow{"freq-1", -1}, SlotRow{"Global Gain 1", -1}, SlotRow{"", -1}}) {
    EXPECT_EQ(reaeq_visible_band_slot(row.name), row.slot) << row.name;
  }
  // Indexed by host type. Host types, UI types and native codes are three separate numberings: a
  // low shelf is host type 1, UI type 2 and native code 0, so they must not be mixed.
  const int ui_of_host[] = {1, 2, 4, 5, 3, 0, 4, 4};
  for (int host_type = 0; host_type < 8; ++host_type) {
    EXPECT_EQ(reaeq_ui_type(host_type), ui_of_host[host_type]) << host_type;
  }
  EXPECT_EQ(reaeq_ui_type(-1), 4);
  const int code_of_ui[] = {3, 4, 0, 1, 8, 6};
  for (int ui = 0; ui < 6; ++ui) EXPECT_EQ(reaeq_native_type_from_ui(ui), code_of_ui[ui]) << ui;
  // An unknown UI type gives -1, which is not a valid code, whereas an unknown host type above
  // falls back to UI type 4.
  EXPECT_EQ(reaeq_native_type_from_ui(6), -1);
  EXPECT_EQ(reaeq_native_type_from_ui(-1), -1);
}

}  // namespace
}  // namespace tallywick
