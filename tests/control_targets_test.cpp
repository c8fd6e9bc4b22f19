// A console aims by position while REAPER moves positions under it. Each race below changes the
// project's structure in the host and then sends a control aimed at a position as the console's
// last snapshot showed it, at two moments: before the snapshot with the new structure reached the
// console, and while that snapshot is in flight (sent, not yet acknowledged). In every case the
// control lands on the track, send or FX the console showed at that position, or nowhere (then it
// is refused as "invalid_control" and a fresh snapshot follows) -- never on anything else.
// Resolution itself, without a host, is tested first.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_client.h"
#include "mixer/snapshot_targets.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_container.h"
#include "sim/host_console.h"
#include "sim/reaeq_plugin.h"
#include "support/server_fixture.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// --- Resolution against the held snapshots ---

MediaTrack* fake_track(int n) {
  return reinterpret_cast<MediaTrack*>(static_cast<std::uintptr_t>(0x1000 * n));
}

TrackIdentity identity(int n, std::uint64_t generation = 1) {
  return TrackIdentity{fake_track(n), generation, false, Guid{}};
}

FxIdentity fx_identity(unsigned int n) { return FxIdentity{true, Guid{n, 0, 0, {}}}; }

// Tracks 1..n at positions 0..n-1, position 0 selected with sends to `sends` and FX `fx`.
std::shared_ptr<const SnapshotTargets> targets(std::vector<int> tracks, std::vector<int> sends = {},
                                               std::vector<unsigned int> fx = {},
                                               std::uint64_t generation = 1) {
  auto out = std::make_shared<SnapshotTargets>();
  out->generation = generation;
  for (std::size_t position = 0; position < tracks.size(); ++position) {
    TrackTargets& entry = out->tracks.emplace_back();
    entry.track_index = static_cast<std::int32_t>(position);
    entry.track = identity(tracks[position], generation);
    if (position != 0) continue;
    for (int destination : sends) entry.sends.push_back({identity(destination, generation), 0});
    for (unsigned int guid : fx) entry.fx.push_back(fx_identity(guid));
  }
  return out;
}

struct ResolutionCase {
  const char* name;
  ChannelControl control;
  std::optional<HeldTargets> acknowledged;
  std::optional<HeldTargets> in_flight;
  TargetResolution expected;
  ControlTarget target;  // when resolved
};

TEST(ControlTargetResolution, NamesWhatEveryHeldSnapshotShowsOrNothing) {
  const auto old_view = targets({1, 2, 3}, {2, 3}, {10, 11});
  const ChannelControl gain_1{.track_index = 1, .control = "gain", .value = 200};
  const ChannelControl send_1{
      .track_index = 0, .control = "send_gain", .value = 200, .send_index = 1};
  const ChannelControl fx_1{.track_index = 0, .control = "fx_enabled", .value = 0, .fx_index = 1};
  ControlTarget track_2;
  track_2.track_known = true;
  track_2.track = identity(2);
  ControlTarget send_to_3 = track_2;
  send_to_3.track = identity(1);
  send_to_3.send_known = true;
  send_to_3.send = SendIdentity{identity(3), 0};
  ControlTarget fx_11 = track_2;
  fx_11.track = identity(1);
  fx_11.fx_known = true;
  fx_11.fx = fx_identity(11);
  ControlTarget track_3 = track_2;
  track_3.track = identity(3);
  ControlTarget master_fx_11;
  master_fx_11.fx_known = true;
  master_fx_11.fx = fx_identity(11);
  auto master_view = std::make_shared<SnapshotTargets>(*old_view);
  master_view->tracks.insert(
      master_view->tracks.begin(),
      TrackTargets{-1, identity(99), {}, {fx_identity(10), fx_identity(11)}});
  const ChannelControl master_fx_1{.track_index = -1, .control = "fx_enabled", .fx_index = 1};

  const std::vector<ResolutionCase> cases = {
      {"nothing held: by position",
       gain_1,
       std::nullopt,
       std::nullopt,
       TargetResolution::by_position,
       {}},
      {"one snapshot", gain_1, HeldTargets{old_view, true}, std::nullopt,
       TargetResolution::resolved, track_2},
      {"both agree", gain_1, HeldTargets{old_view, true}, HeldTargets{targets({1, 2, 4}), true},
       TargetResolution::resolved, track_2},
      {"a track inserted above",
       gain_1,
       HeldTargets{old_view, true},
       HeldTargets{targets({5, 1, 2, 3}), true},
       TargetResolution::conflicting,
       {}},
      {"a position only the older one shows", ChannelControl{.track_index = 2, .control = "mute"},
       HeldTargets{targets({1, 2}), true}, HeldTargets{old_view, true}, TargetResolution::resolved,
       track_3},
      {"another project",
       gain_1,
       HeldTargets{old_view, true},
       HeldTargets{targets({1, 2, 3}, {}, {}, 2), true},
       TargetResolution::conflicting,
       {}},
      {"a send removed before the knob's", send_1, HeldTargets{old_view, true},
       HeldTargets{targets({1, 2, 3}, {3}), true}, TargetResolution::resolved, send_to_3},
      {"the knob's send replaced",
       send_1,
       HeldTargets{old_view, true},
       HeldTargets{targets({1, 2, 3}, {2, 2}), true},
       TargetResolution::conflicting,
       {}},
      {"an FX row", fx_1, HeldTargets{old_view, true}, std::nullopt, TargetResolution::resolved,
       fx_11},
      {"an FX inserted before the row",
       fx_1,
       HeldTargets{old_view, true},
       HeldTargets{targets({1, 2, 3}, {2, 3}, {12, 10, 11}), true},
       TargetResolution::conflicting,
       {}},
      {"rows of a snapshot sent without its chain do not count", fx_1, HeldTargets{old_view, true},
       HeldTargets{targets({1, 2, 3}, {2, 3}, {12, 10, 11}), false}, TargetResolution::resolved,
       fx_11},
      {"the master is always the master; its rows resolve", master_fx_1,
       HeldTargets{master_view, true}, std::nullopt, TargetResolution::resolved, master_fx_11},
  };
  for (const ResolutionCase& row : cases) {
    SCOPED_TRACE(row.name);
    const HeldTargets* held[2] = {row.acknowledged ? &*row.acknowledged : nullptr,
                                  row.in_flight ? &*row.in_flight : nullptr};
    ControlTarget target;
    EXPECT_EQ(resolve_control_target(row.control, held, target), row.expected);
    if (row.expected == TargetResolution::resolved) {
      EXPECT_TRUE(target == row.target);
    }
  }
}

TEST(ControlTargetResolution, ATrackIsTheSameTrackOnlyInItsGenerationAndWithItsGuid) {
  TrackIdentity a = identity(1);
  TrackIdentity b = a;
  EXPECT_TRUE(same_track(a, b));
  b.generation = 2;
  EXPECT_FALSE(same_track(a, b));
  // A handle freed with its track and handed out again for a new one.
  b = a;
  a.has_guid = b.has_guid = true;
  a.guid = Guid{1, 0, 0, {}};
  b.guid = Guid{2, 0, 0, {}};
  EXPECT_FALSE(same_track(a, b));
}

// --- Races through the running host and a live connection ---

constexpr std::int32_t kMovedValue = 200;  // half steps: -20 dB, far from every default

// Everything a control in these races can change, by what it belongs to: a track's fader by its
// name, a send's level by its track's and destination's names, an FX switch by its track's name
// and the FX's identity. The whole project set, every tab.
using HostState = std::map<std::string, double>;

std::string guid_text(const Guid& guid) { return std::to_string(guid.data1); }

HostState host_state(sim::SimulatedHost& host) {
  HostState state;
  for (int p = 0; p < host.project_count(); ++p) {
    sim::Project& project = *host.project(p);
    const std::string tab = "tab" + std::to_string(p) + "/";
    for (int t = 0; t < project.track_count(); ++t) {
      const sim::Track& track = *project.track(t);
      state[tab + track.name] = track.volume;
      for (const sim::Send& send : track.sends) {
        state[tab + track.name + "->" + send.destination->name] = send.volume;
      }
      const auto add_chain = [&](const std::vector<sim::FxSlot>& chain, const auto& self) -> void {
        for (const sim::FxSlot& slot : chain) {
          const std::string fx = tab + track.name + " fx " + guid_text(slot.guid);
          state[fx] = slot.enabled ? 1.0 : 0.0;
          if (const auto* eq = dynamic_cast<const sim::ReaEq*>(slot.plugin.get())) {
            for (int band = 0; band < eq->band_count(); ++band) {
              state[fx + " band " + std::to_string(band)] = eq->band(band)->enabled ? 1.0 : 0.0;
            }
          }
          if (const sim::FxContainer* container = sim::as_container(slot)) {
            self(container->items(), self);
          }
        }
      };
      add_chain(track.fx, add_chain);
    }
  }
  return state;
}

// The keys whose values differ.
std::vector<std::string> changed_keys(const HostState& before, const HostState& after) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : after) {
    const auto found = before.find(key);
    if (found == before.end() || found->second != value) keys.push_back(key);
  }
  return keys;
}

struct Race {
  const char* name;
  // The project(s) the console first sees; the current tab is the last added.
  std::function<void(sim::SimulatedHost&)> build;
  ChannelControl control;  // aimed at a position as the first snapshot showed it
  // The structure change, on the main thread.
  std::function<void(sim::SimulatedHost&, TrackPoller&)> change;
  // Where the control must land when it goes by the console's view (empty: nowhere, its target
  // is gone), as a key of host_state.
  std::string target;
  // While the new snapshot is in flight: whether the two snapshots show different targets at
  // the position (then it is refused), or the same one (then it lands there).
  bool refused_in_flight = true;
};

void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

sim::Track& add(sim::Project& project, const char* name) { return project.add_track(name); }

void add_fx(sim::Track& track, std::unique_ptr<sim::FxPlugin> plugin) {
  track.fx.emplace_back().plugin = std::move(plugin);
}

std::string fx_key(sim::SimulatedHost& host, int tab, int track, int slot) {
  sim::Track& owner = *host.project(tab)->track(track);
  return "tab" + std::to_string(tab) + "/" + owner.name + " fx " +
         guid_text(owner.fx[static_cast<std::size_t>(slot)].guid);
}

// A, B, C; A selected, sending to B and C, with [ReaComp, ReaEQ].
void three_tracks(sim::SimulatedHost& host) {
  auto project = std::make_unique<sim::Project>();
  sim::Track& a = add(*project, "A");
  sim::Track& b = add(*project, "B");
  sim::Track& c = add(*project, "C");
  a.selected = 1.0;
  a.sends.push_back({&b});
  a.sends.push_back({&c});
  add_fx(a, std::make_unique<sim::ReaComp>());
  add_fx(a, std::make_unique<sim::ReaEq>());
  host.switch_project(host.add_project(std::move(project)));
}

// A change typed on the host's console, as a user plays a race by hand.
void type(sim::SimulatedHost& host, const char* line) {
  std::ostringstream out;
  std::ostringstream err;
  sim::HostConsole(host, out, err).execute(line);
  ASSERT_TRUE(err.str().empty()) << line << ": " << err.str();
}

// three_tracks, with an empty container "Bus" after A's EQ.
void three_tracks_and_a_bus(sim::SimulatedHost& host) {
  three_tracks(host);
  add_fx(*host.project().track(0), std::make_unique<sim::FxContainer>("Bus"));
}

// three_tracks, with A's EQ made of three bands of one type (host band type 2) and a high shelf.
void three_tracks_with_eq_bands(sim::SimulatedHost& host) {
  three_tracks(host);
  using Band = sim::ReaEq::Band;
  host.project().track(0)->fx[1].plugin = std::make_unique<sim::ReaEq>(
      std::vector<Band>{Band{8, true, 200.0, 0.0, 1.0}, Band{8, true, 800.0, 0.0, 1.0},
                        Band{8, true, 3000.0, 0.0, 1.0}, Band{1, true, 8000.0, 0.0, 1.0}});
}

// Sets the ReaEQ code of A's EQ band `slot` (0: low shelf).
void set_band_code(sim::SimulatedHost& host, int slot, const char* code) {
  host.project().track(0)->fx[1].plugin->set_named_config("BANDTYPE" + std::to_string(slot), code);
}

const ChannelControl kGainOnB{.track_index = 1, .control = "gain", .value = kMovedValue};
const ChannelControl kSendToC{
    .track_index = 0, .control = "send_gain", .value = kMovedValue, .send_index = 1};
const ChannelControl kEqOff{.track_index = 0, .control = "fx_enabled", .value = 0, .fx_index = 1};
// Switches off the EQ's second band of host type 2, in slot 1.
const ChannelControl kEqBandOff{.track_index = 0,
                                .control = "reaeq_enabled",
                                .fx_index = 1,
                                .eq_band_type = 2,
                                .eq_band_index = 1,
                                .eq_enabled = 0};

std::vector<Race> races() {
  return {
      {"a track inserted above", three_tracks, kGainOnB,
       [](sim::SimulatedHost& host, TrackPoller&) { host.project().insert_track(0, "N"); },
       "tab1/B"},
      {"the track above deleted", three_tracks, kGainOnB,
       [](sim::SimulatedHost& host, TrackPoller&) { host.project().remove_track(0); }, "tab1/B"},
      {"the track itself deleted", three_tracks, kGainOnB,
       [](sim::SimulatedHost& host, TrackPoller&) { host.project().remove_track(1); }, ""},
      {"two tracks swapped", three_tracks, kGainOnB,
       [](sim::SimulatedHost& host, TrackPoller&) { type(host, "track move 2 3"); }, "tab1/B"},
      {"a project tab switched", three_tracks, kGainOnB,
       [](sim::SimulatedHost& host, TrackPoller& poller) {
         auto other = std::make_unique<sim::Project>();
         add(*other, "X");
         add(*other, "Y");
         host.switch_project(host.add_project(std::move(other)));
         poller.poll_main_thread();
       },
       ""},
      {"a send removed before the knob's", three_tracks, kSendToC,
       [](sim::SimulatedHost& host, TrackPoller&) {
         auto& sends = host.project().track(0)->sends;
         sends.erase(sends.begin());
       },
       "tab1/A->C", false},
      {"an FX inserted before the row", three_tracks, kEqOff,
       [](sim::SimulatedHost& host, TrackPoller&) {
         auto& chain = host.project().track(0)->fx;
         chain.insert(chain.begin(), sim::FxSlot{})->plugin = std::make_unique<sim::ReaGate>();
       },
       "EQ"},
      {"an FX moved into a container", three_tracks_and_a_bus, kEqOff,
       [](sim::SimulatedHost& host, TrackPoller&) { type(host, "fx into 1 2 3"); }, "EQ"},
      {"an EQ band's type changed", three_tracks_with_eq_bands, kEqBandOff,
       [](sim::SimulatedHost& host, TrackPoller&) { set_band_code(host, 1, "0"); }, "", false},
      // The band before it became a low shelf: the band's index among the bands of its type
      // moved, its slot did not.
      {"the type of the band before it changed", three_tracks_with_eq_bands, kEqBandOff,
       [](sim::SimulatedHost& host, TrackPoller&) { set_band_code(host, 0, "0"); }, "EQ band 1",
       false},
      {"a tab with the FX the other way round", three_tracks, kEqOff,
       [](sim::SimulatedHost& host, TrackPoller& poller) {
         auto other = std::make_unique<sim::Project>();
         sim::Track& a = add(*other, "A");
         a.selected = 1.0;
         add_fx(a, std::make_unique<sim::ReaEq>());
         add_fx(a, std::make_unique<sim::ReaComp>());
         host.switch_project(host.add_project(std::move(other)));
         poller.poll_main_thread();
       },
       ""},
  };
}

class ControlRaceTest : public test::ServerFixture, public ::testing::WithParamInterface<Race> {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    GetParam().build(*host);
    // The EQ's key is known only once the chain exists: the FX at slot 1 of tab 1's track 0.
    target = GetParam().target.starts_with("EQ")
                 ? fx_key(*host, 1, 0, 1) + GetParam().target.substr(2)
                 : GetParam().target;
    start_main_thread();
  }

  // Opens a session at the FX detail and reads snapshots (acknowledging each) until the first
  // one with the selected strip's chain; false when none comes.
  bool open_console(ConsoleClient& client, bool manual_acks) {
    if (!client.connect("127.0.0.1", port(), 2000ms) || !client.hello("race", 16, 2000ms) ||
        !client.subscribe_detail(SnapshotDetailMode::fx)) {
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<InboundMessage> message = client.receive(50ms);
      if (!message || !is_snapshot_type(message->type)) continue;
      if (manual_acks) client.acknowledge_snapshot(message->seq);
      const StripView* strip = client.latest_snapshot()->strip_for_track(0);
      if (strip != nullptr && strip->fx_chain.size() >= 2) return true;
    }
    return false;
  }

  HostState state_now() {
    HostState state;
    on_main_thread([&] { state = host_state(*host); });
    return state;
  }

  // Waits until every queued control was applied and shown, then a few more ticks.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (poller.shown_controls() < poller.queued_controls() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    const std::uint64_t cycles = poller.cycles();
    while (poller.cycles() < cycles + 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }

  // Tracks, sends and FX the change added are new keys at their defaults (unity, enabled); the
  // control must not have touched them either.
  void expect_landed_on_target(const HostState& before, HostState after) {
    for (auto entry = after.begin(); entry != after.end();) {
      entry = before.count(entry->first) == 0 && entry->second == 1.0 ? after.erase(entry)
                                                                      : std::next(entry);
    }
    const std::vector<std::string> changed = changed_keys(before, after);
    if (target.empty()) {
      EXPECT_TRUE(changed.empty()) << "changed: " << ::testing::PrintToString(changed);
    } else {
      EXPECT_EQ(changed, std::vector<std::string>{target});
    }
  }

  std::string target;
};

// The console still holds only the snapshot from before the change: the control goes to what
// that snapshot showed, wherever it is now.
TEST_P(ControlRaceTest, BeforeTheNewSnapshotArrives) {
  ConsoleClient client;
  ASSERT_TRUE(open_console(client, false));
  const HostState before = state_now();

  std::promise<void> changed;
  const std::uint64_t queued = poller.queued_controls();
  // The main thread makes the change and stays busy until the control is queued, so no
  // snapshot with the new structure goes out before it.
  auto main_task = std::async(std::launch::async, [&] {
    on_main_thread([&] {
      GetParam().change(*host, poller);
      changed.set_value();
      const auto deadline = std::chrono::steady_clock::now() + 2s;
      while (poller.queued_controls() == queued && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
    });
  });
  changed.get_future().wait();
  ChannelControlMessage control;
  static_cast<ChannelControl&>(control) = GetParam().control;
  ASSERT_NE(client.send_channel_control(control), 0u);
  main_task.wait();
  settle();

  expect_landed_on_target(before, state_now());
}

// The console has the snapshot with the new structure but has not acknowledged it: it may be
// aiming by either, so a position they show differently is refused and a fresh snapshot follows.
TEST_P(ControlRaceTest, WhileTheNewSnapshotIsInFlight) {
  ConsoleClient client(ConsoleClient::Options{.acknowledge_snapshots = false});
  ASSERT_TRUE(open_console(client, true));
  const std::uint64_t seen = client.latest_snapshot()->revision;
  const HostState before = state_now();

  on_main_thread([&] { GetParam().change(*host, poller); });
  // The new snapshot arrives and stays unacknowledged.
  std::optional<InboundMessage> fresh;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!fresh && std::chrono::steady_clock::now() < deadline) {
    std::optional<InboundMessage> message = client.receive(50ms);
    if (message && is_snapshot_type(message->type) && client.latest_snapshot()->revision > seen) {
      fresh = std::move(message);
    }
  }
  ASSERT_TRUE(fresh);

  ChannelControlMessage control;
  static_cast<ChannelControl&>(control) = GetParam().control;
  control.ack = true;
  ASSERT_NE(client.send_channel_control(control), 0u);
  const std::optional<InboundMessage> reply = client.receive_type("channel_control_ack", 2s);
  ASSERT_TRUE(reply);
  if (GetParam().refused_in_flight) {
    EXPECT_FALSE(reply->field("accepted").as_bool());
    EXPECT_EQ(reply->field("reason").as_string(), "invalid_control");
    // Once the console acknowledges the snapshot in flight, the fresh one follows.
    ASSERT_TRUE(client.acknowledge_snapshot(fresh->seq));
    EXPECT_TRUE(client.receive_type("mixer_snapshot", 2s));
    target.clear();
  } else {
    EXPECT_TRUE(reply->field("accepted").as_bool());
    ASSERT_TRUE(client.acknowledge_snapshot(fresh->seq));
  }
  settle();
  expect_landed_on_target(before, state_now());
}

INSTANTIATE_TEST_SUITE_P(Races, ControlRaceTest, ::testing::ValuesIn(races()),
                         [](const ::testing::TestParamInfo<Race>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tallywick
