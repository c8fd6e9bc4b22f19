// The running host's typed commands against the model they change.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "sim/dynamics_plugins.h"
#include "sim/host_console.h"

namespace tallywick::sim {
namespace {

class HostConsoleTest : public testing::Test {
 protected:
  HostConsoleTest() {
    host.clock().set(50.0);
    host.project().markers = {0.0, 8.0};
    host.project().add_track("Kick");
    Track& vocal = host.project().add_track("Lead Vocal");
    vocal.fx.push_back(FxSlot{std::make_unique<ReaComp>(), true, false, 1.0});
  }

  // Runs one line; the output, or "error: " and the complaint.
  std::string run(const std::string& line) {
    out.str("");
    err.str("");
    console.execute(line);
    return err.str().empty() ? out.str() : "error: " + err.str();
  }
  Track& track(int index) { return *host.project().track(index); }

  SimulatedHost host;
  std::ostringstream out;
  std::ostringstream err;
  HostConsole console{host, out, err};
};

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
  host.project().groups.push_back(TrackGroup{"Band", {&kick, &vocal}, {}, {&kick}, {}});
  vocal.volume_automation.envelope.add(0.0, 0.5);
  vocal.volume_automation.envelope.add(8.0, 1.0);
  EXPECT_EQ(run("history"), "no undo points\n");
  kick.project->undo.record_change("k", "Kick volume", [] {});
  kick.project->undo.add_point("Track volume");
  kick.project->undo.record_change("m", "Kick mute", [] {});
  EXPECT_EQ(run("history"),
            "  1   Track volume: Kick volume\n"
            "  not in a point yet (undone with the newest point): Kick mute\n");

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

  for (const char* bad : {"peak 9 0.5", "peak Kick loud", "signal Kick noise", "arm master on",
                          "select Nobody", "reduction 1 1 3", "reduction 2 1 lots"}) {
    EXPECT_EQ(run(bad).rfind("error: ", 0), 0u) << bad;
  }
}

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

TEST_F(HostConsoleTest, AudioDeviceValues) {
  EXPECT_EQ(run("device SRATE 44100"), "BSIZE 512\nSRATE 44100\n");
  EXPECT_EQ(host.audio_device().at("SRATE"), "44100");
  EXPECT_EQ(run("device none"), "no audio device open\n");
  EXPECT_EQ(run("device SRATE"), "error: usage: device [KEY VALUE | none]\n");
}

}  // namespace
}  // namespace tallywick::sim
