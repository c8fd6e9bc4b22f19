// The FX detail end to end: a console on loopback subscribes to "fx", edits an EQ band through
// the running host and sees the change in the next snapshot's band and curve block; the same for
// an EQ inside a REAPER 7 container, listed under its path.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "console_client.h"
#include "eq_curve_block.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_container.h"
#include "sim/reaeq_plugin.h"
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

}  // namespace
}  // namespace tallywick
