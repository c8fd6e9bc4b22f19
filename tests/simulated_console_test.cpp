// The running host's typed commands against the model they change.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/dynamics_plugins.h"
#include "sim/fx_catalogue.h"
#include "sim/fx_container.h"
#include "sim/host_console.h"
#include "sim/reaeq_plugin.h"
#include "support/sim_fake_surface.h"

namespace tallywick::sim {
namespace {

// Drives HostConsole one line at a time and checks both the printed text and the project left
// behind. The constructor builds the session that the expected strings depend on: track 1 Kick
// without FX, track 2 Lead Vocal with a ReaComp, and markers at 0 and 8 s.
class HostConsoleTest : public testing::Test {
 protected:
  HostConsoleTest() {
    // The clock does not start at zero, so 0.00 s right after play shows that positions count from
    // the start of playback.
    host.clock().set(50.0);
    host.project().markers = {0.0, 8.0};
    host.project().add_track("Kick");
    Track& vocal = host.project().add_track("Lead Vocal");
    vocal.fx.push_back(FxSlot{std::make_unique<ReaComp>(), true, false, 1.0});
  }

  // Runs one line; the output, or "error: " and the complaint.
  std::string run(const std::string& line) {
    // Both streams are emptied first, because an old complaint left in err would make a later good
    // line look like an error.
    out.str("");
    err.str("");
    console.execute(line);
    return err.str().empty() ? out.str() : "error: " + err.str();
  }
  // Counts from 0 while the console counts from 1: track(0) is the Kick that a command calls 1.
  // The index must exist, since the pointer is dereferenced at once.
  Track& track(int index) { return *host.project().track(index); }

  SimulatedHost host;
  std::ostringstream out;
  std::ostringstream err;
  HostConsole console{host, out, err};
};

// Playback starts at 0.00 s, 1.5 s of clock time takes it to 1.50, pause holds it there and record
// goes on from the same place. Next jumps to the marker at 8 s and moves the edit cursor too,
// which makes the one undo point. Undoing it while stopped puts the cursor back at 0.00, and the
// reported position goes with it.
TEST_F(HostConsoleTest, TransportWordsRunTheHostsCommands) {
  EXPECT_EQ(run("play"), "playing at 0.00 s, edit cursor 0.00 s\n");
  host.clock().advance(1.5);
  EXPECT_EQ(run("pause"), "paused at 1.50 s, edit cursor 0.00 s\n");
  EXPECT_EQ(run("record"), "recording at 1.50 s, edit cursor 0.00 s\n");
  EXPECT_EQ(run("next"), "recording at 8.00 s, edit cursor 8.00 s\n");
  EXPECT_EQ(run("stop"), "stopped at 8.00 s, edit cursor 8.00 s\n");
  EXPECT_EQ(run("undo"), "undone: Move edit cursor (0 undo points left)\n");
  EXPECT_EQ(run("transport"), "stopped at 0.00 s, edit cursor 0.00 s\n");
  EXPECT_EQ(run("undo"), "nothing to undo\n");
  EXPECT_EQ(run("play now"), "error: unknown command 'play now' (try help)\n");
}

TEST_F(HostConsoleTest, ShowsWhatEditsLeftBehind) {
  Track& kick = track(0);
  Track& vocal = track(1);
  // The first three member lists are volume, pan and mute. Lead Vocal is in the first alone, so
  // its listing below names the group with volume only.
  host.project().groups.push_back(TrackGroup{"Band", {&kick, &vocal}, {}, {&kick}, {}});
  vocal.volume_automation.envelope.add(0.0, 0.5);
  vocal.volume_automation.envelope.add(8.0, 1.0);
  EXPECT_EQ(run("history"), "no undo points\n");
  // add_point gathers the changes recorded so far under one name, so the volume change lands in
  // point 1 and the mute change recorded after it stays outside.
  kick.project->undo.record_change("k", "Kick volume", [] {});
  kick.project->undo.add_point("Track volume");
  kick.project->undo.record_change("m", "Kick mute", [] {});
  EXPECT_EQ(run("history"),
            "  1   Track volume: Kick volume\n"
            "  not in a point yet (undone with the newest point): Kick mute\n");

  // A name with a space needs quotes. The envelope's 0.5 prints as -6.0 dB, from 20 * log10(0.5),
  // while the volume still shows the fader's 0.0 dB because nothing plays yet.
  EXPECT_EQ(run("automation \"Lead Vocal\" touch"),
            "Lead Vocal: mode touch (2)\n"
            "  volume 0.0 dB; envelope 2 points: 0.00 s -6.0 dB, 8.00 s 0.0 dB\n"
            "  pan    C; envelope none\n"
            "  groups Band (volume)\n");
  EXPECT_EQ(vocal.automation_mode, 2.0);
  EXPECT_NE(run("list").find("  2    Lead Vocal            0.0 dB     C      touch envelope\n"),
            std::string::npos);
  EXPECT_EQ(run("override read"), "automation override: read (1)\n");
  run("play");
  // Half way between the points at 0 s and 8 s the envelope reads 0.75, which is -2.5 dB. The
  // timers then run one host cycle at that time before the console is asked.
  host.clock().advance(4.0);
  host.run_timers();
  EXPECT_EQ(run("automation 2"),
            "Lead Vocal: mode touch (2), overridden: read (1)\n"
            "  volume -2.5 dB (from the envelope); envelope 2 points: 0.00 s -6.0 dB, 8.00 s 0.0 dB\n"
            "  pan    C; envelope none\n"
            "  groups Band (volume)\n");
  EXPECT_EQ(run("override none"), "automation override: none\n");
  EXPECT_EQ(run("automation 2 fast"), "error: usage: automation TRACK [trim|read|touch|write|latch|preview|0-5]\n");
  EXPECT_EQ(run("groups"), "Band\n  volume  Kick, Lead Vocal\n  mute    Kick\n");
}

// Peak and signal compete for the same meter: burst gives the Kick a moving signal, and setting a
// peak afterwards replaces it with a fixed one.
TEST_F(HostConsoleTest, MetersArmingAndSelection) {
  EXPECT_EQ(run("peak Kick 0.5 0.25"), "Kick meter pinned\n");
  EXPECT_EQ(track(0).peak, (std::array<double, 2>{0.5, 0.25}));
  EXPECT_EQ(run("signal 1 burst 0.8"), "Kick plays burst\n");
  EXPECT_EQ(track(0).signal.kind, MeterSignal::Kind::burst);
  EXPECT_EQ(track(0).signal.level, 0.8);
  EXPECT_EQ(run("set 1 peak 0.3"), "  1    Kick                  0.0 dB     C\n");
  EXPECT_EQ(track(0).signal.kind, MeterSignal::Kind::fixed) << "a set peak pins the meter";

  EXPECT_EQ(run("arm \"Lead Vocal\" on"), "  2    Lead Vocal            0.0 dB     C      armed\n");
  EXPECT_EQ(track(1).record_arm, 1.0);
  EXPECT_EQ(run("select 2 master"), "2 selected\n");
  EXPECT_EQ(track(0).selected, 0.0);
  EXPECT_EQ(track(1).selected, 1.0);
  EXPECT_EQ(host.project().master().selected, 1.0);
  EXPECT_EQ(run("select"), "0 selected\n");
  EXPECT_EQ(track(1).selected, 0.0);

  // Covers an unknown track, values that are not numbers, an unknown signal kind, arming the
  // master, and a reduction on the Kick, which has no FX to pin it to.
  for (const char* bad : {"peak 9 0.5", "peak Kick loud", "signal Kick noise", "arm master on",
                          "select Nobody", "reduction 1 1 3", "reduction 2 1 lots"}) {
    EXPECT_EQ(run(bad).rfind("error: ", 0), 0u) << bad;
  }
}

// The reduction is typed as a positive amount and read back through GainReduction_dB as a negative
// one: 4.5 becomes -4.500.
TEST_F(HostConsoleTest, FxListingAndPinnedReduction) {
  EXPECT_EQ(run("reduction 2 1 4.5"), "reduction pinned\n");
  const std::string listing = run("fx 2");
  EXPECT_NE(listing.find("1 VST: ReaComp (Cockos)\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Threshold         -18.0\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Bypass            Off\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("GainReduction_dB  -4.500\n"), std::string::npos) << listing;
  EXPECT_EQ(run("reduction 2 1 auto"), "reduction follows the input\n");
  EXPECT_EQ(run("fx 1"), "Kick: no FX\n");
}

// Setting one key prints the whole device, so BSIZE appears beside the new SRATE. A key without a
// value is a usage error, not a query.
TEST_F(HostConsoleTest, AudioDeviceValues) {
  EXPECT_EQ(run("device SRATE 44100"), "BSIZE 512\nSRATE 44100\n");
  EXPECT_EQ(host.audio_device().at("SRATE"), "44100");
  EXPECT_EQ(run("device none"), "no audio device open\n");
  EXPECT_EQ(run("device SRATE"), "error: usage: device [KEY VALUE | none]\n");
}

// A project to change the structure of: 1 Kick (sends to Lead Vocal, then Bass), 2 Bass,
// 3 Lead Vocal with the chain EQ, Bus [Comp, Sub [Gate]], Trim. Each FX is named by its
// identity, so a moved FX is recognised and a new one shows as "+" and its plug-in's name.
class StructureSession {
 public:
  StructureSession() {
    Project& project = host.project();
    Track& kick = project.add_track("Kick");
    Track& bass = project.add_track("Bass");
    Track& vocal = project.add_track("Lead Vocal");
    kick.sends = {Send{&vocal}, Send{&bass}};
    auto sub = std::make_unique<FxContainer>("Sub");
    // Labels go by the identity of the slot that add returns, so this one still fits after Sub has
    // moved into Bus and Bus into the track's chain.
    label(sub->add(std::make_unique<ReaGate>()), "Gate");
    auto bus = std::make_unique<FxContainer>("Bus");
    label(bus->add(std::make_unique<ReaComp>()), "Comp");
    label(bus->add(std::move(sub)), "Sub");
    add(vocal, std::make_unique<ReaEq>(), "EQ");
    add(vocal, std::move(bus), "Bus");
    add(vocal, make_reverse_trim(), "Trim");
    // Calls that registration itself causes are cleared, so a test sees only what its own command
    // announces.
    host.register_item("csurf_inst", surface.instance());
    surface.clear();
  }
  // The surface is declared after the host and so destroyed before it. Unregistering here keeps
  // the host from holding a pointer to a destroyed surface.
  ~StructureSession() { host.register_item("-csurf_inst", surface.instance()); }

  std::string run(const std::string& line) {
    out.str("");
    err.str("");
    console.execute(line);
    return err.str().empty() ? out.str() : "error: " + err.str();
  }

  // The tracks in order, each with its sends' destinations: "Kick>Lead Vocal,Bass | Bass".
  std::string tracks() {
    std::string text;
    Project& project = host.project();
    for (int i = 0; i < project.track_count(); ++i) {
      const Track& track = *project.track(i);
      text += (i == 0 ? "" : " | ") + track.display_name();
      for (std::size_t s = 0; s < track.sends.size(); ++s) {
        text += (s == 0 ? ">" : ",") + track.sends[s].destination->display_name();
      }
    }
    return text;
  }
  // Lead Vocal's chain: "EQ Bus[Comp Sub[Gate]] Trim" ("-" when the track is gone).
  std::string vocal_chain() {
    const Track* vocal = host.project().find_track("Lead Vocal");
    return vocal != nullptr ? chain(vocal->fx) : "-";
  }

  SimulatedHost host;
  FakeSurface surface;
  std::ostringstream out;
  std::ostringstream err;
  HostConsole console{host, out, err};

 private:
  void label(const FxSlot& slot, const char* name) { labels_.emplace_back(slot.guid, name); }
  void add(Track& track, std::unique_ptr<FxPlugin> plugin, const char* name) {
    track.fx.emplace_back().plugin = std::move(plugin);
    label(track.fx.back(), name);
  }
  // Works depth first: a container's name is followed by its items in brackets, filled by
  // recursion. An empty container keeps its brackets, as in Sub[].
  std::string chain(const std::vector<FxSlot>& slots) const {
    std::string text;
    for (const FxSlot& slot : slots) {
      if (!text.empty()) text += " ";
      text += name_of(slot);
      if (const FxContainer* container = as_container(slot)) {
        text += "[" + chain(container->items()) + "]";
      }
    }
    return text;
  }
  // Compares all four parts of the identity. A slot created by the command has no label and falls
  // through to the plus sign, and so would an FX that was recreated instead of moved.
  std::string name_of(const FxSlot& slot) const {
    for (const auto& [guid, name] : labels_) {
      if (guid.data1 == slot.guid.data1 && guid.data2 == slot.guid.data2 &&
          guid.data3 == slot.guid.data3 &&
          std::equal(std::begin(guid.data4), std::end(guid.data4), std::begin(slot.guid.data4))) {
        return name;
      }
    }
    return "+" + slot.plugin->name();
  }
  std::vector<std::pair<Guid, std::string>> labels_;
};

constexpr const char* kTracks = "Kick>Lead Vocal,Bass | Bass | Lead Vocal";
constexpr const char* kChain = "EQ Bus[Comp Sub[Gate]] Trim";

// Both counts are exact, so a missing announcement fails just as a repeated one does.
struct StructureRow {
  const char* line;
  const char* tracks;       // afterwards
  const char* chain;        // Lead Vocal's, afterwards
  std::size_t track_lists;  // SetTrackListChange calls
  int fx_changes;           // Extended(CSURF_EXT_SETFXCHANGE) calls, each for Lead Vocal
};

// Target containers are numbered as the chain stands before the edit: fx into 3 1 2 puts the EQ
// into Bus, although Bus becomes item 1 once the EQ has left. A move names the final place, so
// track move 1 3 puts the Kick last. Fx out places the FX right behind the container it leaves:
// 2.2.1 takes the Gate out of Sub to stand after Sub inside Bus. An insert accepts one place past
// the end.
constexpr StructureRow kStructureRows[] = {
    {"track insert 2 Pad", "Kick>Lead Vocal,Bass | Pad | Bass | Lead Vocal", kChain, 1, 0},
    {"track insert 4", "Kick>Lead Vocal,Bass | Bass | Lead Vocal | Track 4", kChain, 1, 0},
    {"track delete Bass", "Kick>Lead Vocal | Lead Vocal", kChain, 1, 0},
    {"track delete 3", "Kick>Bass | Bass", "-", 1, 0},
    {"track move 1 3", "Bass | Lead Vocal | Kick>Lead Vocal,Bass", kChain, 1, 0},
    {"track move \"Lead Vocal\" 1", "Lead Vocal | Kick>Lead Vocal,Bass | Bass", kChain, 1, 0},
    {"track move 2 2", kTracks, kChain, 0, 0},
    // Routing edits reach no surface.
    {"send add Bass Kick", "Kick>Lead Vocal,Bass | Bass>Kick | Lead Vocal", kChain, 0, 0},
    {"send add 1 3", "Kick>Lead Vocal,Bass,Lead Vocal | Bass | Lead Vocal", kChain, 0, 0},
    {"send remove Kick 1", "Kick>Bass | Bass | Lead Vocal", kChain, 0, 0},
    {"fx insert 3 1 ReaGate", kTracks, "+VST: ReaGate (Cockos) EQ Bus[Comp Sub[Gate]] Trim", 0, 1},
    {"fx insert 3 4 ReaGate", kTracks, "EQ Bus[Comp Sub[Gate]] Trim +VST: ReaGate (Cockos)", 0, 1},
    {"fx insert 3 2.3 ReaEQ", kTracks, "EQ Bus[Comp Sub[Gate] +VST: ReaEQ (Cockos)] Trim", 0, 1},
    {"fx insert 3 2.2.1 ReaComp", kTracks, "EQ Bus[Comp Sub[+VST: ReaComp (Cockos) Gate]] Trim", 0,
     1},
    {"fx delete 3 2", kTracks, "EQ Trim", 0, 1},
    {"fx delete 3 2.2.1", kTracks, "EQ Bus[Comp Sub[]] Trim", 0, 1},
    {"fx move 3 3 1", kTracks, "Trim EQ Bus[Comp Sub[Gate]]", 0, 1},
    {"fx move 3 1 3", kTracks, "Bus[Comp Sub[Gate]] Trim EQ", 0, 1},
    {"fx move 3 2.2 1", kTracks, "EQ Bus[Sub[Gate] Comp] Trim", 0, 1},
    {"fx move 3 2 2", kTracks, kChain, 0, 0},
    {"fx into 3 1 2", kTracks, "Bus[Comp Sub[Gate] EQ] Trim", 0, 1},
    {"fx into 3 3 2.2", kTracks, "EQ Bus[Comp Sub[Gate Trim]]", 0, 1},
    {"fx into 3 2.2.1 2", kTracks, "EQ Bus[Comp Sub[] Gate] Trim", 0, 1},
    {"fx out 3 2.1", kTracks, "EQ Bus[Sub[Gate]] Comp Trim", 0, 1},
    {"fx out 3 2.2.1", kTracks, "EQ Bus[Comp Sub[] Gate] Trim", 0, 1},
};

// A fresh session per row keeps the rows independent of their order. Track edits are counted at
// the surface and by the host, and both must match.
TEST(HostConsoleStructureTest, EditsChangeTheProjectAndAreAnnouncedAsTheHostDoes) {
  for (const StructureRow& row : kStructureRows) {
    StructureSession session;
    const std::string printed = session.run(row.line);
    EXPECT_EQ(printed.rfind("error", 0), std::string::npos) << row.line << ": " << printed;
    EXPECT_EQ(session.tracks(), row.tracks) << row.line;
    EXPECT_EQ(session.vocal_chain(), row.chain) << row.line;
    EXPECT_EQ(session.surface.count(FakeSurface::kSetTrackListChangeSlot), row.track_lists)
        << row.line;
    EXPECT_EQ(session.host.surfaces().notifications().track_list, row.track_lists) << row.line;
    const auto& extended = session.surface.extended_calls();
    ASSERT_EQ(extended.size(), static_cast<std::size_t>(row.fx_changes)) << row.line;
    for (const FakeSurface::ExtendedCall& call : extended) {
      EXPECT_EQ(call.call, kSurfaceExtSetFxChange) << row.line;
      // find_track gives null once Lead Vocal is deleted, but that row expects no FX calls, so
      // this line is not reached for it.
      EXPECT_EQ(call.parm1, session.host.project().find_track("Lead Vocal")->handle()) << row.line;
    }
  }
}

// With three FX an insert may use places 1 to 4 but a move 1 to 3, so fx insert 3 5 and fx move 3
// 1 4 both fail. A container can't go into itself (2 into 2) or into something it holds (2 into
// 2.2), and an FX at the top level has no container to leave.
TEST(HostConsoleStructureTest, RefusedEditsChangeNothing) {
  constexpr const char* kRefused[] = {
      "track insert 0 Pad", "track insert 5", "track insert x", "track delete master",
      "track delete Nobody", "track move 1 4", "track move 1 0", "track move master 1",
      "track move 1", "track", "track rename 1 Pad",
      "send add master 1", "send add 1 master", "send add 1 1", "send add 1 Nobody",
      "send remove 2 1", "send remove 1 3", "send remove 1 0", "send remove 1 x", "send add 1",
      "fx insert 3 5 ReaEQ", "fx insert 3 1 ReaVerbate", "fx insert 3 1.1 ReaEQ",
      "fx insert 3 2.4 ReaEQ", "fx insert Nobody 1 ReaEQ", "fx insert 3 1",
      "fx delete 3 4", "fx delete 3 0", "fx delete 3 2.3", "fx delete 3 2..1", "fx delete 3 2.",
      "fx delete 3 .1", "fx delete 3 -1", "fx delete 3 1.1",
      "fx move 3 1 4", "fx move 3 1 0", "fx move 3 2.1 3", "fx move 3 9 1",
      "fx into 3 2 2", "fx into 3 2 2.2", "fx into 3 1 3", "fx into 3 1 9", "fx into 3 1 2.1",
      "fx out 3 2", "fx out 3 2.5", "fx out 3 4.1", "fx shuffle 3 1",
  };
  for (const char* line : kRefused) {
    StructureSession session;
    const std::string printed = session.run(line);
    EXPECT_EQ(printed.rfind("error: ", 0), 0u) << line << ": " << printed;
    EXPECT_EQ(session.tracks(), kTracks) << line;
    EXPECT_EQ(session.vocal_chain(), kChain) << line;
    EXPECT_TRUE(session.surface.calls().empty()) << line << ": no surface hears of it";
  }
}

// The steps share one session, so their numbers depend on the steps before: Room Mic at 1 pushes
// the Kick to 2 and Lead Vocal to 4, and deleting it brings them back to 1 and 3.
TEST(HostConsoleStructureTest, ConfirmsWithTheNewOrder) {
  StructureSession session;
  EXPECT_EQ(session.run("track insert 1 \"Room Mic\""),
            "tracks: 1 Room Mic, 2 Kick, 3 Bass, 4 Lead Vocal\n");
  EXPECT_EQ(session.run("send remove 2 2"), "Kick sends: 1 Lead Vocal\n");
  EXPECT_EQ(session.run("fx out 4 2.2.1"),
            "Lead Vocal FX: 1 VST: ReaEQ (Cockos), 2 Bus [1 VST: ReaComp (Cockos), 2 Sub [], "
            "3 VST: ReaGate (Cockos)], 3 JS: Reverse Trim\n");
  EXPECT_EQ(session.run("track delete 1"), "tracks: 1 Kick, 2 Bass, 3 Lead Vocal\n");
  EXPECT_EQ(session.run("send remove 1 1"), "Kick sends: none\n");
  EXPECT_EQ(session.run("fx delete Bass 1"), "error: Bass has no FX 1\n");
}

}  // namespace
}  // namespace tallywick::sim
