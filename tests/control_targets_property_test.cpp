// Controls land on what the console was shown, or nowhere, whatever the host does meanwhile.
//
// A seeded random run: structure edits in the host (tracks inserted, deleted and moved; FX
// inserted, deleted, moved, into and out of containers; sends added and removed; the selected
// track and the project tab switched) interleaved with a console's fader, send level and FX
// switch controls through a live connection, the console turning between its FX, sends and
// fader pages (snapshot details). The console acknowledges its snapshots as a real one does,
// often late, so controls go out both while a snapshot is in flight and after acknowledging it.
// Every track, send and FX has a name of its own, so the console's snapshots tell them apart;
// every control carries a value nothing in the host holds. After each
// batch of controls has been applied, whatever changed in the host must have changed by a control
// and be the object that control's position named in the snapshots the console held when it sent
// it; a control that was refused or went nowhere is fine.
//
// Runs a few hundred controls; TALLYWICK_SOAK_SECONDS runs that long instead. Every run prints
// its seed; TALLYWICK_PROPERTY_SEED replays a seed's random choices (the threads' timing, and
// so what the console has received when, is not replayed).
//
// Then moves across a structure change: a move's end goes to the control the move was made on,
// wherever the host took it meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_client.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_container.h"
#include "sim/host_console.h"
#include "sim/reaeq_plugin.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/soak_seconds.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::soak_seconds;

std::uint64_t run_seed() {
  if (const char* text = std::getenv("TALLYWICK_PROPERTY_SEED")) {
    return std::strtoull(text, nullptr, 10);
  }
  return std::random_device{}();
}

// The fader scale of "gain" and "send_gain": 240 half steps is unity, one step half a dB.
double gain_of(std::int32_t half_steps) { return std::pow(10.0, (half_steps - 240) * 0.5 / 20.0); }

bool same_level(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, b); }

// A change typed on the host's console; what it prints is of no interest (an edit the host
// refuses changes nothing).
void type(sim::SimulatedHost& host, const std::string& line) {
  std::ostringstream out;
  std::ostringstream err;
  sim::HostConsole(host, out, err).execute(line);
}

// The FX row's own name: a row inside containers is listed as "Bus › Comp".
std::string own_fx_name(const std::string& row_name) {
  const std::size_t space = row_name.rfind(' ');
  return space == std::string::npos ? row_name : row_name.substr(space + 1);
}

// --- The host as the checks see it ---

// What a control can change, by the names of what it belongs to: a track's fader by the track's
// name, a send's level as "source->destination", an FX switch as "fx " and the FX's name. Names
// are never reused and no two tracks get a second send between them, so each key stands for
// one object for the whole run.
using HostState = std::map<std::string, double>;

std::string send_key(const std::string& source, const std::string& destination) {
  return source + "->" + destination;
}

void add_chain_state(const std::vector<sim::FxSlot>& chain, HostState& state) {
  for (const sim::FxSlot& slot : chain) {
    state["fx " + slot.renamed_name] = slot.enabled ? 1.0 : 0.0;
    if (const sim::FxContainer* container = sim::as_container(slot)) {
      add_chain_state(container->items(), state);
    }
  }
}

void enable_all(std::vector<sim::FxSlot>& chain) {
  for (sim::FxSlot& slot : chain) {
    slot.enabled = true;
    if (sim::FxContainer* container = sim::as_container(slot)) enable_all(container->items());
  }
}

// Each FX of a chain with its path as the host's console takes it ("2", "2.1", ...).
struct FxPlace {
  std::string path;
  sim::FxSlot* slot;
  std::size_t depth;
};

void list_fx(std::vector<sim::FxSlot>& chain, const std::string& prefix, std::size_t depth,
             std::vector<FxPlace>& out) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::string path = prefix + std::to_string(i + 1);
    out.push_back({path, &chain[i], depth});
    if (sim::FxContainer* container = sim::as_container(chain[i])) {
      list_fx(container->items(), path + ".", depth + 1, out);
    }
  }
}

// --- The console's side ---

enum class Kind { gain, send_gain, fx_enabled };

const char* kind_name(Kind kind) {
  return kind == Kind::gain ? "gain" : kind == Kind::send_gain ? "send_gain" : "fx_enabled";
}

struct SentControl {
  std::uint64_t seq = 0;
  Kind kind = Kind::gain;
  std::int32_t track_index = 0;
  std::int32_t index = -1;  // send index or FX row
  std::int32_t value = 0;
  std::string target;  // what the held snapshots named there; empty when they disagreed
  std::string shown;   // what each held snapshot showed there
  bool answered = false;
  bool refused = false;
  bool landed = false;
};

std::string describe(const SentControl& control) {
  std::ostringstream text;
  text << kind_name(control.kind) << " track " << control.track_index;
  if (control.kind != Kind::gain) text << " #" << control.index;
  text << " value " << control.value << " (seq " << control.seq << ", aimed at "
       << (control.target.empty() ? "nothing: the held snapshots disagree" : control.target) << "; "
       << control.shown << ")";
  return text.str();
}

// The key a view shows at a control's position, nothing when it does not show it: sends and FX
// rows as the snapshot carries them (the selected strip's, the sends at the sends detail and the
// FX rows at the FX detail).
std::optional<std::string> shown_at(const SnapshotView& view, Kind kind, std::int32_t track_index,
                                    std::int32_t index) {
  const StripView* strip = view.strip_for_track(track_index);
  if (strip == nullptr) return std::nullopt;
  if (kind == Kind::gain) return strip->name;
  if (kind == Kind::send_gain) {
    for (const SendView& send : strip->sends) {
      if (send.index == index) return send_key(strip->name, send.name);
    }
    return std::nullopt;
  }
  for (const FxView& row : strip->fx_chain) {
    if (row.index == index) return "fx " + own_fx_name(row.name);
  }
  return std::nullopt;
}

class ControlTargetsPropertyTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    tabs[0] = host->add_project(make_project(4));
    tabs[1] = host->add_project(make_project(3));
    host->switch_project(tabs[0]);
    start_main_thread();
  }

  std::string next_name(char prefix) { return prefix + std::to_string(++names); }

  void add_named_fx(std::vector<sim::FxSlot>& chain, std::unique_ptr<sim::FxPlugin> plugin,
                    char prefix) {
    sim::FxSlot& slot = chain.emplace_back();
    slot.plugin = std::move(plugin);
    slot.renamed_name = next_name(prefix);
  }

  // Tracks sending to the next one, the first selected, each with a small chain, one container.
  std::unique_ptr<sim::Project> make_project(int tracks) {
    auto project = std::make_unique<sim::Project>();
    for (int i = 0; i < tracks; ++i) project->add_track(next_name('t'));
    project->track(0)->selected = 1.0;
    const auto add_send = [&](int from, int to) {
      project->track(from)->sends.push_back({project->track(to)});
      used_sends.insert(send_key(project->track(from)->name, project->track(to)->name));
    };
    for (int i = 0; i + 1 < tracks; ++i) add_send(i, i + 1);
    add_send(0, tracks - 1);
    for (int i = 0; i < tracks; ++i) {
      std::vector<sim::FxSlot>& chain = project->track(i)->fx;
      add_named_fx(chain, std::make_unique<sim::ReaComp>(), 'f');
      auto bus = std::make_unique<sim::FxContainer>();
      bus->add(std::make_unique<sim::ReaGate>()).renamed_name = next_name('f');
      add_named_fx(chain, std::move(bus), 'c');
      add_named_fx(chain, std::make_unique<sim::ReaEq>(), 'f');
    }
    return project;
  }

  // Main thread.
  HostState host_state() {
    HostState state;
    for (int tab : tabs) {
      sim::Project& project = *host->project(tab);
      for (int t = 0; t < project.track_count(); ++t) {
        const sim::Track& track = *project.track(t);
        state[track.name] = track.volume;
        for (const sim::Send& send : track.sends) {
          state[send_key(track.name, send.destination->name)] = send.volume;
        }
        add_chain_state(track.fx, state);
      }
    }
    return state;
  }

  // One random structure edit of the current project, on the main thread; returns what it did.
  std::string edit(std::mt19937_64& random) {
    std::string done;
    on_main_thread([&] { done = edit_on_main_thread(random); });
    return done;
  }

  std::string edit_on_main_thread(std::mt19937_64& random) {
    sim::Project& project = host->project();
    const int count = project.track_count();
    const auto pick = [&](int end) {  // 0 .. end-1
      return static_cast<int>(std::uniform_int_distribution<int>(0, end - 1)(random));
    };
    int selected = -1;
    for (int t = 0; t < count; ++t) {
      if (project.track(t)->selected != 0.0) selected = t;
    }
    // Mostly the selected track's chain and sends: those are the ones the console sees.
    const int owner = selected >= 0 && pick(4) != 0 ? selected : pick(count);
    sim::Track& track = *project.track(owner);
    const std::string number = std::to_string(owner + 1);
    std::vector<FxPlace> fx;
    list_fx(track.fx, "", 0, fx);
    std::string line;
    switch (pick(15)) {
      case 0:
        if (count < 7) {
          line = "track insert " + std::to_string(pick(count + 1) + 1) + " " + next_name('t');
        }
        break;
      case 1:
        if (count > 2) line = "track delete " + std::to_string(pick(count) + 1);
        break;
      case 2:
        line =
            "track move " + std::to_string(pick(count) + 1) + " " + std::to_string(pick(count) + 1);
        break;
      case 3:
      case 13: {
        const sim::Track& destination = *project.track(pick(count));
        // Never again between the same two tracks: a send is told apart by its two tracks.
        const std::string key = send_key(track.name, destination.name);
        if (&destination != &track && used_sends.insert(key).second) {
          line = "send add " + number + " " + destination.name;
        }
        break;
      }
      case 4:
      case 14:
        if (!track.sends.empty()) {
          line = "send remove " + number + " " +
                 std::to_string(pick(static_cast<int>(track.sends.size())) + 1);
        }
        break;
      case 5:
      case 6: {
        if (fx.size() >= 8) break;
        // At the top or inside a container, anywhere in its chain.
        std::vector<std::string> places{""};
        std::vector<std::size_t> sizes{track.fx.size()};
        for (const FxPlace& place : fx) {
          if (const sim::FxContainer* container = sim::as_container(*place.slot)) {
            places.push_back(place.path + ".");
            sizes.push_back(container->items().size());
          }
        }
        const auto which = static_cast<std::size_t>(pick(static_cast<int>(places.size())));
        const int position = pick(static_cast<int>(sizes[which]) + 1);
        const char* plugins[] = {"ReaComp", "ReaEQ", "ReaGate", "Container"};
        const int plugin = pick(4);
        line = "fx insert " + number + " " + places[which] + std::to_string(position + 1) + " " +
               plugins[plugin];
        const std::size_t before = fx.size();
        type(*host, line);
        // The new FX gets its own name at once, in the same main-thread task.
        std::vector<FxPlace> now;
        list_fx(track.fx, "", 0, now);
        if (now.size() != before + 1) return "refused: " + line;
        for (const FxPlace& place : now) {
          if (place.slot->renamed_name.empty()) {
            place.slot->renamed_name = next_name(plugin == 3 ? 'c' : 'f');
            return line + " as " + place.slot->renamed_name + " on " + track.name;
          }
        }
        return line;
      }
      case 7:
        if (!fx.empty()) {
          line = "fx delete " + number + " " +
                 fx[static_cast<std::size_t>(pick(static_cast<int>(fx.size())))].path;
        }
        break;
      case 8:
        if (!fx.empty()) {
          const FxPlace& place = fx[static_cast<std::size_t>(pick(static_cast<int>(fx.size())))];
          const std::size_t last_dot = place.path.rfind('.');
          const std::string prefix =
              last_dot == std::string::npos ? std::string() : place.path.substr(0, last_dot);
          std::size_t chain_size = track.fx.size();
          for (const FxPlace& other : fx) {
            if (other.path == prefix) chain_size = sim::as_container(*other.slot)->items().size();
          }
          line = "fx move " + number + " " + place.path + " " +
                 std::to_string(pick(static_cast<int>(chain_size)) + 1);
        }
        break;
      case 9:
      case 10: {
        std::vector<const FxPlace*> containers;
        for (const FxPlace& place : fx) {
          if (sim::as_container(*place.slot) != nullptr) containers.push_back(&place);
        }
        if (fx.empty() || containers.empty()) break;
        const FxPlace& moving = fx[static_cast<std::size_t>(pick(static_cast<int>(fx.size())))];
        const FxPlace& into =
            *containers[static_cast<std::size_t>(pick(static_cast<int>(containers.size())))];
        line = "fx into " + number + " " + moving.path + " " + into.path;
        break;
      }
      case 11: {
        std::vector<const FxPlace*> inside;
        for (const FxPlace& place : fx) {
          if (place.depth > 0) inside.push_back(&place);
        }
        if (!inside.empty()) {
          line = "fx out " + number + " " +
                 inside[static_cast<std::size_t>(pick(static_cast<int>(inside.size())))]->path;
        }
        break;
      }
      default:
        if (pick(2) == 0) {
          // Another track selected, as a click in the mixer selects it alone.
          const int chosen = pick(count);
          for (int t = 0; t < count; ++t) project.track(t)->selected = t == chosen ? 1.0 : 0.0;
          return "selected " + project.track(chosen)->name;
        } else {
          const int tab = host->current_project_index() == tabs[0] ? tabs[1] : tabs[0];
          host->switch_project(tab);
          return "switched to tab " + std::to_string(tab);
        }
    }
    if (line.empty()) return {};
    type(*host, line);
    // A deleted track may have been the selected one: the user selects another.
    sim::Project& now = host->project();
    bool any_selected = false;
    for (int t = 0; t < now.track_count(); ++t) any_selected |= now.track(t)->selected != 0.0;
    if (!any_selected) now.track(0)->selected = 1.0;
    return line;
  }

  int tabs[2] = {0, 0};
  int names = 0;
  std::set<std::string> used_sends;  // every send ever made, as send_key
};

// The console: reads every message itself, keeps the snapshots it holds (the last one it
// acknowledged and the newest, while that is not acknowledged yet) and acknowledges late at
// random.
struct Console {
  ConsoleClient client{ConsoleClient::Options{.acknowledge_snapshots = false}};
  std::optional<SnapshotView> acknowledged;
  std::optional<SnapshotView> latest;
  std::uint64_t latest_seq = 0;
  bool latest_acknowledged = true;
  std::map<std::uint64_t, SentControl*> waiting;  // by seq, until answered
  std::uint64_t snapshots = 0;
  std::map<std::string, int> details;  // snapshots by detail
  std::function<void(const std::string&)> note = [](const std::string&) {};

  void acknowledge() {
    if (latest_acknowledged || !latest) return;
    ASSERT_TRUE(client.acknowledge_snapshot(latest_seq));
    note("console: acknowledged snapshot " + std::to_string(latest_seq));
    acknowledged = latest;
    latest_acknowledged = true;
  }

  // Reads what arrives within `timeout`; each snapshot is acknowledged at once when `prompt`.
  void pump(std::chrono::milliseconds timeout, std::mt19937_64& random, int prompt_percent) {
    const auto deadline = Clock::now() + timeout;
    do {
      std::optional<InboundMessage> message = client.receive(1ms);
      if (!message) continue;
      if (is_snapshot_type(message->type)) {
        latest = read_snapshot_view(message->json);
        ASSERT_TRUE(latest);
        latest_seq = message->seq;
        latest_acknowledged = false;
        ++snapshots;
        ++details[latest->detail];
        note("console: snapshot " + std::to_string(latest_seq) + " (" + latest->detail + ")");
        if (static_cast<int>(random() % 100) < prompt_percent) acknowledge();
      } else if (message->type == "channel_control_ack") {
        const auto found = waiting.find(message->seq);
        ASSERT_NE(found, waiting.end()) << message->text;
        found->second->answered = true;
        found->second->refused = !message->field("accepted").as_bool();
        if (found->second->refused) note("server: refused seq " + std::to_string(message->seq));
        waiting.erase(found);
      }
    } while (Clock::now() < deadline);
  }

  // The target the held snapshots name at a position: each one that shows it must show the
  // same; empty when they disagree. `shown` tells what each one showed.
  std::string aimed_at(Kind kind, std::int32_t track_index, std::int32_t index,
                       std::string& shown) const {
    std::set<std::string> keys;
    shown.clear();
    for (const std::optional<SnapshotView>* view : {&acknowledged, &latest}) {
      if (view == &latest && latest_acknowledged) continue;
      if (!view->has_value()) continue;
      const auto key = shown_at(**view, kind, track_index, index);
      if (key) keys.insert(*key);
      shown += std::string(shown.empty() ? "" : ", ") +
               (view == &acknowledged ? "acknowledged" : "in flight") + " snapshot " +
               std::to_string((*view)->snapshot_id) + " (" + (*view)->detail + ") shows " +
               key.value_or("nothing");
    }
    return keys.size() == 1 ? *keys.begin() : std::string();
  }
};

TEST_F(ControlTargetsPropertyTest, EveryControlLandsOnWhatItsPositionShowedOrNowhere) {
  const std::uint64_t seed = run_seed();
  SCOPED_TRACE("TALLYWICK_PROPERTY_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  const auto pick = [&](int end) {
    return static_cast<int>(random() % static_cast<unsigned>(end));
  };
  const int soak = soak_seconds();
  const std::size_t wanted_controls = 200;
  const auto soak_end = Clock::now() + std::chrono::seconds(soak);

  Console console;
  ASSERT_TRUE(console.client.connect("127.0.0.1", port(), 2000ms));
  ASSERT_TRUE(console.client.hello("property", 16, 2000ms));
  ASSERT_TRUE(console.client.subscribe_detail(SnapshotDetailMode::fx));
  const auto first = Clock::now() + 3s;
  while ((!console.latest || console.latest->detail != "fx") && Clock::now() < first) {
    console.pump(20ms, random, 100);
  }
  ASSERT_TRUE(console.latest && console.latest->detail == "fx");

  // The recent steps, printed with a failure.
  std::deque<std::string> history;
  const auto note = [&](const std::string& line) {
    history.push_back(line);
    if (history.size() > 60) history.pop_front();
  };
  const auto history_text = [&] {
    std::string text;
    for (const std::string& line : history) text += "  " + line + "\n";
    return text;
  };

  console.note = note;
  HostState before;
  on_main_thread([&] { before = host_state(); });
  std::deque<SentControl> sent;  // stable addresses
  std::map<Kind, int> landed;
  std::size_t edits = 0;
  std::size_t refused = 0;
  std::size_t wrong = 0;
  const auto started = Clock::now();

  while (soak > 0 ? Clock::now() < soak_end : sent.size() < wanted_controls) {
    // The console reads on, acknowledging now or later.
    console.pump(std::chrono::milliseconds(pick(15)), random, 50);
    if (HasFatalFailure()) return;
    if (pick(2) == 0) console.acknowledge();
    if (pick(6) == 0) {
      // Another page of the console: the selected strip's FX rows, its sends, or the faders.
      const SnapshotDetailMode details[] = {SnapshotDetailMode::fx,    SnapshotDetailMode::fx,
                                            SnapshotDetailMode::sends, SnapshotDetailMode::sends,
                                            SnapshotDetailMode::sends, SnapshotDetailMode::mixer};
      const SnapshotDetailMode detail = details[pick(6)];
      ASSERT_TRUE(console.client.subscribe_detail(detail));
      note(std::string("console: detail ") + (detail == SnapshotDetailMode::fx      ? "fx"
                                              : detail == SnapshotDetailMode::sends ? "sends"
                                                                                    : "mixer"));
    }
    if (pick(3) != 0) {
      const std::string done = edit(random);
      if (!done.empty()) {
        note("host: " + done);
        ++edits;
      }
    }

    // A batch of controls aimed by the console's newest snapshot, the host changing between
    // them; the values differ from each other and from every level the host holds.
    std::set<std::int32_t> levels_taken;
    for (const auto& [key, value] : before) {
      for (std::int32_t v = 1; v <= 260; ++v) {
        if (same_level(gain_of(v), value)) levels_taken.insert(v);
      }
    }
    levels_taken.insert(240);
    std::vector<SentControl*> batch;
    bool fx_in_batch = false;
    const int controls = 1 + pick(3);
    for (int c = 0; c < controls; ++c) {
      if (c > 0 && pick(3) == 0) {
        const std::string done = edit(random);
        if (!done.empty()) {
          note("host: " + done);
          ++edits;
        }
      }
      if (c > 0 && pick(3) == 0) console.pump(std::chrono::milliseconds(pick(10)), random, 50);
      if (HasFatalFailure()) return;
      const SnapshotView& view = *console.latest;
      std::vector<const StripView*> strips;
      std::vector<const StripView*> with_sends;
      const StripView* selected = nullptr;
      for (const StripView& strip : view.strips) {
        if (!strip.assigned || strip.track_index < 0) continue;
        strips.push_back(&strip);
        if (!strip.sends.empty()) with_sends.push_back(&strip);
        if (strip.selected) selected = &strip;
      }
      if (strips.empty()) continue;
      SentControl control;
      // Mostly what only some snapshots let the console aim at: sends and FX rows.
      std::vector<Kind> kinds;
      if (!with_sends.empty()) kinds.push_back(Kind::send_gain);
      if (!fx_in_batch && selected != nullptr && !selected->fx_chain.empty()) {
        kinds.push_back(Kind::fx_enabled);
      }
      const Kind kind = kinds.empty() || pick(4) == 0
                            ? Kind::gain
                            : kinds[static_cast<std::size_t>(pick(static_cast<int>(kinds.size())))];
      if (kind == Kind::send_gain) {
        const StripView& strip =
            *with_sends[static_cast<std::size_t>(pick(static_cast<int>(with_sends.size())))];
        control.kind = Kind::send_gain;
        control.track_index = strip.track_index;
        control.index =
            strip.sends[static_cast<std::size_t>(pick(static_cast<int>(strip.sends.size())))].index;
      } else if (kind == Kind::fx_enabled) {
        // One switch a batch: each one bypasses, so two could not be told apart.
        control.kind = Kind::fx_enabled;
        control.track_index = selected->track_index;
        control.index = selected
                            ->fx_chain[static_cast<std::size_t>(
                                pick(static_cast<int>(selected->fx_chain.size())))]
                            .index;
        fx_in_batch = true;
      } else {
        control.kind = Kind::gain;
        control.track_index =
            strips[static_cast<std::size_t>(pick(static_cast<int>(strips.size())))]->track_index;
      }
      if (control.kind == Kind::fx_enabled) {
        control.value = 0;
      } else {
        do {
          control.value = 20 + pick(220);
        } while (levels_taken.count(control.value) != 0);
        levels_taken.insert(control.value);
      }
      control.target =
          console.aimed_at(control.kind, control.track_index, control.index, control.shown);
      ChannelControlMessage message;
      message.track_index = control.track_index;
      message.control = kind_name(control.kind);
      message.value = control.value;
      if (control.kind == Kind::send_gain) message.send_index = control.index;
      if (control.kind == Kind::fx_enabled) message.fx_index = control.index;
      message.ack = true;
      control.seq = console.client.send_channel_control(message);
      ASSERT_NE(control.seq, 0u);
      sent.push_back(control);
      batch.push_back(&sent.back());
      console.waiting[control.seq] = &sent.back();
      note("console (" +
           std::string(console.latest_acknowledged ? "all acknowledged" : "one in flight") +
           "): " + describe(control));
    }

    // Every control answered, and every accepted one applied and shown.
    const auto deadline = Clock::now() + 5s;
    while (!console.waiting.empty() && Clock::now() < deadline) {
      console.pump(5ms, random, 50);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(console.waiting.empty()) << "controls left unanswered";
    while (poller.shown_controls() < poller.queued_controls() && Clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_GE(poller.shown_controls(), poller.queued_controls());

    HostState after;
    on_main_thread([&] {
      after = host_state();
      // Every FX back on, so the next switch to bypass shows wherever it lands.
      for (int tab : tabs) {
        sim::Project& project = *host->project(tab);
        for (int t = 0; t < project.track_count(); ++t) enable_all(project.track(t)->fx);
      }
    });
    for (SentControl* control : batch) refused += control->refused ? 1u : 0u;
    for (const auto& [key, value] : after) {
      const auto found = before.find(key);
      const double was = found != before.end() ? found->second : 1.0;  // new: unity, enabled
      if (value == was) continue;
      const bool is_fx = key.rfind("fx ", 0) == 0;
      SentControl* by = nullptr;
      for (SentControl* control : batch) {
        const bool matches =
            is_fx ? control->kind == Kind::fx_enabled && value == 0.0
                  : control->kind != Kind::fx_enabled && same_level(value, gain_of(control->value));
        if (matches) by = control;
      }
      if (by != nullptr && by->target == key && !by->refused) {
        by->landed = true;
        ++landed[by->kind];
        continue;
      }
      ++wrong;
      ADD_FAILURE() << key << " changed from " << was << " to " << value << ", by "
                    << (by != nullptr ? describe(*by) + (by->refused ? ", refused" : "")
                                      : std::string("no control sent"))
                    << "\nrecent steps:\n"
                    << history_text();
    }
    if (wrong > 0) break;
    for (const auto& [key, value] : after) {
      (void)value;
      if (key.rfind("fx ", 0) == 0) after[key] = 1.0;
    }
    before = std::move(after);
  }

  const auto seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() /
      1000.0;
  std::size_t dropped = 0;
  std::map<Kind, int> of_kind;
  for (const SentControl& control : sent) {
    dropped += !control.refused && !control.landed ? 1u : 0u;
    ++of_kind[control.kind];
  }
  std::cout << "seed " << seed << ": " << sent.size() << " controls (" << landed[Kind::gain] << "/"
            << of_kind[Kind::gain] << " faders, " << landed[Kind::send_gain] << "/"
            << of_kind[Kind::send_gain] << " sends, " << landed[Kind::fx_enabled] << "/"
            << of_kind[Kind::fx_enabled] << " FX switches landed; " << refused << " refused, "
            << dropped << " went nowhere), " << edits << " structure edits, " << console.snapshots
            << " snapshots (" << console.details["fx"] << " fx, " << console.details["sends"]
            << " sends, " << console.details["mixer"] << " mixer), " << wrong << " wrong, "
            << seconds << " s\n";
  EXPECT_EQ(wrong, 0u);
  if (wrong > 0) return;
  // A run whose controls never land checks nothing.
  EXPECT_GT(landed[Kind::gain], 0);
  EXPECT_GT(landed[Kind::send_gain] + landed[Kind::fx_enabled], 0);
}

// --- A move across a structure change ---

// The calls that end a move, by what they reached: "fader B", "send A->C", "fx comp". Main
// thread only, as the poller calls the host.
struct EndSpy {
  SetTrackUIVolumeFn set_volume = nullptr;
  SetTrackSendUIVolFn send_volume = nullptr;
  TrackFX_EndParamEditFn end_fx_edit = nullptr;
  TrackFX_GetFXGUIDFn fx_guid = nullptr;
  std::vector<std::string> ends;
};
EndSpy end_spy;

std::string track_name(MediaTrack* handle) {
  const sim::Track* track = sim::Track::from_handle(handle);
  return track != nullptr ? track->name : std::string("(no track)");
}

const sim::FxSlot* slot_with_guid(const std::vector<sim::FxSlot>& chain, const Guid& guid) {
  for (const sim::FxSlot& slot : chain) {
    if (std::memcmp(&slot.guid, &guid, sizeof guid) == 0) return &slot;
    if (const sim::FxContainer* container = sim::as_container(slot)) {
      if (const sim::FxSlot* inside = slot_with_guid(container->items(), guid)) return inside;
    }
  }
  return nullptr;
}

double spied_set_volume(MediaTrack* track, double volume, bool relative, bool done, int flags) {
  if (done) end_spy.ends.push_back("fader " + track_name(track));
  return end_spy.set_volume(track, volume, relative, done, flags);
}

bool spied_send_volume(MediaTrack* track, int send_index, double volume, int isend) {
  if (isend == 1) {
    std::string name = "send " + track_name(track) + "->";
    // The host counts the hardware outputs before the sends.
    if (const sim::Track* source = sim::Track::from_handle(track)) {
      const auto index = static_cast<std::size_t>(send_index) - source->hardware_outputs.size();
      name += send_index >= 0 && index < source->sends.size()
                  ? source->sends[index].destination->name
                  : std::string("(no send)");
    }
    end_spy.ends.push_back(name);
  }
  return end_spy.send_volume(track, send_index, volume, isend);
}

bool spied_end_fx_edit(MediaTrack* track, int fx, int param) {
  const Guid* guid = end_spy.fx_guid(track, fx);
  const sim::Track* owner = sim::Track::from_handle(track);
  const sim::FxSlot* slot =
      guid != nullptr && owner != nullptr ? slot_with_guid(owner->fx, *guid) : nullptr;
  end_spy.ends.push_back("fx " + (slot != nullptr ? slot->renamed_name : std::string("(none)")));
  return end_spy.end_fx_edit(track, fx, param);
}

class MoveAcrossStructureTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    // A, B, C, D; A selected, sending to B and C, with [comp, bus (an empty container)].
    auto project = std::make_unique<sim::Project>();
    for (const char* name : {"A", "B", "C", "D"}) project->add_track(name);
    sim::Track& a = *project->track(0);
    a.selected = 1.0;
    a.sends.push_back({project->track(1)});
    a.sends.push_back({project->track(2)});
    a.fx.emplace_back().plugin = std::make_unique<sim::ReaComp>();
    a.fx.back().renamed_name = "comp";
    a.fx.emplace_back().plugin = std::make_unique<sim::FxContainer>();
    a.fx.back().renamed_name = "bus";
    host->switch_project(host->add_project(std::move(project)));

    end_spy = EndSpy{};
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    end_spy.set_volume = api.SetTrackUIVolume;
    end_spy.send_volume = api.SetTrackSendUIVol;
    end_spy.end_fx_edit = api.TrackFX_EndParamEdit;
    end_spy.fx_guid = api.TrackFX_GetFXGUID;
    api.SetTrackUIVolume = &spied_set_volume;
    api.SetTrackSendUIVol = &spied_send_volume;
    api.TrackFX_EndParamEdit = &spied_end_fx_edit;
    poller.set_api(api);
    start_main_thread();

    ASSERT_TRUE(client.connect("127.0.0.1", port(), 2000ms));
    ASSERT_TRUE(client.hello("mover", 16, 2000ms));
    ASSERT_TRUE(client.subscribe_detail(SnapshotDetailMode::fx));
    ASSERT_TRUE(wait_for_view([](const SnapshotView& view) {
      const StripView* a = view.strip_for_track(0);
      return a != nullptr && a->fx_chain.size() == 2;
    }));
  }

  // Reads (acknowledging every snapshot) until the newest snapshot passes `test`.
  bool wait_for_view(const std::function<bool(const SnapshotView&)>& test) {
    const auto deadline = Clock::now() + 3s;
    while (Clock::now() < deadline) {
      if (client.latest_snapshot() && test(*client.latest_snapshot())) return true;
      client.receive(20ms);
    }
    return false;
  }

  // One value of a move, accepted and applied.
  void move(ChannelControl control) {
    ChannelControlMessage message;
    static_cast<ChannelControl&>(message) = control;
    message.ack = true;
    ASSERT_NE(client.send_channel_control(message), 0u);
    const std::optional<InboundMessage> reply = client.receive_type("channel_control_ack", 2s);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->field("accepted").as_bool()) << reply->text;
    ASSERT_TRUE(test::wait_until(
        [this] { return poller.shown_controls() >= poller.queued_controls(); }, 2000ms));
  }

  // Ends the open moves, as when the console leaves (the quiet time ends them the same way),
  // and returns the ends made so far.
  std::vector<std::string> ends_after_the_move() {
    std::vector<std::string> ends;
    on_main_thread([&] {
      poller.end_gestures();
      EXPECT_FALSE(poller.has_open_gestures());
      ends = end_spy.ends;
    });
    return ends;
  }

  ConsoleClient client;
};

// Each move: a first value, the host moves its target, the console moves on at the target's
// new position, the host moves it once more (the console's hand rests), and the move ends.

TEST_F(MoveAcrossStructureTest, AFadersMoveEndsOnItsTrackWhenTracksAreInsertedAbove) {
  move({.track_index = 1, .control = "gain", .value = 200});  // B
  on_main_thread([&] { type(*host, "track insert 1 N"); });
  ASSERT_TRUE(wait_for_view([](const SnapshotView& view) {
    const StripView* strip = view.strip_for_track(2);
    return strip != nullptr && strip->name == "B";
  }));
  move({.track_index = 2, .control = "gain", .value = 210});
  on_main_thread([&] { type(*host, "track insert 1 M"); });  // B is fourth now
  const std::vector<std::string> ends = ends_after_the_move();
  ASSERT_FALSE(ends.empty());
  for (const std::string& end : ends) EXPECT_EQ(end, "fader B");
  on_main_thread([&] {
    EXPECT_DOUBLE_EQ(host->project().find_track("B")->volume, gain_of(210));
    for (const char* other : {"A", "C", "D", "N", "M"}) {
      EXPECT_EQ(host->project().find_track(other)->volume, 1.0) << other;
    }
  });
}

TEST_F(MoveAcrossStructureTest, ASendsMoveEndsOnItsSendWhenTheSendsBeforeItChange) {
  // A sends to B, C and D; the move is on A->D.
  on_main_thread([&] { type(*host, "send add 1 D"); });
  ASSERT_TRUE(client.subscribe_detail(SnapshotDetailMode::sends));
  ASSERT_TRUE(wait_for_view([](const SnapshotView& view) {
    const StripView* a = view.strip_for_track(0);
    return a != nullptr && a->sends.size() == 3;
  }));
  move({.track_index = 0, .control = "send_gain", .value = 200, .send_index = 2});
  // A->C removed, A->B made again: C, D, B; B sits at the move's first address.
  on_main_thread([&] {
    type(*host, "send remove 1 1");
    type(*host, "send add 1 B");
  });
  ASSERT_TRUE(wait_for_view([](const SnapshotView& view) {
    const StripView* a = view.strip_for_track(0);
    return a != nullptr && a->sends.size() == 3 && a->sends[1].name == "D";
  }));
  move({.track_index = 0, .control = "send_gain", .value = 210, .send_index = 1});
  on_main_thread([&] { type(*host, "send remove 1 1"); });  // D, B: B where the move went on
  const std::vector<std::string> ends = ends_after_the_move();
  ASSERT_FALSE(ends.empty());
  for (const std::string& end : ends) EXPECT_EQ(end, "send A->D");
  on_main_thread([&] {
    const sim::Track& a = *host->project().find_track("A");
    ASSERT_EQ(a.sends.size(), 2u);
    EXPECT_DOUBLE_EQ(a.sends[0].volume, gain_of(210));
    EXPECT_EQ(a.sends[1].volume, 1.0);
  });
}

TEST_F(MoveAcrossStructureTest, AnFxMoveEndsOnItsFxWhenTheFxIsMovedIntoAContainer) {
  const ChannelControl threshold{.track_index = 0,
                                 .control = "fx_param",
                                 .value = 100,
                                 .fx_index = 0,
                                 .fx_param_index = sim::ReaComp::kThreshold};
  move(threshold);  // comp
  // comp into bus: bus is row 0 now, comp row 1 ("bus › comp").
  on_main_thread([&] { type(*host, "fx into 1 1 2"); });
  ASSERT_TRUE(wait_for_view([](const SnapshotView& view) {
    const StripView* a = view.strip_for_track(0);
    return a != nullptr && a->fx_chain.size() == 2 && a->fx_chain[0].name == "bus" &&
           own_fx_name(a->fx_chain[1].name) == "comp";
  }));
  ChannelControl moved = threshold;
  moved.fx_index = 1;
  moved.value = 300;
  move(moved);
  // A gate inserted at the top renumbers what the container holds.
  on_main_thread([&] {
    type(*host, "fx insert 1 1 ReaGate");
    host->project().find_track("A")->fx.front().renamed_name = "gate";
  });
  const std::vector<std::string> ends = ends_after_the_move();
  ASSERT_FALSE(ends.empty());
  for (const std::string& end : ends) EXPECT_EQ(end, "fx comp");
}

}  // namespace
}  // namespace tallywick
