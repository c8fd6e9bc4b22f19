// The FX detail end to end: a console on loopback subscribes to "fx", edits an EQ band through
// the running host and sees the change in the next snapshot's band and curve block; the same for
// an EQ inside a REAPER 7 container, listed under its path.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console_client.h"
#include "eq_curve_block.h"
#include "mixer/fx_rows.h"
#include "sim/control_surfaces.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_container.h"
#include "sim/reaeq_plugin.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

class ServerFxTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    auto project = std::make_unique<sim::Project>();
    sim::Track& vox = project->add_track("Vox");
    vox.selected = 1.0;
    build_chain(vox);
    const int index = host->add_project(std::move(project));
    ASSERT_TRUE(host->switch_project(index));
    start_main_thread();
  }

  virtual void build_chain(sim::Track& track) {
    track.fx.emplace_back().plugin = std::make_unique<sim::ReaEq>();
  }

  // The console's +6 dB on the second band (a bell) of track 0's EQ at chain row `fx_index`.
  static ChannelControlMessage band_two_boost(std::int32_t fx_index) {
    ChannelControlMessage boost;
    boost.track_index = 0;
    boost.control = "reaeq_param";
    boost.value = 60;
    boost.fx_index = fx_index;
    boost.eq_band_type = 2;
    boost.eq_band_index = 1;
    boost.eq_param_type = 1;
    return boost;
  }

  // The EQ of track 0 in the newest snapshot that satisfies `condition`; `chain_out` receives
  // that snapshot's whole chain.
  template <typename Condition>
  std::optional<FxView> eq_where(ConsoleClient& client, Condition condition,
                                 std::vector<FxView>* chain_out = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline && client.is_open()) {
      const std::optional<InboundMessage> message = client.receive(50ms);
      if (!message || !is_snapshot_type(message->type) || !client.latest_snapshot()) continue;
      const StripView* strip = client.latest_snapshot()->strip_for_track(0);
      if (strip == nullptr || strip->fx_chain.empty()) continue;
      const FxView& fx = strip->fx_chain.back();
      if (fx.is_reaeq && condition(fx)) {
        if (chain_out != nullptr) *chain_out = strip->fx_chain;
        return fx;
      }
    }
    return std::nullopt;
  }
};

TEST_F(ServerFxTest, AnEqGainEditShowsInTheNextCurve) {
  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", port(), 2000ms));
  ASSERT_TRUE(client.hello("fx test", 16, 2000ms));
  ASSERT_TRUE(client.subscribe_detail(SnapshotDetailMode::fx));

  const std::optional<FxView> flat = eq_where(client, [](const FxView& fx) {
    return fx.response_valid && fx.bands.size() == 4 && fx.bands[1].gain_db == 0.0;
  });
  ASSERT_TRUE(flat);
  // The bands carry the EQ's settings; of its parameters only "Bypass" is listed.
  ASSERT_EQ(flat->params.size(), 1u);
  EXPECT_EQ(flat->params[0].name, "Bypass");
  const std::optional<EqCurveBlock> before = decode_eq_curve_base64(flat->response_base64);
  ASSERT_TRUE(before);
  // A flat EQ draws its aggregate on the 0 dB line.
  for (std::uint16_t y : before->y) EXPECT_EQ(y, before->zero_db_y);

  ASSERT_NE(client.send_channel_control(band_two_boost(0)), 0u);

  const std::optional<FxView> boosted = eq_where(
      client, [](const FxView& fx) { return fx.bands.size() == 4 && fx.bands[1].gain_db > 5.5; });
  ASSERT_TRUE(boosted);
  EXPECT_NEAR(boosted->bands[1].gain_db, 6.0, 0.1);
  ASSERT_TRUE(boosted->response_valid);
  const std::optional<EqCurveBlock> after = decode_eq_curve_base64(boosted->response_base64);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->y.size(), before->y.size());
  // The boost at 400 Hz lifts the curve there: smaller y is higher on the picture.
  const auto lowest = *std::min_element(after->y.begin(), after->y.end());
  EXPECT_LT(lowest, before->zero_db_y - 20);
  ASSERT_EQ(after->bands.size(), 4u);
  EXPECT_EQ(after->bands[1].slot, 1);
  const auto band_lowest = *std::min_element(after->bands[1].y.begin(), after->bands[1].y.end());
  EXPECT_NEAR(band_lowest, lowest, 1);
}

// [Bus{ReaComp, ReaEQ}]: the console sees three rows and edits the EQ inside the Bus by its row.
class ServerContainerTest : public ServerFxTest {
 protected:
  void build_chain(sim::Track& track) override {
    auto bus = std::make_unique<sim::FxContainer>("Bus");
    bus->add(std::make_unique<sim::ReaComp>());
    bus->add(std::make_unique<sim::ReaEq>());
    track.fx.emplace_back().plugin = std::move(bus);
  }
};

TEST_F(ServerContainerTest, TheConsoleEditsAnEqInsideAContainerByItsRow) {
  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", port(), 2000ms));
  ASSERT_TRUE(client.hello("fx test", 16, 2000ms));
  ASSERT_TRUE(client.subscribe_detail(SnapshotDetailMode::fx));

  std::vector<FxView> chain;
  const std::optional<FxView> flat = eq_where(
      client, [](const FxView& fx) { return fx.bands.size() == 4; }, &chain);
  ASSERT_TRUE(flat);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].name, "Bus");
  EXPECT_EQ(chain[1].name, "Bus \u203A VST: ReaComp (Cockos)");
  EXPECT_EQ(chain[2].name, "Bus \u203A VST: ReaEQ (Cockos)");
  EXPECT_EQ(chain[2].index, 2);
  EXPECT_FALSE(chain[1].is_reaeq);

  ASSERT_NE(client.send_channel_control(band_two_boost(2)), 0u);
  const std::optional<FxView> boosted = eq_where(
      client, [](const FxView& fx) { return fx.bands.size() == 4 && fx.bands[1].gain_db > 5.5; });
  ASSERT_TRUE(boosted);
  EXPECT_NEAR(boosted->bands[1].gain_db, 6.0, 0.1);
  EXPECT_EQ(boosted->index, 2);
}

// Kick In [ReaGate, ReaEQ, ReaComp], selected. Whatever the subscription, an answer at a detail
// shows the chain the host holds when it is sent: FX chains are read for the answer where the
// subscription leaves them unread.
class ServerFxRequestTest : public ServerFxTest {
 protected:
  void build_chain(sim::Track& track) override {
    track.name = "Kick In";
    track.fx.emplace_back().plugin = std::make_unique<sim::ReaGate>();
    track.fx.emplace_back().plugin = std::make_unique<sim::ReaEq>();
    track.fx.emplace_back().plugin = std::make_unique<sim::ReaComp>();
  }

  struct ListedFx {
    std::string name;
    bool enabled = false;
    bool operator==(const ListedFx&) const = default;
  };

  // The chain of track 0 as the host holds it now.
  std::vector<ListedFx> host_chain() {
    std::vector<ListedFx> chain;
    on_main_thread([&] {
      for (const sim::FxSlot& slot : host->project().track(0)->fx) {
        chain.push_back({slot.plugin->name(), slot.enabled});
      }
    });
    return chain;
  }

  // An edit in the host, announced to the surfaces as the host announces it.
  void edit_host_chain(const std::function<void(std::vector<sim::FxSlot>&)>& edit, int call) {
    on_main_thread([&] {
      sim::Track& track = *host->project().track(0);
      edit(track.fx);
      int fx = 0;
      host->surfaces().extended(call, track.handle(), &fx, nullptr);
    });
  }

  // The answer to a request at `detail`, read as the console reads it.
  static std::optional<SnapshotView> answer(ConsoleClient& client, SnapshotDetailMode detail) {
    if (!client.request_snapshot(detail)) return std::nullopt;
    const std::optional<InboundMessage> message = client.receive_type("requested_snapshot", 3s);
    if (!message) return std::nullopt;
    return read_snapshot_view(message->json);
  }

  static const char* detail_name(SnapshotDetailMode detail) {
    return detail == SnapshotDetailMode::fx      ? "fx"
           : detail == SnapshotDetailMode::sends ? "sends"
                                                 : "mixer";
  }

  static std::vector<ListedFx> listed(const SnapshotView& view) {
    std::vector<ListedFx> chain;
    if (const StripView* strip = view.strip_for_track(0)) {
      for (const FxView& fx : strip->fx_chain) chain.push_back({fx.name, fx.enabled});
    }
    return chain;
  }
};

TEST_F(ServerFxRequestTest, AnAnswerAtEachDetailUnderEachSubscriptionShowsTheHostsChain) {
  ConsoleClient* current = nullptr;
  // Row 1 switched by the console, once its row has held the same FX long enough for a console
  // to have seen it; the host then holds what the console asked for.
  const auto console_bypass = [&] {
    std::this_thread::sleep_for(kFxRowSettleTime + 100ms);
    const bool enabled = host_chain().at(1).enabled;
    ChannelControlMessage control;
    control.track_index = 0;
    control.control = "fx_enabled";
    control.value = enabled ? 0 : 1;
    control.fx_index = 1;
    ASSERT_NE(current->send_channel_control(control), 0u);
    ASSERT_TRUE(test::wait_until([&] { return host_chain().at(1).enabled != enabled; }, 2000ms));
  };
  const struct {
    const char* what;
    std::function<void()> apply;
  } edits[] = {
      {"as left", [] {}},
      {"an FX switched from the console", console_bypass},
      {"an FX inserted in the host",
       [&] {
         edit_host_chain(
             [](std::vector<sim::FxSlot>& fx) {
               fx.insert(fx.begin() + 1, sim::FxSlot{})->plugin = std::make_unique<sim::ReaComp>();
             },
             sim::kSurfaceExtSetFxChange);
       }},
      {"an FX removed in the host",
       [&] {
         edit_host_chain([](std::vector<sim::FxSlot>& fx) { fx.erase(fx.begin()); },
                         sim::kSurfaceExtSetFxChange);
       }},
      {"an FX switched in the host",
       [&] {
         edit_host_chain(
             [](std::vector<sim::FxSlot>& fx) { fx.back().enabled = !fx.back().enabled; },
             sim::kSurfaceExtSetFxEnabled);
       }},
  };
  const SnapshotDetailMode subscriptions[] = {SnapshotDetailMode::mixer,
                                              SnapshotDetailMode::sends, SnapshotDetailMode::fx};
  for (const SnapshotDetailMode subscription : subscriptions) {
    ConsoleClient client;
    current = &client;
    ASSERT_TRUE(client.connect("127.0.0.1", port(), 2000ms));
    ASSERT_TRUE(client.hello("fx request test", 16, 2000ms));
    // A time at "fx" first: its chains are what another subscription would carry on unread.
    ASSERT_TRUE(client.subscribe_detail(SnapshotDetailMode::fx));
    ASSERT_TRUE(answer(client, SnapshotDetailMode::fx));
    ASSERT_TRUE(client.subscribe_detail(subscription));
    for (const auto& edit : edits) {
      SCOPED_TRACE(std::string("subscription ") + detail_name(subscription) + ", " + edit.what);
      edit.apply();
      if (HasFatalFailure()) return;
      const std::optional<SnapshotView> at_fx = answer(client, SnapshotDetailMode::fx);
      ASSERT_TRUE(at_fx);
      EXPECT_EQ(at_fx->detail, "fx");
      EXPECT_EQ(listed(*at_fx), host_chain());
      for (const SnapshotDetailMode other :
           {SnapshotDetailMode::mixer, SnapshotDetailMode::sends}) {
        const std::optional<SnapshotView> at_other = answer(client, other);
        ASSERT_TRUE(at_other);
        EXPECT_EQ(at_other->detail, detail_name(other));
        EXPECT_TRUE(listed(*at_other).empty());
      }
    }
    client.close();
  }
}

}  // namespace
}  // namespace tallywick
