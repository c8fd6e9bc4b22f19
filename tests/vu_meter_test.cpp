// VU metering: the mask functions at their thresholds, the poller's subscription and meter poll
// against the simulated host, and the vu_update message.

#include "mixer/vu_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "mixer/track_poller.h"
#include "protocol/vu_update_message.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_container.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// Turns a level in dB into the linear peak that the mask functions take: 0 dB gives 1.0 and -20 dB
// gives 0.1.
double peak_at(double db) { return std::pow(10.0, db / 20.0); }

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Minus infinity lies below every finite threshold, so silence and unusable readings light nothing
// without needing a check in each mask. An infinite peak is treated the same way and does not
// count as full scale.
TEST(VuMeterTest, PeakDbIsMinusInfinityForSilenceAndNonsense) {
  EXPECT_DOUBLE_EQ(vu_meter::peak_db(1.0), 0.0);
  EXPECT_NEAR(vu_meter::peak_db(0.5), -6.0206, 1e-4);
  for (const double peak : {0.0, -1.0, kNan, kInf}) {
    EXPECT_EQ(vu_meter::peak_db(peak), -kInf) << peak;
  }
}

// Every threshold lights its bit exactly at its level and not 0.01 dB below it.
template <std::size_t N, typename Mask>
void expect_thresholds(const std::array<double, N>& table, int first_bit, Mask mask_of) {
  for (std::size_t i = 0; i < N; ++i) {
    // Entry i belongs to bit first_bit + i. The level goes from dB to linear and back, so a small
    // rounding error on the way must not turn the bit off at its exact threshold.
    const auto bit = static_cast<std::uint64_t>(1) << (first_bit + static_cast<int>(i));
    SCOPED_TRACE(table[i]);
    EXPECT_NE(static_cast<std::uint64_t>(mask_of(peak_at(table[i]))) & bit, 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(mask_of(peak_at(table[i] - 0.01))) & bit, 0u);
  }
}

// The strip uses bits 1 to 6 for level, which makes 0x7E the full meter. Bit 0 stays clear, and
// bit 7 is left to the compressor light that the poller adds.
TEST(VuMeterTest, ChannelStripMask) {
  expect_thresholds(vu_meter::kChannelThresholdDb, 1, vu_meter::channel_strip_mask);
  EXPECT_EQ(vu_meter::channel_strip_mask(1.0), 0x7E);
  // A peak of 10.0 is +20 dB. Levels above the top threshold add no further bits.
  EXPECT_EQ(vu_meter::channel_strip_mask(10.0), 0x7E);
  // Just under 0 dB the top level bit, 0x40, goes out and leaves 0x3E.
  EXPECT_EQ(vu_meter::channel_strip_mask(peak_at(-0.01)), 0x3E);
  EXPECT_EQ(vu_meter::channel_strip_mask(0.0), 0);
  EXPECT_EQ(vu_meter::channel_strip_mask(peak_at(-61.0)), 0);
  EXPECT_EQ(vu_meter::channel_strip_mask(peak_at(-59.9)), 0x02);
  EXPECT_EQ(vu_meter::channel_strip_mask(kNan), 0);
  EXPECT_EQ(vu_meter::channel_strip_mask(kInf), 0);
}

// 24 bits counted from bit 0. At -0.5 dB all but the highest are lit, so 0x7FFFFF is the fullest
// meter below that last step.
TEST(VuMeterTest, MainMeterMask) {
  expect_thresholds(vu_meter::kMainThresholdDb, 0, vu_meter::main_meter_mask);
  EXPECT_EQ(vu_meter::main_meter_mask(1.0), 0xFFFFFFu);
  EXPECT_EQ(vu_meter::main_meter_mask(peak_at(-57.0)), 0x1u);
  EXPECT_EQ(vu_meter::main_meter_mask(peak_at(-0.5)), 0x7FFFFFu);
  EXPECT_EQ(vu_meter::main_meter_mask(0.0), 0u);
}

TEST(VuMeterTest, PreampMeterMask) {
  expect_thresholds(vu_meter::kPreampThresholdDb, 0, vu_meter::preamp_meter_mask);
  EXPECT_EQ(vu_meter::preamp_meter_mask(1.0), 0xFF);
  EXPECT_EQ(vu_meter::preamp_meter_mask(peak_at(-10.0)), 0x0F);
  EXPECT_EQ(vu_meter::preamp_meter_mask(0.0), 0);
}

// Works the other way round from the level meters: bit 7 comes first and growing reduction fills
// downwards. 0.5 dB lights 0x80, 2 dB adds 0x40, and 30 dB reaches bit 1 for 0xFE.
TEST(VuMeterTest, DynamicsMeterMask) {
  for (std::size_t i = 0; i < vu_meter::kReductionThresholdDb.size(); ++i) {
    const double threshold = vu_meter::kReductionThresholdDb[i];
    const unsigned bit = 1u << (i + 1);
    EXPECT_NE(vu_meter::dynamics_meter_mask(threshold) & bit, 0u) << threshold;
    EXPECT_EQ(vu_meter::dynamics_meter_mask(threshold - 0.01) & bit, 0u) << threshold;
  }
  EXPECT_EQ(vu_meter::dynamics_meter_mask(2.0), 0xC0);
  EXPECT_EQ(vu_meter::dynamics_meter_mask(30.0), 0xFE);
  EXPECT_EQ(vu_meter::dynamics_meter_mask(0.5), 0x80);
  // The meter stays dark for a reduction this close to zero, so rounding noise does not light the
  // compressor bit.
  EXPECT_EQ(vu_meter::dynamics_meter_mask(1e-9), 0);
  EXPECT_EQ(vu_meter::dynamics_meter_mask(0.0), 0);
  EXPECT_EQ(vu_meter::dynamics_meter_mask(-3.0), 0);
  EXPECT_EQ(vu_meter::dynamics_meter_mask(kNan), 0);
  EXPECT_EQ(vu_meter::dynamics_meter_mask(kInf), 0);
}

// Compares the whole text, so the order of the fields, the spacing and the plain decimal masks are
// all part of what is checked. The revision appears twice, as seq and inside the payload.
TEST(VuUpdateMessageTest, WritesTheStateInWireOrder) {
  VuState state;
  state.revision = 7;
  state.selected_track_index = 2;
  state.preamp_mask = 0x0F;
  state.dynamics_mask = 0xC0;
  state.reduction_known = true;
  state.channels = {{0, 0x7E}, {5, 0x82}};
  state.master = true;
  state.master_mask = 0x3E;
  state.master_left_mask = 0xFFFFFF;
  state.master_right_mask = 0x1;
  EXPECT_EQ(make_vu_update(state, "session-3"),
            R"({"type":"vu_update","seq":7,"payload":{"session_id":"session-3","revision":7,)"
            R"("selected_track_index":2,"preamp_mask":15,"dynamics_mask":192,)"
            R"("reduction_known":true,"channels":[{"track_index":0,"mask":126},)"
            R"({"track_index":5,"mask":130}],"master":true,"master_mask":62,)"
            R"("master_left_mask":16777215,"master_right_mask":1,"master_solo_mask":0}})");
}

// The index is -1 in the state but goes out as an unsigned 32-bit number, so 2^32 - 1 = 4294967295
// tells a client that no track is selected.
TEST(VuUpdateMessageTest, NoSelectedTrackIsTheUnsignedMinusOne) {
  const std::string text = make_vu_update(VuState{}, "s");
  EXPECT_NE(text.find(R"("selected_track_index":4294967295,"preamp_mask":0,"dynamics_mask":0,)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("channels":[],"master":false)"), std::string::npos) << text;
}

// A compressor as the host lists it, reporting a fixed "GainReduction_dB" text.
class TestCompressor : public sim::FxPlugin {
 public:
  // An empty optional stands for a host that refuses the key. That is different from an empty
  // text, which is an answer that cannot be read as a number.
  TestCompressor(std::string name, std::optional<std::string> reduction)
      : name_(std::move(name)), reduction_(std::move(reduction)) {}

  std::string name() const override { return name_; }
  int param_count() const override { return 0; }
  std::string param_name(int) const override { return {}; }
  double param_normalized(int) const override { return 0.0; }
  void set_param_normalized(int, double) override {}
  std::string format_param(int, double) const override { return {}; }
  std::optional<std::string> named_config(std::string_view key) const override {
    // Answers this key whatever name the plug-in was given, so a test can have an equalizer report
    // a reduction too. Other keys go to the base class.
    if (key == "GainReduction_dB") return reduction_;
    return FxPlugin::named_config(key);
  }

 private:
  std::string name_;
  std::optional<std::string> reduction_;
};

// Six tracks with indexes 0 to 5 and no subscription. A test picks what to meter, ticks and reads
// the meter state, which has a revision separate from that of the mixer snapshot.
class VuPollTest : public ::testing::Test {
 protected:
  VuPollTest() {
    for (int i = 0; i < 6; ++i) host.project().add_track("Track");
    connect();
  }

  void connect() {
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
  }

  sim::Track& track(int index) { return *host.project().track(index); }

  // The reference points into the track's FX vector, and adding another plug-in can move the
  // elements. Set flags on the returned slot before the next add_fx call for the same track.
  sim::FxSlot& add_fx(int track_index, const std::string& name,
                      std::optional<std::string> reduction) {
    sim::FxSlot& slot = track(track_index).fx.emplace_back();
    slot.plugin = std::make_unique<TestCompressor>(name, std::move(reduction));
    return slot;
  }

  // The default of 60 ms is past both the 25 ms poll gate and the 50 ms between meter reads, so a
  // plain tick reads the meters again.
  void tick(std::chrono::milliseconds step = 60ms) {
    now += step;
    poller.poll_main_thread(now);
  }

  VuState state() {
    std::uint64_t revision = 0;
    return poller.current_vu_state(revision);
  }
  std::uint64_t vu_revision() {
    std::uint64_t revision = 0;
    poller.current_vu_state(revision);
    return revision;
  }

  sim::SimulatedHost host;
  TrackPoller poller;
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

// Peak reads cost host calls, so they start with a subscription. Revision 0 means that no meter
// state was ever published.
TEST_F(VuPollTest, NothingIsMeteredWithoutASubscription) {
  track(0).peak = {1.0, 1.0};
  host.calls().reset();
  tick();
  tick();
  EXPECT_EQ(host.calls().count("Track_GetPeakInfo"), 0u);
  EXPECT_EQ(vu_revision(), 0u);
}

TEST_F(VuPollTest, SubscriptionIsNormalisedAndMetersTheChosenTracks) {
  track(3).peak = {1.0, 0.0};
  track(5).peak = {0.0, peak_at(-20.0)};
  // The arguments are the tracks, then the master, then the selected track. This list comes down
  // to {3, 5}: sorted, without the repeat and without the two indexes that match no track.
  poller.set_vu_subscription({5, 3, 3, 200, -1}, false, false);
  tick();
  const VuState meters = state();
  ASSERT_EQ(meters.channels.size(), 2u);
  EXPECT_EQ(meters.channels[0].track_index, 3);
  // Each strip shows the louder of its two sides: 1.0 on the left gives the full meter, although
  // the right is silent.
  EXPECT_EQ(meters.channels[0].mask, 0x7E);
  EXPECT_EQ(meters.channels[1].track_index, 5);
  EXPECT_EQ(meters.channels[1].mask, 0x06);  // -20 dB reaches -60 and -30
  EXPECT_EQ(meters.selected_track_index, -1);
  EXPECT_FALSE(meters.master);
  EXPECT_EQ(meters.revision, 1u);
  EXPECT_EQ(vu_revision(), 1u);

  // The same subscription in another order is no change.
  poller.set_vu_subscription({3, 5, 5}, false, false);
  tick();
  // {3, 5, 5} also comes down to {3, 5}. Were the raw lists compared, this would count as a new
  // subscription and publish again.
  EXPECT_EQ(vu_revision(), 1u);
}

// Covers the three reasons that decide about publishing: enough time since the last read, a mask
// that differs, or a changed subscription.
TEST_F(VuPollTest, PublishesOnlyWhenAMaskChangesAndReadsAtMostEvery50Ms) {
  poller.set_vu_subscription({0}, true, false);
  tick();
  const std::uint64_t first = vu_revision();

  track(0).peak = {peak_at(-40.0), 0.0};
  host.calls().reset();
  tick(20ms);
  EXPECT_EQ(host.calls().count("Track_GetPeakInfo"), 0u) << "20 ms after the last read";
  EXPECT_EQ(vu_revision(), first);
  // 20 + 30 = 50 ms after the last read, which is just enough.
  tick(30ms);
  EXPECT_GT(host.calls().count("Track_GetPeakInfo"), 0u);
  EXPECT_EQ(vu_revision(), first + 1);
  EXPECT_EQ(state().channels.at(0).mask, 0x02);

  // A level change inside the same thresholds is no change.
  track(0).peak = {peak_at(-35.0), 0.0};
  tick();
  // -40 dB and -35 dB both lie between the thresholds at -60 and -30, so the mask stays 0x02.
  EXPECT_EQ(vu_revision(), first + 1);

  // A new subscription publishes at once, even when the masks are the same.
  poller.set_vu_subscription({0}, false, false);
  // One millisecond is inside both time limits, so the changed subscription alone must bring about
  // this read.
  tick(1ms);
  EXPECT_EQ(vu_revision(), first + 2);
  EXPECT_FALSE(state().master);
}

// The sides have separate fine meters, while the strip has one mask taken from the louder side. -3
// dB lights all strip bits below the one at 0 dB, hence 0x3E.
TEST_F(VuPollTest, MasterMetersBothSidesAndTheLouderForItsStrip) {
  host.project().master().peak = {peak_at(-57.0), peak_at(-3.0)};
  poller.set_vu_subscription({}, true, false);
  tick();
  const VuState meters = state();
  EXPECT_TRUE(meters.master);
  EXPECT_EQ(meters.master_left_mask, 0x1u);
  EXPECT_EQ(meters.master_right_mask, 0x1FFFFFu);  // up to -3 dB: bits 0...20
  EXPECT_EQ(meters.master_mask, 0x3E);
  EXPECT_EQ(meters.master_solo_mask, 0u);
  EXPECT_TRUE(meters.channels.empty());
}

// Leaving a track out keeps the others' indexes as they are: the second entry says 2, not 1.
// Readers must go by track_index and not by position in the list.
TEST_F(VuPollTest, HiddenAndMissingTracksAreLeftOut) {
  track(1).show_in_mixer = 0.0;
  poller.set_vu_subscription({0, 1, 2, 100}, false, false);
  tick();
  const VuState meters = state();
  ASSERT_EQ(meters.channels.size(), 2u);
  EXPECT_EQ(meters.channels[0].track_index, 0);
  EXPECT_EQ(meters.channels[1].track_index, 2);
}

// The selected strip follows the same rule as the mixer snapshot: track 1 is hidden and track 4
// comes later, so track 2 is used.
TEST_F(VuPollTest, SelectedTrackGivesPreampAndReduction) {
  track(1).selected = 1.0;  // hidden: not the selected strip
  track(1).show_in_mixer = 0.0;
  track(2).selected = 1.0;
  track(4).selected = 1.0;
  track(2).peak = {peak_at(-10.0), peak_at(-4.0)};
  // The host reports the reduction as negative dB. The sign is dropped, and 4.5 is what the
  // thresholds see.
  add_fx(2, "VST: ReaComp (Cockos)", "-4.500");
  poller.set_vu_subscription({2}, false, true);
  tick();
  const VuState meters = state();
  EXPECT_EQ(meters.selected_track_index, 2);
  EXPECT_EQ(meters.preamp_mask, 0x3F);  // -4 dB reaches -6
  EXPECT_TRUE(meters.reduction_known);
  EXPECT_EQ(meters.dynamics_mask, 0xE0);  // 4.5 dB reaches 4 and 2
  ASSERT_EQ(meters.channels.size(), 1u);
  // The strip joins its level bits with bit 7, which says that a compressor is reducing: 0x3E and
  // 0x80 give 0xBE.
  EXPECT_EQ(meters.channels[0].mask, 0x3E | 0x80);
}

// A selected master takes precedence over a selected track. Track 0 is at full level here, so the
// zero masks show that it was not read as the selected strip.
TEST_F(VuPollTest, ASelectedMasterLeavesNoSelectedTrack) {
  track(0).selected = 1.0;
  track(0).peak = {1.0, 1.0};
  host.project().master().selected = 1.0;
  poller.set_vu_subscription({}, false, true);
  tick();
  const VuState meters = state();
  EXPECT_EQ(meters.selected_track_index, -1);
  EXPECT_EQ(meters.preamp_mask, 0);
  EXPECT_EQ(meters.dynamics_mask, 0);
}

// Just the fourth plug-in, with 3 dB, may count. The two in front that do not run, the ReaEQ and
// the later ReaComp report 20 dB or more and would light more bits than 0xC0.
TEST_F(VuPollTest, OnlyTheFirstEnabledOnlineCompressorCounts) {
  track(0).selected = 1.0;
  sim::FxSlot& bypassed = add_fx(0, "VST: ReaComp (Cockos)", "-20.0");
  bypassed.enabled = false;
  sim::FxSlot& offline = add_fx(0, "VST: ReaComp (Cockos)", "-20.0");
  offline.offline = true;
  add_fx(0, "VST: ReaEQ (Cockos)", "-20.0");
  add_fx(0, "VST: ReaComp (Cockos)", "-3.0");
  add_fx(0, "VST: ReaComp (Cockos)", "-40.0");
  poller.set_vu_subscription({}, false, true);
  tick();
  EXPECT_TRUE(state().reduction_known);
  EXPECT_EQ(state().dynamics_mask, 0xC0);
}

TEST_F(VuPollTest, ReadsTheHostsCompressor) {
  track(0).selected = 1.0;
  auto compressor = std::make_unique<sim::ReaComp>();
  compressor->set_fixed_reduction(12.0);
  track(0).fx.emplace_back().plugin = std::move(compressor);
  poller.set_vu_subscription({0}, false, true);
  tick();
  EXPECT_TRUE(state().reduction_known);
  // 12 dB lights bits 7 down to 3, which is 0xF8.
  EXPECT_EQ(state().dynamics_mask, 0xF8);
  EXPECT_EQ(state().channels.at(0).mask & 0x80, 0x80);
}

// REAPER 7: compressors inside containers, and compressors of other makers, report their gain
// reduction too; a ReaComp that reports wins wherever it sits.
TEST_F(VuPollTest, ReductionComesFromAnyRunningCompressorAtAnyDepth) {
  // The reductions are picked so that the mask tells which plug-in was used: 12 dB gives 0xF8 and
  // 6 dB gives 0xF0.
  track(0).selected = 1.0;
  auto reacomp = [](double reduction) {
    auto compressor = std::make_unique<sim::ReaComp>();
    compressor->set_fixed_reduction(reduction);
    return compressor;
  };
  auto glue = [](double reduction) {
    auto compressor = std::make_unique<sim::GlueCompressor>();
    compressor->set_fixed_reduction(reduction);
    return compressor;
  };
  // Wraps one or two plug-ins in a container. The result is a plug-in itself, so calls can be
  // nested to put a compressor two levels down.
  auto bus = [](std::unique_ptr<sim::FxPlugin> first, std::unique_ptr<sim::FxPlugin> second = {}) {
    auto container = std::make_unique<sim::FxContainer>("Bus");
    container->add(std::move(first));
    if (second) container->add(std::move(second));
    return container;
  };
  struct Row {
    const char* name;
    std::function<void(std::vector<sim::FxSlot>&)> build;
    bool known;
    std::uint8_t mask;
  };
  auto add = [](std::vector<sim::FxSlot>& chain, std::unique_ptr<sim::FxPlugin> plugin,
                bool enabled = true) {
    sim::FxSlot& slot = chain.emplace_back();
    slot.plugin = std::move(plugin);
    slot.enabled = enabled;
  };
  const Row rows[] = {
      {"other_maker_in_a_container", [&](auto& chain) { add(chain, bus(glue(12.0))); }, true, 0xF8},
      {"reacomp_first_wherever_it_is",
       [&](auto& chain) {
         add(chain, glue(6.0));
         add(chain, bus(std::make_unique<sim::ReaGate>(), reacomp(12.0)));
       },
       true, 0xF8},
      {"nothing_runs_in_a_bypassed_container",
       [&](auto& chain) {
         add(chain, bus(reacomp(12.0)), false);
         add(chain, glue(6.0));
       },
       true, 0xF0},
      {"two_levels_down",
       [&](auto& chain) { add(chain, bus(std::make_unique<sim::ReaGate>(), bus(glue(6.0)))); },
       true, 0xF0},
      {"no_compressor", [&](auto& chain) { add(chain, bus(std::make_unique<sim::ReaGate>())); },
       false, 0},
  };
  // Subscribed once for all rows. Only the FX chain changes between ticks, so the search for a
  // compressor has to be repeated at each meter read.
  poller.set_vu_subscription({}, false, true);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts from an empty chain. A plug-in left from the row before could supply the reduction
    // instead of the one being tested.
    track(0).fx.clear();
    row.build(track(0).fx);
    tick();
    EXPECT_EQ(state().reduction_known, row.known);
    EXPECT_EQ(state().dynamics_mask, row.mask);
  }
}

// Unknown and zero are kept apart: "0.000" is a known reduction with an empty mask, while text
// that is not entirely a finite number is unknown. Trailing text such as " dB" spoils the whole
// value, and 1e999 is too large for a double.
TEST_F(VuPollTest, UnreadableReductionsAreUnknown) {
  struct Row {
    std::optional<std::string> text;
    double fx_switch;
    bool known;
    std::uint8_t mask;
  };
  const std::vector<Row> rows = {
      {"0.000", 1.0, true, 0x00},
      {"-12", 1.0, true, 0xF8},
      {"6.5", 1.0, true, 0xF0},
      {"-4.5 dB", 1.0, false, 0},
      {"", 1.0, false, 0},
      {"abc", 1.0, false, 0},
      {"1e999", 1.0, false, 0},
      {"nan", 1.0, false, 0},
      {std::nullopt, 1.0, false, 0},
      {"-8.0", 0.0, false, 0},                  // the track's FX are switched off
      {"-8.0", kNan, true, 0xF0},               // not a number counts as switched on
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.value_or("(refused)"));
    track(0).fx.clear();
    track(0).selected = 1.0;
    track(0).fx_enabled = row.fx_switch;
    add_fx(0, "VST: ReaComp (Cockos)", row.text);
    // Dropping the subscription first publishes an empty state. Several rows expect the same
    // result, so without this a row could pass on values left over from the previous one.
    poller.set_vu_subscription({}, false, false);
    tick();
    poller.set_vu_subscription({}, false, true);
    tick();
    EXPECT_EQ(state().reduction_known, row.known);
    EXPECT_EQ(state().dynamics_mask, row.mask);
  }
}

// The compressor light does not depend on the selected track being metered. Track 0 has no
// compressor and track 2 has an idle one, and both strips stay dark.
TEST_F(VuPollTest, UnselectedChannelsShowTheirCompressor) {
  add_fx(1, "VST: ReaComp (Cockos)", "-1.5");
  add_fx(2, "VST: ReaComp (Cockos)", "0.0");
  poller.set_vu_subscription({0, 1, 2}, false, false);
  tick();
  const VuState meters = state();
  ASSERT_EQ(meters.channels.size(), 3u);
  EXPECT_EQ(meters.channels[0].mask, 0x00);
  EXPECT_EQ(meters.channels[1].mask, 0x80);
  EXPECT_EQ(meters.channels[2].mask, 0x00) << "no reduction, no compressor bit";
}

// One last publication tells clients to clear their meters. After it the poller goes quiet, with
// no further revisions and no peak reads.
TEST_F(VuPollTest, ClearingTheSubscriptionPublishesOneEmptyState) {
  track(0).peak = {1.0, 1.0};
  poller.set_vu_subscription({0}, true, true);
  tick();
  const std::uint64_t before = vu_revision();
  poller.set_vu_subscription({}, false, false);
  tick();
  EXPECT_EQ(vu_revision(), before + 1);
  EXPECT_TRUE(state().channels.empty());
  EXPECT_FALSE(state().master);
  host.calls().reset();
  tick();
  EXPECT_EQ(vu_revision(), before + 1);
  EXPECT_EQ(host.calls().count("Track_GetPeakInfo"), 0u) << "idle after the empty state";
}

// Without the peak function even a full subscription publishes nothing, not even an empty state.
// The table is resolved again after the removal and before the subscription.
TEST_F(VuPollTest, AHostWithoutPeakMetersNeverMeters) {
  host.remove_function("Track_GetPeakInfo");
  connect();
  track(0).peak = {1.0, 1.0};
  poller.set_vu_subscription({0}, true, true);
  tick();
  EXPECT_EQ(vu_revision(), 0u);
}

// Taking the larger of two values can return not-a-number, depending on the order of the
// arguments, and that would give an empty mask. The usable side must win.
TEST_F(VuPollTest, ANotANumberChannelDoesNotHideTheOther) {
  track(0).peak = {kNan, 1.0};
  poller.set_vu_subscription({0}, false, false);
  tick();
  EXPECT_EQ(state().channels.at(0).mask, 0x7E);
}

// The new project has no tracks, but the master is gone from the state as well, so the
// subscription itself did not survive the switch. Clients have to subscribe again, as the old
// indexes mean nothing in the new project.
TEST_F(VuPollTest, AProjectSwitchResetsTheMeters) {
  track(0).peak = {1.0, 1.0};
  poller.set_vu_subscription({0}, true, false);
  tick();
  const std::uint64_t before = vu_revision();
  const int index = host.add_project(std::make_unique<sim::Project>());
  ASSERT_TRUE(host.switch_project(index));
  tick();
  EXPECT_GT(vu_revision(), before);
  EXPECT_TRUE(state().channels.empty());
  EXPECT_FALSE(state().master);
}

}  // namespace
}  // namespace tallywick
