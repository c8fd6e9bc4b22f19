// The poller and the host's change announcements: what an announcement names is read again and
// published between ticks, an unchanged one publishes nothing, publishing keeps its interval,
// and inside a tick an announcement only marks.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "mixer/track_poller.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_slot_params.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

HostChange change_of(HostChangeKind kind, sim::Track* track = nullptr, int index = -1,
                     int param = -1, double value = 0.0) {
  HostChange change;
  change.kind = kind;
  change.track = track != nullptr ? track->handle() : nullptr;
  change.index = index;
  change.param = param;
  change.value = value;
  return change;
}

class HostChangeTest : public ::testing::Test {
 protected:
  HostChangeTest() {
    for (const char* name : {"Kick", "Snare", "Bass", "Keys"}) host.project().add_track(name);
    track(3).sends.push_back(sim::Send{&track(1), 0.5, 0.0});
    track(3).selected = 1.0;
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
    poller.set_host_changes_followed(true);
    tick();
  }

  sim::Track& track(int index) { return *host.project().track(index); }

  void tick() {
    now += 30ms;
    poller.poll_main_thread(now);
  }
  void announce(const HostChange& change, std::chrono::milliseconds after = 10ms) {
    now += after;
    poller.note_host_change(change, now);
  }
  const ChannelSlot& slot(int position) {
    snapshot = poller.current_snapshot(revision);
    return snapshot.sections.front().channels.at(static_cast<std::size_t>(position));
  }
  std::uint64_t published_revision() { return poller.revision(); }

  sim::SimulatedHost host;
  TrackPoller poller;
  TrackPoller::TimePoint now{std::chrono::hours(1)};
  MixerSnapshot snapshot;
  std::uint64_t revision = 0;
};

// Each announced control, changed in the host and announced, is published without a tick.
TEST_F(HostChangeTest, AnAnnouncedChangeIsPublishedWithoutATick) {
  struct Case {
    const char* what;
    HostChangeKind kind;
    int track;
    void (*change)(sim::Track&);
    bool (*shown)(const ChannelSlot&);
  };
  const Case cases[] = {
      {"volume", HostChangeKind::track_volume, 0, [](sim::Track& t) { t.volume = 0.5; },
       [](const ChannelSlot& s) { return s.volume_half_steps == volume_to_half_steps(0.5); }},
      {"pan", HostChangeKind::track_pan, 1, [](sim::Track& t) { t.pan = -0.5; },
       [](const ChannelSlot& s) { return s.pan_percent == -50; }},
      {"mute", HostChangeKind::track_mute, 2, [](sim::Track& t) { t.mute = 1.0; },
       [](const ChannelSlot& s) { return s.muted; }},
      {"solo", HostChangeKind::track_solo, 0, [](sim::Track& t) { t.solo = 2.0; },
       [](const ChannelSlot& s) { return s.soloed; }},
      {"record arm", HostChangeKind::track_record_arm, 1, [](sim::Track& t) { t.record_arm = 1.0; },
       [](const ChannelSlot& s) { return s.record_enabled; }},
      {"name", HostChangeKind::track_title, 2, [](sim::Track& t) { t.name = "Sub"; },
       [](const ChannelSlot& s) { return s.name == "Sub"; }},
      {"selection", HostChangeKind::track_selected, 0,
       [](sim::Track& t) {
         t.selected = 1.0;
         t.project->track(3)->selected = 0.0;
       },
       [](const ChannelSlot& s) { return s.selected; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::uint64_t before = published_revision();
    test.change(track(test.track));
    announce(change_of(test.kind, &track(test.track)));
    EXPECT_EQ(published_revision(), before + 1);
    EXPECT_TRUE(test.shown(slot(test.track)));
  }
}

TEST_F(HostChangeTest, SendsTransportAndMasterAreReadAgainWhenAnnounced) {
  std::uint64_t before = published_revision();
  track(3).sends[0].volume = 0.25;
  announce(change_of(HostChangeKind::send_volume, &track(3), 0, -1, 0.25));
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_EQ(slot(3).sends.at(0).volume_half_steps, volume_to_half_steps(0.25));

  // The receive of the send's destination is the selected track's send.
  before = published_revision();
  track(3).sends[0].pan = 0.5;
  announce(change_of(HostChangeKind::receive_pan, &track(1), 0, -1, 0.5));
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_EQ(slot(3).sends.at(0).pan_percent, 50);

  before = published_revision();
  host.project().master().volume = 0.5;
  announce(change_of(HostChangeKind::track_volume, &host.project().master()));
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_EQ(poller.current_snapshot(revision).master_volume_half_steps, volume_to_half_steps(0.5));

  before = published_revision();
  host.run_command(sim::kCommandPlay);
  announce(change_of(HostChangeKind::play_state));
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_TRUE(poller.current_snapshot(revision).transport.playing);
}

// Automation playback repeats every control on every cycle: unchanged, that costs a host call
// or two per announcement and publishes nothing.
TEST_F(HostChangeTest, AFloodOfUnchangedAnnouncementsPublishesNothing) {
  const std::uint64_t before = published_revision();
  host.calls().reset();
  int announcements = 0;
  for (int cycle = 0; cycle < 100; ++cycle) {
    for (int index = 0; index < 4; ++index) {
      announce(change_of(HostChangeKind::track_volume, &track(index), -1, -1, 1.0), 0ms);
      announce(change_of(HostChangeKind::track_pan, &track(index), -1, -1, 0.0), 0ms);
      announce(change_of(HostChangeKind::track_mute, &track(index)), 0ms);
      announcements += 3;
    }
    announce(change_of(HostChangeKind::send_volume, &track(3), 0, -1, 0.5), 0ms);
    announce(change_of(HostChangeKind::repeat_state), 0ms);
    announce(change_of(HostChangeKind::track_volume, &track(0)), 1ms);
    announcements += 3;
  }
  EXPECT_EQ(published_revision(), before);
  EXPECT_LE(host.calls().total(), static_cast<std::uint64_t>(announcements) * 6);
  EXPECT_GT(host.calls().total(), 0u) << "the announced controls are read again";
}

// A burst of announcements costs a few reads; the rest is read by the first announcement after
// the interval, or by the next tick.
TEST_F(HostChangeTest, ReadsKeepTheirIntervalAndTheMarkedChangesFollow) {
  const std::uint64_t before = published_revision();
  track(0).volume = 0.5;
  announce(change_of(HostChangeKind::track_volume, &track(0)));
  for (int i = 1; i < kAnnouncedReadsPerInterval; ++i) {
    announce(change_of(HostChangeKind::track_volume, &track(2)), 0ms);
  }
  track(1).volume = 0.5;
  host.calls().reset();
  announce(change_of(HostChangeKind::track_volume, &track(1)), 1ms);
  EXPECT_EQ(host.calls().total(), 0u) << "within the interval only marked";
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_EQ(slot(1).volume_half_steps, volume_to_half_steps(1.0));

  // The next announcement after the interval reads the marked track too.
  announce(change_of(HostChangeKind::track_volume, &track(2)), kAnnouncedPublishInterval);
  EXPECT_EQ(published_revision(), before + 2);
  EXPECT_EQ(slot(1).volume_half_steps, volume_to_half_steps(0.5));

  // Or the next tick does.
  for (int i = 1; i < kAnnouncedReadsPerInterval; ++i) {
    announce(change_of(HostChangeKind::track_volume, &track(3)), 0ms);
  }
  track(2).volume = 0.5;
  announce(change_of(HostChangeKind::track_volume, &track(2)), 0ms);
  EXPECT_EQ(published_revision(), before + 2);
  tick();
  EXPECT_EQ(published_revision(), before + 3);
  EXPECT_EQ(slot(2).volume_half_steps, volume_to_half_steps(0.5));
  tick();
  EXPECT_EQ(published_revision(), before + 3);
}

// Automation playing on many tracks announces every track's volume and pan on every cycle: a
// long burst is read whole by the first announcement after the interval, the tracks announced
// last and the master included, and publishes once.
TEST_F(HostChangeTest, ALongBurstOfLevelsIsReadWhole) {
  constexpr int kTracks = 48;
  for (int index = 4; index < kTracks; ++index) host.project().add_track("Strings");
  tick();
  const std::uint64_t before = published_revision();
  track(kTracks - 1).volume = 0.5;
  track(kTracks / 2).pan = -0.5;
  host.project().master().volume = 0.25;
  const auto burst = [&] {
    for (int index = 0; index < kTracks; ++index) {
      announce(change_of(HostChangeKind::track_volume, &track(index)), 0ms);
      announce(change_of(HostChangeKind::track_pan, &track(index)), 0ms);
    }
    announce(change_of(HostChangeKind::track_volume, &host.project().master()), 0ms);
  };
  announce(change_of(HostChangeKind::repeat_state));
  burst();
  EXPECT_EQ(published_revision(), before) << "the reads of the interval found the first tracks";

  announce(change_of(HostChangeKind::track_mute, &track(0)), kAnnouncedPublishInterval);
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_EQ(slot(kTracks - 1).volume_half_steps, volume_to_half_steps(0.5));
  EXPECT_EQ(slot(kTracks / 2).pan_percent, -50);
  EXPECT_EQ(snapshot.master_volume_half_steps, volume_to_half_steps(0.25));

  // The same burst again, unchanged: read, nothing published.
  burst();
  announce(change_of(HostChangeKind::track_mute, &track(0)), kAnnouncedPublishInterval);
  EXPECT_EQ(published_revision(), before + 1);
  tick();
  EXPECT_EQ(published_revision(), before + 1);
}

// A change read right after a tick published is held for the rest of the interval: the next
// announcement or tick publishes it, or, with none to come, a server thread lets it go once the
// interval is over on the steady clock. Nothing is published twice.
TEST_F(HostChangeTest, AChangeRightAfterAPublishIsHeldThenLetGo) {
  track(0).volume = 0.5;
  tick();
  const std::uint64_t before = published_revision();
  track(1).volume = 0.5;
  announce(change_of(HostChangeKind::track_volume, &track(1)), 1ms);
  EXPECT_EQ(published_revision(), before) << "held";
  EXPECT_EQ(slot(1).volume_half_steps, volume_to_half_steps(1.0))
      << "held whole: no copy shows it under the old revision";

  std::this_thread::sleep_for(kAnnouncedPublishInterval + 1ms);
  std::thread([this] { poller.release_held_publish(); }).join();
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_EQ(slot(1).volume_half_steps, volume_to_half_steps(0.5));
  poller.release_held_publish();
  tick();
  announce(change_of(HostChangeKind::track_volume, &track(1)), kAnnouncedPublishInterval);
  EXPECT_EQ(published_revision(), before + 1);

  // Held, then published by the next announcement after the interval.
  track(2).volume = 0.5;
  tick();
  track(3).volume = 0.5;
  announce(change_of(HostChangeKind::track_volume, &track(3)), 1ms);
  const std::uint64_t held = published_revision();
  announce(change_of(HostChangeKind::track_volume, &track(0)), kAnnouncedPublishInterval);
  EXPECT_EQ(published_revision(), held + 1);
}

// What a copy of the published snapshot shows while a read runs (taken from inside the read's
// host call for the second track's mute).
TrackPoller* g_reading_poller = nullptr;
MediaTrack* g_second_track = nullptr;
std::optional<MixerSnapshot> g_copy_during_read;
std::uint64_t g_copy_revision = 0;

GetMediaTrackInfo_ValueFn g_host_get_info = nullptr;

double mute_read_with_a_copy_taken(MediaTrack* track, const char* key) {
  const double value = g_host_get_info(track, key);
  if (track == g_second_track && std::string_view(key) == "B_MUTE" && !g_copy_during_read) {
    g_copy_during_read = g_reading_poller->current_snapshot(g_copy_revision);
  }
  return value;
}

// A grouped mute announced for two tracks and read in one go is published whole: a copy taken
// while the read is under way shows neither track muted, a state REAPER had, never one of them.
TEST_F(HostChangeTest, ACopyTakenDuringAReadNeverShowsHalfOfIt) {
  // The interval's reads are used up, so the two mutes are only marked...
  announce(change_of(HostChangeKind::track_volume, &track(2)));
  for (int i = 1; i < kAnnouncedReadsPerInterval; ++i) {
    announce(change_of(HostChangeKind::track_volume, &track(2)), 0ms);
  }
  track(0).mute = 1.0;
  track(1).mute = 1.0;
  announce(change_of(HostChangeKind::track_mute, &track(0)), 0ms);
  announce(change_of(HostChangeKind::track_mute, &track(1)), 0ms);
  const std::uint64_t before = published_revision();

  ReaperApi api;
  api.resolve(&sim::SimulatedHost::get_func);
  g_host_get_info = api.GetMediaTrackInfo_Value;
  api.GetMediaTrackInfo_Value = &mute_read_with_a_copy_taken;
  g_reading_poller = &poller;
  g_second_track = track(1).handle();
  g_copy_during_read.reset();
  poller.set_api(api);
  // ... and read together by the first announcement after the interval.
  announce(change_of(HostChangeKind::track_volume, &track(2)), kAnnouncedPublishInterval);

  ASSERT_TRUE(g_copy_during_read);
  const std::vector<ChannelSlot>& during = g_copy_during_read->sections.front().channels;
  EXPECT_FALSE(during.at(0).muted);
  EXPECT_FALSE(during.at(1).muted);
  EXPECT_EQ(g_copy_revision, before);
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_TRUE(slot(0).muted);
  EXPECT_TRUE(slot(1).muted);
}

TEST_F(HostChangeTest, UnfollowedOrBeforeTheFirstCycleAnnouncementsAreDropped) {
  const std::uint64_t before = published_revision();
  poller.set_host_changes_followed(false);
  track(0).volume = 0.5;
  announce(change_of(HostChangeKind::track_volume, &track(0)));
  EXPECT_EQ(published_revision(), before);

  TrackPoller fresh;
  ReaperApi api;
  api.resolve(&sim::SimulatedHost::get_func);
  fresh.set_api(api);
  fresh.set_host_changes_followed(true);
  fresh.note_host_change(change_of(HostChangeKind::track_list), now);
  EXPECT_FALSE(fresh.has_snapshot());
  EXPECT_EQ(fresh.revision(), 0u);
}

// What the host never announces still comes with the timer's cycle.
TEST_F(HostChangeTest, UnannouncedChangesArriveWithTheNextTick) {
  const std::uint64_t before = published_revision();
  track(0).set_custom_color(10, 20, 30);
  track(1).phase = 1.0;
  announce(change_of(HostChangeKind::track_volume, &track(0)));
  EXPECT_EQ(published_revision(), before);
  tick();
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_TRUE(slot(0).color_set);
  EXPECT_TRUE(slot(1).inverted);
}

TEST_F(HostChangeTest, TrackListChangesReadAWholeCycle) {
  const std::uint64_t before = published_revision();
  host.project().add_track("Pad");
  announce(change_of(HostChangeKind::track_list));
  EXPECT_EQ(published_revision(), before + 1);
  slot(0);
  ASSERT_EQ(snapshot.sections.front().channels.size(), 5u);
  EXPECT_EQ(snapshot.sections.front().channels[4].name, "Pad");

  // At most one whole cycle per interval: the second waits for the next announcement or tick.
  host.project().add_track("Choir");
  announce(change_of(HostChangeKind::track_list), 1ms);
  EXPECT_EQ(published_revision(), before + 1);
  tick();
  EXPECT_EQ(published_revision(), before + 2);
  EXPECT_EQ(slot(5).name, "Choir");
}

// An FX parameter announced with the value the console already has is no change; another value
// reads the chain again.
TEST_F(HostChangeTest, FxAnnouncementsReadTheShownChainOnly) {
  poller.set_fx_polling_enabled(true);
  sim::Track& keys = track(3);
  sim::FxSlot compressor;
  compressor.plugin = std::make_unique<sim::ReaComp>();
  keys.fx.push_back(std::move(compressor));
  tick();
  ASSERT_FALSE(slot(3).fx_chain.empty());
  const FxParamState shown = slot(3).fx_chain[0].params.at(0);

  const std::uint64_t before = published_revision();
  host.calls().reset();
  announce(change_of(HostChangeKind::fx_param, &keys, 0, 0, shown.value_per_mille / 1000.0));
  EXPECT_EQ(published_revision(), before);
  EXPECT_EQ(host.calls().total(), 0u) << "compared with the published value, no host call";

  keys.fx[0].enabled = false;
  announce(change_of(HostChangeKind::fx_enabled, &keys, 0));
  EXPECT_EQ(published_revision(), before + 1);
  EXPECT_FALSE(slot(3).fx_chain[0].enabled);

  // Another value of one parameter reads that parameter alone.
  const std::uint64_t switched = published_revision();
  const double moved = shown.value_per_mille >= 500 ? 0.125 : 0.875;
  sim::set_slot_param_normalized(keys.fx[0], 0, moved);
  host.calls().reset();
  announce(change_of(HostChangeKind::fx_param, &keys, 0, 0, moved));
  EXPECT_EQ(published_revision(), switched + 1);
  EXPECT_EQ(slot(3).fx_chain[0].params.at(0).value_per_mille, static_cast<int>(moved * 1000));
  EXPECT_LE(host.calls().total(), 2u) << "its value and its text";

  // Another track's FX are not shown: nothing is read.
  host.calls().reset();
  announce(change_of(HostChangeKind::fx_chain, &track(0)));
  EXPECT_EQ(host.calls().total(), 0u);
}

}  // namespace
}  // namespace tallywick
