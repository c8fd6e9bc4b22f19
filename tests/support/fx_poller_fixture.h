#pragma once

// A track poller reading FX detail from the simulated host, ticked by hand: the FX tests put
// plug-ins on a selected track, tick, and read the chain from the published snapshot.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/reaper_api.h"
#include "mixer/track_poller.h"
#include "sim/simulated_host.h"

namespace tallywick::test {

class FxPollerFixture : public ::testing::Test {
 protected:
  FxPollerFixture() {
    host.project().add_track("Vox").selected = 1.0;
    connect();
    poller.set_fx_polling_enabled(true);
  }

  // Resolves the host table again, e.g. after a function was taken away.
  void connect() {
    api = ReaperApi{};
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
  }

  sim::Track& track() { return *host.project().track(0); }
  MediaTrack* handle() { return track().handle(); }
  // Appends a plug-in to the selected track's chain; its FX index.
  int add_fx(std::unique_ptr<sim::FxPlugin> plugin, bool enabled = true) {
    sim::FxSlot slot;
    slot.plugin = std::move(plugin);
    slot.enabled = enabled;
    track().fx.push_back(std::move(slot));
    return static_cast<int>(track().fx.size()) - 1;
  }

  // A tick late enough to be a snapshot cycle and an FX poll cycle.
  void tick() {
    now += std::chrono::milliseconds(150);
    poller.poll_main_thread(now);
  }
  // The selected track's chain as last published.
  std::vector<FxState> chain() {
    std::uint64_t revision = 0;
    const MixerSnapshot snapshot = poller.current_snapshot(revision);
    if (snapshot.sections.empty() || snapshot.sections[0].channels.empty()) return {};
    return snapshot.sections[0].channels[0].fx_chain;
  }
  std::vector<FxState> polled_chain() {
    tick();
    return chain();
  }

  sim::SimulatedHost host;
  ReaperApi api;
  TrackPoller poller;
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

}  // namespace tallywick::test
