// A seeded storm from the console's side, against the demo project in the simulated host:
// console controls, edits typed into the host, requests at random details, detail subscriptions,
// reconnects and stalls of the host's main thread; then a quiet time. Throughout, every frame must
// be strict UTF-8 and every request and control answered once, in order; every answer given
// while the host ran must equal what the host holds, and after the quiet time the newest
// snapshot too. With TALLYWICK_SOAK_SECONDS set (make soak) it runs that long.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_client.h"
#include "host/reaper_api.h"
#include "model/mixer_state.h"
#include "model/utf8_text.h"
#include "sim/control_surfaces.h"
#include "sim/fx_container.h"
#include "sim/host_console.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/soak_seconds.h"
#include "support/strict_utf8.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::soak_seconds;

const char* detail_name(SnapshotDetailMode detail) {
  return detail == SnapshotDetailMode::fx      ? "fx"
         : detail == SnapshotDetailMode::sends ? "sends"
                                               : "mixer";
}

// What the console shows of one strip, and what the host holds for it.
struct Strip {
  std::string name;
  std::int32_t volume_half_steps = 0;
  std::int32_t pan_percent = 0;
  bool muted = false;
  bool soloed = false;
  bool selected = false;
  // The selected strip's FX rows (name, enabled) at the "fx" detail, for chains without
  // containers; otherwise empty.
  std::vector<std::pair<std::string, bool>> fx;
  bool operator==(const Strip&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Strip& strip) {
  out << "{" << strip.name << " vol " << strip.volume_half_steps << " pan " << strip.pan_percent
      << (strip.muted ? " muted" : "") << (strip.soloed ? " soloed" : "")
      << (strip.selected ? " selected" : "");
  for (const auto& [name, enabled] : strip.fx)
    out << " [" << name << (enabled ? "" : " off") << "]";
  return out << "}";
}

// The console's end of the storm: every message it receives is checked as a strict console
// checks it, and matched with the request or control it answers.
class CheckedConsole {
 public:
  explicit CheckedConsole(std::uint16_t port) : port_(port) {}

  bool start() {
    return client_.connect("127.0.0.1", port_, 2000ms) &&
           client_.hello("storm", 16, 2000ms).has_value() && client_.in_session();
  }

  bool reconnect() {
    client_.close();
    // What was in flight went with the connection.
    awaited_answers_.clear();
    awaited_acks_.clear();
    const std::string session = client_.session_id();
    const std::string token = client_.reconnect_token();
    return client_.connect("127.0.0.1", port_, 2000ms) &&
           client_.reconnect("storm", session, token, 2000ms).has_value() && client_.in_session();
  }

  bool control(ChannelControlMessage control) {
    const std::uint64_t seq = client_.send_channel_control(std::move(control));
    if (seq == 0) return false;
    awaited_acks_.push_back(seq);
    return true;
  }

  bool subscribe(SnapshotDetailMode detail) { return client_.subscribe_detail(detail); }

  // Asks for a snapshot at `detail` and reads until it is answered.
  std::optional<SnapshotView> request(SnapshotDetailMode detail) {
    if (!client_.request_snapshot(detail)) return std::nullopt;
    awaited_answers_.push_back(detail_name(detail));
    const std::uint64_t answered = answers_;
    const auto deadline = Clock::now() + 3s;
    while (answers_ == answered && Clock::now() < deadline && client_.is_open()) pump_one(50ms);
    if (answers_ == answered) return std::nullopt;
    return last_answer_;
  }

  // Reads and checks whatever arrives for `time`.
  void pump(std::chrono::milliseconds time) {
    const auto deadline = Clock::now() + time;
    while (Clock::now() < deadline && client_.is_open()) pump_one(10ms);
  }

  const std::optional<SnapshotView>& latest() const { return client_.latest_snapshot(); }
  bool everything_answered() const { return awaited_answers_.empty() && awaited_acks_.empty(); }
  const std::vector<std::string>& faults() const { return faults_; }
  std::uint64_t frames() const { return frames_; }

 private:
  void pump_one(std::chrono::milliseconds timeout) {
    const std::optional<InboundMessage> message = client_.receive(timeout);
    if (message) check(*message);
  }

  void check(const InboundMessage& message) {
    ++frames_;
    if (!test::decodes_strictly(message.text)) {
      faults_.push_back("a " + message.type + " frame is not UTF-8");
    }
    if (message.type == "requested_snapshot") {
      const std::optional<SnapshotView> view = read_snapshot_view(message.json);
      if (awaited_answers_.empty()) {
        faults_.push_back("an answer nobody asked for");
      } else if (!view || view->detail != awaited_answers_.front()) {
        faults_.push_back("an answer out of order: " + (view ? view->detail : std::string("?")) +
                          " for " + awaited_answers_.front());
        awaited_answers_.pop_front();
      } else {
        awaited_answers_.pop_front();
      }
      last_answer_ = view;
      ++answers_;
    } else if (message.type == "channel_control_ack") {
      if (awaited_acks_.empty() || awaited_acks_.front() != message.seq) {
        faults_.push_back("an acknowledgement out of order: seq " + std::to_string(message.seq));
      } else {
        awaited_acks_.pop_front();
      }
      if (!message.field("accepted").as_bool()) {
        faults_.push_back("a valid control refused: " + message.text);
      }
    }
  }

  const std::uint16_t port_;
  ConsoleClient client_;
  std::deque<std::string> awaited_answers_;
  std::deque<std::uint64_t> awaited_acks_;
  std::optional<SnapshotView> last_answer_;
  std::uint64_t answers_ = 0;
  std::uint64_t frames_ = 0;
  std::vector<std::string> faults_;
};

class ConsoleStormTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    api.resolve(&sim::SimulatedHost::get_func);
    start_main_thread_and_wait_for_snapshot();
    // As the extension does while a console is served.
    on_main_thread([this] { poller.set_host_changes_followed(true); });
  }

  // The host's changes reach the published snapshot within a cycle of the poller (at once when
  // the host announces them): waits until a whole cycle ran after the last edit.
  void wait_for_cycle_after_edit() {
    ASSERT_TRUE(test::wait_until([this] { return poller.cycles() >= cycles_at_edit + 2; }, 2000ms));
  }

  // The strips the console should see, read from the host as a user would check them.
  std::vector<Strip> host_strips() {
    std::vector<Strip> strips;
    on_main_thread([&] {
      const int count = api.CountTracks(nullptr);
      bool selection_found = false;
      for (int index = 0; index < count; ++index) {
        MediaTrack* track = api.GetTrack(nullptr, index);
        if (api.GetMediaTrackInfo_Value(track, "B_SHOWINMIXER") == 0.0) continue;
        Strip& strip = strips.emplace_back();
        char name[64] = {};
        api.GetTrackName(track, name, sizeof name);
        strip.name = host_text(name, sizeof name);
        double volume = 0.0;
        double pan = 0.0;
        api.GetTrackUIVolPan(track, &volume, &pan);
        strip.volume_half_steps = volume_to_half_steps(volume);
        strip.pan_percent = pan_to_percent(pan);
        strip.muted = api.GetMediaTrackInfo_Value(track, "B_MUTE") != 0.0;
        strip.soloed = api.GetMediaTrackInfo_Value(track, "I_SOLO") != 0.0;
        // The console is shown one selected strip: the first visible selected track.
        strip.selected =
            !selection_found && api.GetMediaTrackInfo_Value(track, "I_SELECTED") != 0.0;
        selection_found = selection_found || strip.selected;
        if (strip.selected) strip.fx = flat_chain(*host->project().track(index));
      }
    });
    return strips;
  }

  static std::vector<std::pair<std::string, bool>> flat_chain(const sim::Track& track) {
    std::vector<std::pair<std::string, bool>> chain;
    for (const sim::FxSlot& slot : track.fx) {
      if (sim::as_container(slot) != nullptr) return {};
      chain.emplace_back(slot.renamed_name.empty() ? slot.plugin->name() : slot.renamed_name,
                         slot.enabled);
    }
    return chain;
  }

  static std::vector<Strip> console_strips(const SnapshotView& view, bool with_fx) {
    std::vector<Strip> strips;
    for (const StripView& shown : view.strips) {
      if (!shown.assigned) continue;
      Strip& strip = strips.emplace_back();
      strip.name = shown.name;
      strip.volume_half_steps = shown.volume_half_steps;
      strip.pan_percent = shown.pan_percent;
      strip.muted = shown.muted;
      strip.soloed = shown.soloed;
      strip.selected = shown.selected;
      for (const FxView& fx : shown.fx_chain) strip.fx.emplace_back(fx.name, fx.enabled);
      if (!with_fx) strip.fx.clear();
    }
    return strips;
  }

  // The host's strips without FX rows where the console's view has none to compare: another
  // detail, or a chain with containers (listed by path).
  static std::vector<Strip> comparable(std::vector<Strip> strips, bool with_fx) {
    if (!with_fx) {
      for (Strip& strip : strips) strip.fx.clear();
    }
    return strips;
  }

  void expect_current(const SnapshotView& view, const std::string& when) {
    const bool with_fx = view.detail == "fx";
    std::vector<Strip> shown = console_strips(view, with_fx);
    const std::vector<Strip> held = comparable(host_strips(), with_fx);
    // A chain with containers is compared elsewhere.
    for (std::size_t i = 0; i < shown.size() && i < held.size(); ++i) {
      if (held[i].selected && held[i].fx.empty()) shown[i].fx.clear();
    }
    EXPECT_EQ(shown, held) << when << " (" << view.type << " at " << view.detail
                           << "), after:" << recent_steps();
  }

  // The last steps of the storm, for the message of a difference.
  void note_step(std::string step) {
    steps_seen.push_back(std::move(step));
    if (steps_seen.size() > 12) steps_seen.pop_front();
  }
  std::string recent_steps() const {
    std::string text;
    for (const std::string& step : steps_seen) text += "\n  " + step;
    return text;
  }

  ReaperApi api;
  std::uint64_t cycles_at_edit = 0;
  std::deque<std::string> steps_seen;
};

// A text a user might give a track, ill-formed ones included.
std::string random_name(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "Kick", "Vox",          "\xC3\x84", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB8", "\xFF",
      "\xC3", "\xED\xA0\x80", " "};
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(1, 45);
  std::string name;
  for (int i = count(random); i > 0; --i) name += pieces[piece(random)];
  // The host console splits at quotes; a name never holds one here.
  return name;
}

TEST_F(ConsoleStormTest, EveryFrameIsUtf8AndEveryAnswerCurrent) {
  const unsigned seed = 20261218;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };

  CheckedConsole console(port());
  ASSERT_TRUE(console.start());
  std::ostringstream host_out;
  std::ostringstream host_err;
  sim::HostConsole typed(*host, host_out, host_err);
  int track_count = 0;
  on_main_thread([&] { track_count = host->project().track_count(); });

  // A stall keeps the host's main thread busy while the console goes on; answers given during it
  // are bounded, not current, so they are compared only once it is over.
  std::thread stall;
  const auto end_stall = [&] {
    if (stall.joinable()) stall.join();
  };

  const int soak = soak_seconds();
  const auto soak_end = Clock::now() + std::chrono::seconds(soak);
  int steps = 0;
  int compared = 0;
  for (; soak > 0 ? Clock::now() < soak_end : steps < 300; ++steps) {
    const int kind = pick(0, 99);
    if (kind < 35) {
      static const char* const kControls[] = {"gain", "pan",    "mute",
                                              "solo", "select", "fx_enabled"};
      ChannelControlMessage control;
      control.control = kControls[pick(0, 5)];
      control.track_index = pick(0, track_count - 1);
      if (control.control == "gain") {
        control.value = pick(0, 260);
      } else if (control.control == "pan") {
        control.value = pick(-100, 100);
      } else {
        control.value = pick(0, 1);
      }
      if (control.control == "fx_enabled") control.fx_index = pick(0, 2);
      ASSERT_TRUE(console.control(control));
      note_step("console " + control.control + " track " + std::to_string(control.track_index) +
                " value " + std::to_string(control.value));
    } else if (kind < 60) {
      if (stall.joinable()) continue;  // the host is busy: nobody types now
      const int track = pick(1, track_count);
      std::string line;
      switch (pick(0, 5)) {
        case 0:
          line = "set " + std::to_string(track) + " name \"" + random_name(random) + "\"";
          break;
        case 1:
          line = "set " + std::to_string(track) + " volume_db " + std::to_string(pick(-40, 6));
          break;
        case 2:
          line = "set " + std::to_string(track) + " pan " + std::to_string(pick(-10, 10) / 10.0);
          break;
        case 3:
          line = "set " + std::to_string(track) + " mute " + (pick(0, 1) != 0 ? "on" : "off");
          break;
        case 4:
          line = "select " + std::to_string(track);
          break;
        default: {
          // An FX switched in the FX window: the host announces it.
          on_main_thread([&] {
            sim::Track& edited = *host->project().track(track - 1);
            if (edited.fx.empty()) return;
            const int fx = pick(0, static_cast<int>(edited.fx.size()) - 1);
            sim::FxSlot& slot = edited.fx[static_cast<std::size_t>(fx)];
            slot.enabled = !slot.enabled;
            int index = fx;
            host->surfaces().extended(sim::kSurfaceExtSetFxEnabled, edited.handle(), &index,
                                      slot.enabled ? reinterpret_cast<void*>(1) : nullptr);
          });
          break;
        }
      }
      if (!line.empty()) on_main_thread([&] { typed.execute(line); });
      cycles_at_edit = poller.cycles();
      note_step("host " + (line.empty() ? std::string("FX switch") : line));
    } else if (kind < 80) {
      const auto detail = static_cast<SnapshotDetailMode>(pick(0, 2));
      const bool stalled = stall.joinable();
      if (!stalled) wait_for_cycle_after_edit();
      const std::optional<SnapshotView> answer = console.request(detail);
      ASSERT_TRUE(answer) << "step " << steps;
      note_step(std::string("request ") + detail_name(detail) + (stalled ? " while stalled" : ""));
      end_stall();
      if (!stalled) {
        expect_current(*answer, "answer at step " + std::to_string(steps));
        ++compared;
      }
    } else if (kind < 87) {
      const auto detail = static_cast<SnapshotDetailMode>(pick(0, 2));
      ASSERT_TRUE(console.subscribe(detail));
      note_step(std::string("subscribe ") + detail_name(detail));
    } else if (kind < 91) {
      ASSERT_TRUE(console.reconnect()) << "step " << steps;
      note_step("reconnect");
    } else if (kind < 95) {
      if (!stall.joinable()) {
        const auto length = std::chrono::milliseconds(pick(50, 400));
        stall = std::thread(
            [this, length] { on_main_thread([length] { std::this_thread::sleep_for(length); }); });
        note_step("stall " + std::to_string(length.count()) + " ms");
      }
    } else {
      const int wait = pick(1, 30);
      console.pump(std::chrono::milliseconds(wait));
      note_step("read for " + std::to_string(wait) + " ms");
    }
    if (HasFatalFailure()) break;
  }
  end_stall();
  ASSERT_FALSE(HasFatalFailure());

  // Quiet: what the console holds settles on what the host holds.
  console.pump(1500ms);
  ASSERT_TRUE(console.latest());
  expect_current(*console.latest(), "the newest snapshot after the quiet time");
  for (const SnapshotDetailMode detail :
       {SnapshotDetailMode::mixer, SnapshotDetailMode::sends, SnapshotDetailMode::fx}) {
    const std::optional<SnapshotView> answer = console.request(detail);
    ASSERT_TRUE(answer);
    expect_current(*answer, "an answer after the quiet time");
  }
  console.pump(200ms);
  EXPECT_TRUE(console.everything_answered());
  EXPECT_EQ(console.faults(), std::vector<std::string>{});
  EXPECT_GT(compared, 10);
  if (soak > 0) {
    std::printf("storm: %d steps, %d answers compared, %llu frames\n", steps, compared,
                static_cast<unsigned long long>(console.frames()));
  }
}

}  // namespace
}  // namespace tallywick
