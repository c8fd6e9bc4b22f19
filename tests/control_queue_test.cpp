// The control queue through the poller and the simulated host: which controls are accepted (and
// which refusals are logged), what each control writes into the host, merging, selection, send
// addressing and the echo suppression window on the tick's clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mixer/control_kinds.h"
#include "mixer/track_poller.h"
#include "sim/reaeq_plugin.h"
#include "sim/simulated_host.h"
#include "support/log_capture.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// One channel_control's fields, with the message's defaults for the absent ones.
struct ControlArgs {
  // Zero is the first track, so a row that leaves the index out addresses a real track; the master
  // has to be asked for with -1.
  std::int32_t track_index = 0;
  std::string control;
  std::int32_t value = 0;
  // The -1 defaults below mean "not given", and they decide how a control is read: "gain" with no
  // index is a channel control, while the same name with send_index 0 is refused as an unknown
  // send control, and with fx_index 0 as an unknown FX control.
  std::int32_t send_index = -1;
  std::int32_t fx_index = -1;
  std::int32_t fx_param_index = -1;
  bool is_db = false;
  // For the band fields too, -1 is the absent value and has to be told apart from 0:
  // "reaeq_enabled" with eq_enabled 0 is accepted as a switch-off, but without the field it is
  // refused.
  std::int32_t eq_band_type = -1;
  std::int32_t eq_band_index = -1;
  std::int32_t eq_param_type = -1;
  std::int32_t eq_enabled = -1;
  std::int32_t eq_ui_type = -1;
};

// The fields are handed over by position, and many neighbours share the type std::int32_t, so two
// swapped ones would still compile. Keep this order in step with what queue_control takes. The
// result is the verdict at queueing time; nothing reaches the host until the poller's next cycle.
bool queue(TrackPoller& poller, const ControlArgs& a) {
  return poller.queue_control({a.track_index, a.control, a.value, a.send_index, a.fx_index,
                               a.fx_param_index, a.is_db, a.eq_band_type, a.eq_band_index,
                               a.eq_param_type, a.eq_enabled, a.eq_ui_type});
}

struct AcceptanceRow {
  ControlArgs args;
  bool accepted;
  std::string log;  // the whole line without "tallywick: " and "\n"; empty: no line at all
};

// Acceptance is decided when a control is queued, so these pollers have no host and are never
// ticked. A plain channel control out of range is refused silently (gain 261), while a send level
// or an fx_param out of range leaves a line. The five logged reasons are a bad track index, an
// unknown send control, a send value out of range, an unknown FX control and an fx_param out of
// range.
TEST(ControlQueueAcceptanceTest, FollowsTheVocabularyAndLogsOnlyTheFiveRefusals) {
  const std::vector<AcceptanceRow> rows = {
      // Channel controls at their range edges.
      {{.control = "gain", .value = 0}, true, ""},
      {{.control = "gain", .value = 260}, true, ""},
      {{.control = "gain", .value = 261}, false, ""},
      {{.control = "gain", .value = -1}, false, ""},
      {{.control = "pan", .value = -100}, true, ""},
      {{.control = "pan", .value = 100}, true, ""},
      {{.control = "pan", .value = -101}, false, ""},
      {{.control = "pan", .value = 101}, false, ""},
      {{.control = "mute", .value = 1}, true, ""},
      {{.control = "mute", .value = 2}, false, ""},
      {{.control = "solo", .value = -1}, false, ""},
      {{.control = "invert", .value = 1}, true, ""},
      {{.control = "record_enable", .value = 0}, true, ""},
      {{.control = "main_send", .value = 1}, true, ""},
      {{.control = "select", .value = 2}, false, ""},
      {{.control = "automation", .value = 4}, true, ""},
      {{.control = "automation", .value = 5}, false, ""},
      {{.control = "volume", .value = 1}, false, ""},
      {{.control = "Gain", .value = 1}, false, ""},
      // Addressing.
      {{.track_index = -2, .control = "gain", .value = 100}, false,
       "rejected control, bad track_index=-2"},
      {{.track_index = 3, .control = "", .value = 100}, false,
       "rejected control, bad track_index=3"},
      // The master takes gain, mute, select and FX controls only.
      {{.track_index = -1, .control = "gain", .value = 100}, true, ""},
      {{.track_index = -1, .control = "mute", .value = 1}, true, ""},
      {{.track_index = -1, .control = "select", .value = 1}, true, ""},
      {{.track_index = -1, .control = "pan", .value = 0}, false, ""},
      {{.track_index = -1, .control = "solo", .value = 1}, false, ""},
      {{.track_index = -1, .control = "send_gain", .value = 10, .send_index = 0}, false, ""},
      {{.track_index = -1, .control = "reaeq_open"}, false, ""},
      {{.track_index = -1, .control = "fx_param", .value = 500, .fx_index = 0,
        .fx_param_index = 2},
       true, ""},
      // Sends.
      {{.control = "send_gain", .value = 260, .send_index = 0}, true, ""},
      {{.control = "send_gain", .value = 261, .send_index = 0}, false,
       "rejected send control 'send_gain' value=261 out of range"},
      {{.control = "send_pan", .value = -100, .send_index = 1}, true, ""},
      {{.control = "send_pan", .value = -101, .send_index = 1}, false,
       "rejected send control 'send_pan' value=-101 out of range"},
      {{.control = "send_active", .value = 0, .send_index = 2}, true, ""},
      {{.control = "send_mute", .value = 1, .send_index = 0}, false,
       "rejected send control, unknown control='send_mute'"},
      {{.control = "gain", .value = 100, .send_index = 0}, false,
       "rejected send control, unknown control='gain'"},
      // FX slots; a send index beside an FX index is ignored.
      {{.control = "fx_enabled", .value = 1, .fx_index = 0}, true, ""},
      {{.control = "fx_enabled", .value = 2, .fx_index = 0}, false, ""},
      {{.control = "fx_enabled", .value = 0, .send_index = 4, .fx_index = 1}, true, ""},
      {{.control = "fx_param", .value = 1000, .fx_index = 0, .fx_param_index = 0}, true, ""},
      {{.control = "fx_param", .value = 1001, .fx_index = 0, .fx_param_index = 0}, false,
       "rejected fx_param value=1001 param_index=0 out of range"},
      {{.control = "fx_param", .value = 280, .fx_index = 0, .fx_param_index = 3, .is_db = true},
       true, ""},
      {{.control = "fx_param", .value = 281, .fx_index = 0, .fx_param_index = 3, .is_db = true},
       false, "rejected fx_param value=281 param_index=3 out of range"},
      {{.control = "fx_param", .value = -1, .fx_index = 0, .fx_param_index = 1}, false,
       "rejected fx_param value=-1 param_index=1 out of range"},
      {{.control = "fx_param", .value = 500, .fx_index = 0}, false,
       "rejected fx_param value=500 param_index=-1 out of range"},
      {{.control = "gain", .value = 100, .fx_index = 0}, false,
       "rejected fx control, unknown control='gain'"},
      // A client's text cannot start a log line of its own.
      {{.control = "x\ntallywick: forged", .fx_index = 0}, false,
       "rejected fx control, unknown control='x\\x0atallywick: forged'"},
      // ReaEQ bands.
      {{.control = "reaeq_param", .value = 5000, .fx_index = 0, .eq_band_type = 8,
        .eq_band_index = 0, .eq_param_type = 2},
       true, ""},
      {{.control = "reaeq_param", .fx_index = 0, .eq_band_type = 8, .eq_band_index = 0,
        .eq_param_type = 3},
       false, ""},
      {{.control = "reaeq_param", .fx_index = 0, .eq_band_type = -1, .eq_band_index = 0,
        .eq_param_type = 0},
       false, ""},
      {{.control = "reaeq_enabled", .fx_index = 0, .eq_band_type = 8, .eq_band_index = 1,
        .eq_enabled = 0},
       true, ""},
      {{.control = "reaeq_enabled", .fx_index = 0, .eq_band_type = 8, .eq_band_index = 1},
       false, ""},
      {{.control = "reaeq_enabled", .fx_index = 0, .eq_band_index = 1, .eq_enabled = 1}, false,
       ""},
      {{.control = "reaeq_type", .fx_index = 0, .eq_band_index = 5, .eq_ui_type = 5}, true, ""},
      {{.control = "reaeq_type", .fx_index = 0, .eq_band_index = 5, .eq_ui_type = 6}, false, ""},
      {{.control = "reaeq_type", .fx_index = 0, .eq_ui_type = 0}, false, ""},
      {{.control = "reaeq_open"}, true, ""},
      {{.control = "reaeq_open", .fx_index = 0}, false, ""},
      {{.control = "reaeq_open", .send_index = 0}, false, ""},
  };
  for (const AcceptanceRow& row : rows) {
    // The rows share one loop, so the trace is what tells a failing row from the others.
    SCOPED_TRACE(row.args.control + " value=" + std::to_string(row.args.value));
    // A new poller for each row keeps the controls queued by earlier rows from influencing this
    // one.
    TrackPoller poller;
    test::LogCapture log;
    EXPECT_EQ(queue(poller, row.args), row.accepted);
    if (row.log.empty()) {
      // Silence is checked as strictly as text: a refused row with an empty log, such as pan 101,
      // fails if anything is written.
      EXPECT_EQ(log.text(), "");
    } else {
      // The whole captured text is compared, so a second line fails as well. In the row whose name
      // holds a line break, the break must come out as the four characters \x0a, which keeps the
      // entry on one line.
      EXPECT_EQ(log.text(), "tallywick: " + row.log + "\n");
    }
  }
}

// The vocabulary's flags, name by name: the sets every reader of the table relies on.
TEST(ControlKindsTest, OneRowPerNameWithTheVocabularysFlags) {
  using Names = std::set<std::string_view>;
  // Each set collects the names that carry one flag, so the comparisons after the loop catch a
  // flag that is missing as well as one set on a name too many.
  Names names, on_master, merges, suppressed, asks_fx_read, continuous;
  // Iterate by reference: the lookup check in the loop compares addresses, and a copied row would
  // never match.
  for (const ControlKindInfo& row : control_kinds()) {
    SCOPED_TRACE(std::string(row.name));
    // insert reports false in second when the name is already there, which is how a duplicate row
    // shows up.
    EXPECT_TRUE(names.insert(row.name).second) << "one row per name";
    EXPECT_EQ(find_control_kind(row.name), &row);
    // A host key and the channel kind go together in both directions: a channel control without a
    // key fails here, and so does any other kind that has one.
    EXPECT_EQ(row.host_key != nullptr, row.kind == ControlKind::channel);
    if (row.on_master) on_master.insert(row.name);
    if (row.merges) merges.insert(row.name);
    if (row.suppressed) suppressed.insert(row.name);
    if (row.asks_fx_read) asks_fx_read.insert(row.name);
    if (row.continuous) continuous.insert(row.name);
  }
  // The number has to be raised or lowered together with the table, so a new control cannot slip
  // in without this test being looked at.
  EXPECT_EQ(names.size(), 18u);
  // Names match exactly, case included, and the empty name finds no row.
  EXPECT_EQ(find_control_kind("Gain"), nullptr);
  EXPECT_EQ(find_control_kind(""), nullptr);
  // The acceptance rows let fx_param through on the master although it is not in this set, so the
  // flag alone does not settle what the master takes once an FX is addressed.
  EXPECT_EQ(on_master, (Names{"gain", "mute", "select"}));
  // Merging and being continuous are separate flags. Pan is continuous but does not merge, while
  // reaeq_enabled and reaeq_type merge without being continuous.
  EXPECT_EQ(merges, (Names{"gain", "send_gain", "send_pan", "fx_param", "reaeq_param",
                           "reaeq_enabled", "reaeq_type"}));
  EXPECT_EQ(suppressed, (Names{"fx_param", "reaeq_param", "reaeq_enabled", "send_gain",
                               "send_pan", "send_active"}));
  EXPECT_EQ(asks_fx_read, (Names{"reaeq_param", "reaeq_enabled", "reaeq_type", "fx_enabled"}));
  EXPECT_EQ(continuous,
            (Names{"gain", "pan", "send_gain", "send_pan", "fx_param", "reaeq_param"}));
}

// Runs the poller by hand on the test's own thread: a test queues controls, calls tick() to have
// them applied, then reads the simulated project directly or through a snapshot. Nothing happens
// between ticks, so what one cycle did can be counted exactly.
class ControlQueueTest : public ::testing::Test {
 protected:
  ControlQueueTest() {
    // Four tracks give the valid indices 0 to 3; the test for missing tracks relies on 4 being the
    // first one past the end.
    for (const char* name : {"Kick", "Snare", "Bass", "Keys"}) host.project().add_track(name);
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
    tick();  // the first cycle; later ticks apply what tests queue
  }

  // Looks the track up in the project that is current at the time of the call, so after a project
  // switch the same index means another track. The pointer is dereferenced unchecked; the index
  // must exist.
  sim::Track& track(int index) { return *host.project().track(index); }

  // The qualified name is needed: inside the class, plain queue finds this one-argument member and
  // hides the free function.
  bool queue(const ControlArgs& args) { return tallywick::queue(poller, args); }

  // Moves the clock first and then polls with it, so after a tick `now` is exactly the time at
  // which the queued controls were applied. The suppression tests measure their deadlines from it.
  void tick(std::chrono::milliseconds step = 30ms) {
    now += step;
    poller.poll_main_thread(now);
  }

  // Returns a copy of the first section's channels, empty when there is no section, so callers
  // check the size or use at(). The copy does not follow later ticks; call again after each one.
  std::vector<ChannelSlot> channels() {
    std::uint64_t revision = 0;
    const MixerSnapshot snapshot = poller.current_snapshot(revision);
    return snapshot.sections.empty() ? std::vector<ChannelSlot>{}
                                     : snapshot.sections.front().channels;
  }

  // Declared before the poller, so the host is built first and destroyed last, and outlives the
  // poller that calls into it.
  sim::SimulatedHost host;
  TrackPoller poller;
  // Only tick() moves this clock, so a window of 500 ms can be tested to the millisecond however
  // slowly the test runs.
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

// Gain counts half decibels with unity at 240: 200 is (200 - 240) * 0.5 = -20 dB, a factor of 0.1.
// Zero is the exception and must give a true 0.0, not the -120 dB the formula yields. Pan is a
// percentage, so 35 becomes 0.35.
TEST_F(ControlQueueTest, ChannelControlsWriteTheirHostValues) {
  struct Row {
    std::string control;
    std::int32_t value;
    // A pointer to member lets each row name the track field it expects to change, so one loop can
    // serve all the controls.
    double sim::Track::*field;
    double expected;
    double before = 0.5;  // a value that is not the one asked for
  };
  const std::vector<Row> rows = {
      {"gain", 240, &sim::Track::volume, 1.0},
      {"gain", 0, &sim::Track::volume, 0.0},
      {"gain", 200, &sim::Track::volume, std::pow(10.0, -20.0 / 20.0)},
      {"gain", 260, &sim::Track::volume, std::pow(10.0, 10.0 / 20.0)},
      {"pan", -100, &sim::Track::pan, -1.0},
      {"pan", 35, &sim::Track::pan, 0.35},
      {"mute", 1, &sim::Track::mute, 1.0},
      // Solo as the mixer's button makes it: the user's default solo mode, in place here.
      {"solo", 1, &sim::Track::solo, 2.0, 0.0},  // any other solo value is a solo already
      {"invert", 1, &sim::Track::phase, 1.0},
      {"record_enable", 1, &sim::Track::record_arm, 1.0},
      {"main_send", 0, &sim::Track::main_send, 0.0},
      {"automation", 3, &sim::Track::automation_mode, 3.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control + " " + std::to_string(row.value));
    track(1).*row.field = row.before;
    // Read afresh for each row, since the test only asks that this row's control leaves the
    // neighbouring track as it was.
    const double neighbour = track(0).*row.field;
    ASSERT_TRUE(queue({.track_index = 1, .control = row.control, .value = row.value}));
    tick();
    EXPECT_DOUBLE_EQ(track(1).*row.field, row.expected);
    EXPECT_EQ(track(0).*row.field, neighbour) << "only the addressed track";
  }
}

TEST_F(ControlQueueTest, MasterTakesGainAndMute) {
  ASSERT_TRUE(queue({.track_index = -1, .control = "gain", .value = 220}));
  ASSERT_TRUE(queue({.track_index = -1, .control = "mute", .value = 1}));
  tick();
  EXPECT_DOUBLE_EQ(host.project().master().volume, std::pow(10.0, -10.0 / 20.0));
  EXPECT_EQ(host.project().master().mute, 1.0);
  // An index of -1 must not end up on the first track, which still has its unity level.
  EXPECT_EQ(track(0).volume, 1.0);
}

TEST_F(ControlQueueTest, SelectChoosesOneTrackAndDeselectTouchesOnlyItsTrack) {
  // Everything starts selected, the master included, so that each deselection the control has to
  // make is visible.
  for (int i = 0; i < 4; ++i) track(i).selected = 1.0;
  host.project().master().selected = 1.0;

  ASSERT_TRUE(queue({.track_index = 2, .control = "select", .value = 1}));
  tick();
  EXPECT_EQ(track(0).selected, 0.0);
  EXPECT_EQ(track(1).selected, 0.0);
  EXPECT_EQ(track(2).selected, 1.0);
  EXPECT_EQ(track(3).selected, 0.0);
  EXPECT_EQ(host.project().master().selected, 0.0);

  // Choosing the master is exclusive in the same way: track 2, selected by the step before, has to
  // be cleared.
  ASSERT_TRUE(queue({.track_index = -1, .control = "select", .value = 1}));
  tick();
  EXPECT_EQ(host.project().master().selected, 1.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(track(i).selected, 0.0) << i;

  // Track 1 is now selected beside the master. Deselecting it must leave the master alone, unlike
  // a select, which clears the others.
  track(1).selected = 1.0;
  ASSERT_TRUE(queue({.track_index = 1, .control = "select", .value = 0}));
  host.calls().reset();
  tick();
  EXPECT_EQ(track(1).selected, 0.0);
  EXPECT_EQ(host.project().master().selected, 1.0);
}

// Merging goes by track and control: the two gains for track 0 become one write with the newer
// value, even with a mute queued between them, and track 1 keeps its own. Mutes do not merge, so
// both presses reach the host, in order.
TEST_F(ControlQueueTest, ContinuousControlsMergeAndSwitchesApplyInOrder) {
  ASSERT_TRUE(queue({.track_index = 0, .control = "gain", .value = 100}));
  ASSERT_TRUE(queue({.track_index = 1, .control = "gain", .value = 180}));
  ASSERT_TRUE(queue({.track_index = 0, .control = "mute", .value = 1}));
  ASSERT_TRUE(queue({.track_index = 0, .control = "gain", .value = 200}));
  ASSERT_TRUE(queue({.track_index = 0, .control = "mute", .value = 0}));
  host.calls().reset();
  tick();
  // Two gains (one per track) and both mutes; the last mute wins.
  EXPECT_EQ(host.calls().count("SetTrackUIVolume"), 2u);
  EXPECT_EQ(host.calls().count("SetTrackUIMute"), 2u);
  // The value 200 gives -20 dB; had the earlier 100 survived the merge, it would be -70 dB.
  EXPECT_DOUBLE_EQ(track(0).volume, std::pow(10.0, -20.0 / 20.0));
  EXPECT_DOUBLE_EQ(track(1).volume, std::pow(10.0, -30.0 / 20.0));
  EXPECT_EQ(track(0).mute, 0.0);

  host.calls().reset();
  tick();
  EXPECT_EQ(host.calls().count("SetTrackUIVolume") + host.calls().count("SetTrackUIMute"), 0u)
      << "the queue was emptied";
}

TEST_F(ControlQueueTest, AThousandFaderMovesBetweenTwoTicksCostOneHostWrite) {
  // The remainder keeps every value within 0 to 260, so no move is refused and all thousand count.
  for (std::int32_t i = 0; i < 1000; ++i) {
    ASSERT_TRUE(queue({.track_index = 2, .control = "gain", .value = i % 261}));
  }
  host.calls().reset();
  tick();
  EXPECT_EQ(host.calls().count("SetTrackUIVolume"), 1u);
  // The last move carries 999 % 261 = 216, which is (216 - 240) * 0.5 = -12 dB, a factor of about
  // 0.25.
  EXPECT_DOUBLE_EQ(track(2).volume, std::pow(10.0, ((999 % 261) - 240) * 0.5 / 20.0));
}

TEST_F(ControlQueueTest, ControlsForMissingTracksAreDropped) {
  // Queueing succeeds for tracks that do not exist, because it does not compare the index with the
  // project. The tick is where such a control gets dropped.
  ASSERT_TRUE(queue({.track_index = 4, .control = "mute", .value = 1}));
  ASSERT_TRUE(queue({.track_index = 1000, .control = "gain", .value = 100}));
  // A console's 1e20 arrives as its low 32 bits; such indices never reach the host.
  ASSERT_TRUE(queue({.track_index = 0x7fffffff, .control = "mute", .value = 1}));
  host.calls().reset();
  tick();
  for (const char* setter : {"SetMediaTrackInfo_Value", "SetTrackUIMute", "SetTrackUIVolume"}) {
    EXPECT_EQ(host.calls().count(setter), 0u) << setter;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(track(i).mute, 0.0);
}

class SendControlTest : public ControlQueueTest {
 protected:
  SendControlTest() {
    // Track 0 has two hardware outputs before its sends: the host's UI send functions count
    // them first.
    track(0).hardware_outputs.resize(2);
    // Both sends start at 0.5, a level the tests do not ask for, so an untouched send can be
    // recognised. Behind two hardware outputs, send 0 has the host's UI index 2 and send 1 has 3.
    track(0).sends.push_back({&track(2), 0.5, 0.0, false, 0});
    track(0).sends.push_back({&track(3), 0.5, 0.0, false, 0});
    track(0).selected = 1.0;
    // The base class ticked before these sends existed, so another cycle is needed for the poller
    // to see them.
    tick();
  }
};

TEST_F(SendControlTest, SendControlsAddressTheSendAfterTheHardwareOutputs) {
  ASSERT_TRUE(queue({.track_index = 0, .control = "send_gain", .value = 220, .send_index = 1}));
  ASSERT_TRUE(queue({.track_index = 0, .control = "send_pan", .value = -40, .send_index = 0}));
  tick();
  EXPECT_DOUBLE_EQ(track(0).sends[1].volume, std::pow(10.0, -10.0 / 20.0));
  EXPECT_EQ(track(0).sends[0].volume, 0.5);
  EXPECT_DOUBLE_EQ(track(0).sends[0].pan, -0.4);
  // Without the offset for the outputs, send 0 and send 1 would write to UI indices 0 and 1, which
  // are these two outputs.
  for (const sim::HardwareOutput& output : track(0).hardware_outputs) {
    EXPECT_EQ(output.volume, 1.0);
    EXPECT_EQ(output.pan, 0.0);
  }
  const std::vector<ChannelSlot> slots = channels();
  ASSERT_EQ(slots.at(0).sends.size(), 2u);
  // The cycle that applies a control also publishes its result: the host's level of -10 dB reads
  // back as the 220 half steps that were asked for.
  EXPECT_EQ(slots[0].sends[1].volume_half_steps, 220);
  EXPECT_EQ(slots[0].sends[0].pan_percent, -40);
}

// Active is the opposite of muted, and the host call counted here only toggles. A value that
// already holds must therefore cause no call: asking for active (1) on an unmuted send would
// otherwise mute it.
TEST_F(SendControlTest, SendActiveTogglesTheMuteOnlyWhenItDiffers) {
  struct Row {
    bool muted_before;
    std::int32_t value;
    std::uint64_t toggles;
    bool muted_after;
  };
  for (const Row& row : {Row{false, 1, 0, false}, Row{false, 0, 1, true}, Row{true, 0, 0, true},
                         Row{true, 1, 1, false}}) {
    SCOPED_TRACE(std::to_string(row.muted_before) + " " + std::to_string(row.value));
    track(0).sends[0].mute = row.muted_before;
    ASSERT_TRUE(queue({.track_index = 0, .control = "send_active", .value = row.value,
                       .send_index = 0}));
    host.calls().reset();
    tick();
    EXPECT_EQ(host.calls().count("ToggleTrackSendUIMute"), row.toggles);
    EXPECT_EQ(track(0).sends[0].mute, row.muted_after);
    // A toggle sent without the offset would land on this output.
    EXPECT_EQ(track(0).hardware_outputs[0].mute, false);
  }
}

TEST_F(SendControlTest, AMissingSendIsLeftAlone) {
  // Both controls are accepted when queued and dropped at the tick. Send 5 is past the end, and
  // 0x7fffffff plus the two hardware outputs does not fit in 32 bits.
  ASSERT_TRUE(queue({.track_index = 0, .control = "send_active", .value = 0, .send_index = 5}));
  ASSERT_TRUE(queue({.track_index = 0, .control = "send_gain", .value = 10,
                     .send_index = 0x7fffffff}));
  host.calls().reset();
  tick();
  EXPECT_EQ(host.calls().count("ToggleTrackSendUIMute"), 0u);
  EXPECT_EQ(host.calls().count("SetTrackSendUIVol"), 0u) << "the UI index would overflow";
  for (const sim::Send& send : track(0).sends) EXPECT_EQ(send.volume, 0.5);
}

TEST_F(SendControlTest, ASendMoveIsFlaggedNoNewValueForHalfASecond) {
  ASSERT_TRUE(queue({.track_index = 0, .control = "send_gain", .value = 200, .send_index = 1}));
  tick();
  // The window of 500 ms is measured from the cycle that applied the move, not from when it was
  // queued.
  const TrackPoller::TimePoint applied = now;
  std::vector<ChannelSlot> slots = channels();
  ASSERT_EQ(slots.at(0).sends.size(), 2u);
  EXPECT_TRUE(slots[0].sends[1].no_new_value);
  EXPECT_FALSE(slots[0].sends[0].no_new_value);

  // Only this send and this control are suppressed, until the deadline.
  EXPECT_TRUE(poller.is_control_suppressed(0, "send_gain", 1, -1, -1, false, applied + 499ms));
  // The deadline itself is outside the window: 499 ms is still suppressed, 500 ms is not.
  EXPECT_FALSE(poller.is_control_suppressed(0, "send_gain", 1, -1, -1, false, applied + 500ms));
  EXPECT_FALSE(poller.is_control_suppressed(0, "send_pan", 1, -1, -1, false, applied));
  EXPECT_FALSE(poller.is_control_suppressed(0, "send_gain", 0, -1, -1, false, applied));

  // The flag follows the window without moving the revision, so only a snapshot that is
  // pushed for another reason, or asked for, shows it.
  const std::uint64_t revision = poller.revision();
  // Lands 499 ms after the move, the last millisecond inside the window; the 30 ms tick that
  // follows is at 529 ms.
  tick(499ms);
  slots = channels();
  EXPECT_TRUE(slots.at(0).sends.at(1).no_new_value);
  tick(30ms);  // the next cycle after the deadline
  slots = channels();
  EXPECT_FALSE(slots.at(0).sends.at(1).no_new_value);
  EXPECT_EQ(poller.revision(), revision);
}

TEST_F(SendControlTest, AFurtherMoveExtendsTheWindow) {
  ASSERT_TRUE(queue({.track_index = 0, .control = "send_pan", .value = 10, .send_index = 0}));
  tick();
  // The second move is applied 300 ms after this one, so the deadline shifts from first + 500 ms
  // to first + 800 ms. At 700 ms only the extended window still holds.
  const TrackPoller::TimePoint first = now;
  ASSERT_TRUE(queue({.track_index = 0, .control = "send_pan", .value = 20, .send_index = 0}));
  tick(300ms);
  EXPECT_TRUE(poller.is_control_suppressed(0, "send_pan", 0, -1, -1, false, first + 700ms));
  EXPECT_FALSE(poller.is_control_suppressed(0, "send_pan", 0, -1, -1, false, first + 800ms));
}

TEST_F(SendControlTest, ChannelControlsAreNotSuppressed) {
  ASSERT_TRUE(queue({.track_index = 0, .control = "gain", .value = 100}));
  tick();
  EXPECT_FALSE(poller.is_control_suppressed(0, "gain", -1, -1, -1, false, now));
}

TEST_F(ControlQueueTest, FxControlsNeverWriteChannelsOrSends) {
  // Gives the track a real send 0. If the fx_enabled control below were routed by its send index,
  // it would find a target and show up in the counts.
  track(1).sends.push_back({&track(2), 0.5, 0.0, false, 0});
  ASSERT_TRUE(queue({.track_index = 1, .control = "fx_enabled", .value = 0, .send_index = 0,
                     .fx_index = 0}));
  ASSERT_TRUE(queue({.track_index = 1, .control = "reaeq_open"}));
  host.calls().reset();
  tick();
  EXPECT_EQ(host.calls().count("SetMediaTrackInfo_Value"), 0u);
  EXPECT_EQ(host.calls().count("SetTrackUIMute"), 0u);
  EXPECT_EQ(host.calls().count("SetTrackSendUIVol"), 0u);
  EXPECT_EQ(host.calls().count("ToggleTrackSendUIMute"), 0u);
}

// The band switch and band type travel beside `value`; a merged press must carry the newest.
TEST_F(ControlQueueTest, MergedReaEqPressesApplyTheLastOne) {
  track(0).fx.emplace_back().plugin = std::make_unique<sim::ReaEq>();  // slots 1, 2: host type 2
  // The plugin is owned through a pointer by the FX slot, so this reference shows the live band
  // state after the tick. The cast is valid because the slot was just given a ReaEq.
  const auto& eq = static_cast<const sim::ReaEq&>(*track(0).fx[0].plugin);
  // The band must start switched on, or the final check could pass without any press having been
  // applied.
  ASSERT_TRUE(eq.band(1)->enabled);
  ASSERT_TRUE(queue({.control = "reaeq_enabled", .fx_index = 0, .eq_band_type = 2,
                     .eq_band_index = 1, .eq_enabled = 1}));
  ASSERT_TRUE(queue({.control = "reaeq_enabled", .fx_index = 0, .eq_band_type = 2,
                     .eq_band_index = 1, .eq_enabled = 0}));
  ASSERT_TRUE(queue({.control = "reaeq_type", .fx_index = 0, .eq_band_index = 2,
                     .eq_ui_type = 0}));
  ASSERT_TRUE(queue({.control = "reaeq_type", .fx_index = 0, .eq_band_index = 2,
                     .eq_ui_type = 5}));
  host.calls().reset();
  tick();
  // Each pair of presses collapses into one host call, while the switch and the type stay apart.
  // All four controls leave `value` at 0, so a merge that only refreshed `value` would apply the
  // first press of each pair.
  EXPECT_EQ(host.calls().count("TrackFX_SetEQBandEnabled"), 1u);
  EXPECT_EQ(host.calls().count("TrackFX_SetNamedConfigParm"), 1u);
  EXPECT_FALSE(eq.band(1)->enabled);
  // The console and the host number the band types differently: the console's 5 is written as the
  // host's 6.
  EXPECT_EQ(eq.band(2)->type_code, 6);  // the console's notch
}

// Both projects have a track 0, so the queued index stays valid after the switch and would mute
// the wrong track if it were applied.
TEST_F(ControlQueueTest, AProjectSwitchDropsQueuedControls) {
  ASSERT_TRUE(queue({.track_index = 0, .control = "mute", .value = 1}));
  auto other = std::make_unique<sim::Project>();
  other->add_track("Other");
  const int index = host.add_project(std::move(other));
  ASSERT_TRUE(host.switch_project(index));
  tick();
  EXPECT_EQ(host.project().track(0)->mute, 0.0);
  // Going back shows that the control was discarded for good, not held until its own project
  // returned.
  ASSERT_TRUE(host.switch_project(0));
  tick();
  EXPECT_EQ(track(0).mute, 0.0);
}

}  // namespace
}  // namespace tallywick
