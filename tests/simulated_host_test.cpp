/*
 * Checks the simulated host from the outside. Most tests set up a project through its model
 * classes, then read or change it through REAPER functions looked up by name with
 * SimulatedHost::get_func. The lookup is static and the functions answer for the host that is
 * current, so a host has to exist before a call means anything. Later tests cover what surrounds
 * that table: registered callbacks, messages, call counts, extension state, hosts that follow or
 * nest in one another, and the project loader, from small JSON texts to the demo session.
 */
#include "sim/simulated_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "host/reaper_api.h"
#include "sim/dynamics_plugins.h"
#include "sim/project_file.h"
#include "sim/reaeq_plugin.h"
#include "support/sim_edit_api.h"
#include "support/temp_directory.h"

namespace tallywick::sim {
namespace {

// Folds result and text into one string. A refused call gives <false>, and one that returned true
// without writing would show as unchanged, so neither passes for an empty name.
std::string track_name(const ReaperApi& api, MediaTrack* track) {
  char buffer[64] = "unchanged";
  return api.GetTrackName(track, buffer, sizeof buffer) ? buffer : "<false>";
}

std::string send_name(const ReaperApi& api, MediaTrack* track, int ui_index) {
  char buffer[64] = "";
  return api.GetTrackSendName(track, ui_index, buffer, sizeof buffer) ? buffer : "<false>";
}

class SimulatedHostTest : public testing::Test {
 protected:
  // The pointers are fetched once, here. A test that later removes or restores a function has to
  // call resolve again to see the change.
  SimulatedHostTest() { api.resolve(&SimulatedHost::get_func); }

  SimulatedHost host;
  ReaperApi api;
};

TEST_F(SimulatedHostTest, OffersTheWholeTableAndNothingElse) {
  EXPECT_TRUE(api.valid());
  EXPECT_NE(api.GetTrackUIVolPan, nullptr);
  EXPECT_NE(api.TrackFX_GetNamedConfigParm, nullptr);
  for (const char* name : {"MB", "ShowMessageBox", "ShowConsoleMsg"}) {
    EXPECT_NE(SimulatedHost::get_func(name), nullptr) << name;
  }
  EXPECT_EQ(SimulatedHost::get_func("GetTrackStateChunk"), nullptr);
  EXPECT_EQ(SimulatedHost::get_func(""), nullptr);
  EXPECT_EQ(SimulatedHost::get_func(nullptr), nullptr);
}

// A missing function makes resolve return false and sets its pointer to null, even though an
// earlier resolve had filled it. Functions still on offer are filled in all the same.
TEST_F(SimulatedHostTest, EditFunctionsAreOfferedAndCanBeTakenAway) {
  SimEditApi edit;
  EXPECT_TRUE(edit.resolve());
  host.remove_function("SetTrackUIVolume");
  host.remove_function("Undo_OnStateChangeEx2");
  EXPECT_FALSE(edit.resolve());
  EXPECT_EQ(edit.SetTrackUIVolume, nullptr);
  EXPECT_EQ(edit.Undo_OnStateChangeEx2, nullptr);
  EXPECT_NE(edit.CSurf_OnVolumeChangeEx, nullptr);
  host.restore_function("SetTrackUIVolume");
  host.restore_function("Undo_OnStateChangeEx2");
  EXPECT_TRUE(edit.resolve());
}

// Two functions are removed but one is reported, because missing_required leaves out optional
// ones. Restoring GetTrackColor alone is therefore enough to make the table valid again.
TEST_F(SimulatedHostTest, RemovedFunctionIsMissingUntilRestored) {
  host.remove_function("GetTrackColor");
  host.remove_function("GetPlayStateEx");
  api.resolve(&SimulatedHost::get_func);
  EXPECT_EQ(api.GetTrackColor, nullptr);
  EXPECT_FALSE(api.valid());
  EXPECT_EQ(api.missing_required(), std::vector<std::string>{"GetTrackColor"});
  host.restore_function("GetTrackColor");
  api.resolve(&SimulatedHost::get_func);
  EXPECT_TRUE(api.valid()) << "GetPlayStateEx is optional";
  EXPECT_EQ(api.GetPlayStateEx, nullptr);
}

// An unnamed track is called by its current position, counted from 1. After the insertion at the
// front, the track that was third sits at index 3 and reads Track 4.
TEST_F(SimulatedHostTest, NamesDefaultToTrackNumberAndMaster) {
  Project& project = host.project();
  project.add_track();
  project.add_track("Bass");
  project.add_track();
  EXPECT_EQ(track_name(api, api.GetTrack(nullptr, 0)), "Track 1");
  EXPECT_EQ(track_name(api, api.GetTrack(nullptr, 1)), "Bass");
  EXPECT_EQ(track_name(api, api.GetTrack(nullptr, 2)), "Track 3");
  EXPECT_EQ(track_name(api, api.GetMasterTrack(nullptr)), "MASTER");

  project.insert_track(0, "");
  EXPECT_EQ(track_name(api, api.GetTrack(nullptr, 3)), "Track 4") << "numbers follow position";

  // Four bytes hold three letters and the terminator, so Track 2 is cut to Tra and the call still
  // succeeds. A null buffer is refused even with a size of 16.
  char small[4] = "xyz";
  EXPECT_TRUE(api.GetTrackName(api.GetTrack(nullptr, 1), small, sizeof small));
  EXPECT_STREQ(small, "Tra");
  EXPECT_FALSE(api.GetTrackName(api.GetTrack(nullptr, 1), nullptr, 16));
}

// The value is the flag 0x1000000 plus red, green and blue from the high byte down, so 0x12, 0x34,
// 0x56 give 0x1123456. The flag is what tells custom black from no colour.
TEST_F(SimulatedHostTest, ColoursCarryTheCustomFlagAndNativeRgb) {
  Project& project = host.project();
  project.add_track().set_custom_color(0x12, 0x34, 0x56);
  project.add_track().set_custom_color(0, 0, 0);
  project.add_track();
  EXPECT_EQ(api.GetTrackColor(api.GetTrack(nullptr, 0)), 0x1123456);
  EXPECT_EQ(api.GetTrackColor(api.GetTrack(nullptr, 1)), 0x1000000) << "black, but custom";
  EXPECT_EQ(api.GetTrackColor(api.GetTrack(nullptr, 2)), 0) << "no custom colour";

  int r = -1, g = -1, b = -1;
  api.ColorFromNative(0x1123456 & 0xFFFFFF, &r, &g, &b);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(g, 0x34);
  EXPECT_EQ(b, 0x56);
  api.ColorFromNative(0x123456, nullptr, nullptr, nullptr);  // tolerated
}

struct InfoRow {
  const char* key;
  double written;
  double read;
};

class TrackInfo : public SimulatedHostTest, public testing::WithParamInterface<InfoRow> {};

TEST_P(TrackInfo, StoresWhatTheHostStores) {
  MediaTrack* track = host.project().add_track().handle();
  EXPECT_TRUE(api.SetMediaTrackInfo_Value(track, GetParam().key, GetParam().written));
  EXPECT_EQ(api.GetMediaTrackInfo_Value(track, GetParam().key), GetParam().read);
}

// Shows how a double is fitted to what a key holds. B_MUTE turns 2.0 into 1.0, while I_SOLO keeps
// it. I_SELECTED drops the fraction of 1.9, stops at INT_MAX for 1e300 and takes NaN as 0; a plain
// cast to int would be undefined behaviour for those last two.
INSTANTIATE_TEST_SUITE_P(
    Keys, TrackInfo,
    testing::Values(InfoRow{"D_VOL", 0.25, 0.25}, InfoRow{"D_PAN", -0.5, -0.5},
                    InfoRow{"B_MUTE", 2.0, 1.0}, InfoRow{"B_MUTE", 0.0, 0.0},
                    InfoRow{"I_SOLO", 2.0, 2.0}, InfoRow{"I_SELECTED", 1.9, 1.0},
                    InfoRow{"I_SELECTED", 1e300, INT_MAX},
                    InfoRow{"I_SELECTED", std::numeric_limits<double>::quiet_NaN(), 0.0},
                    InfoRow{"B_SHOWINMIXER", 0.0, 0.0}, InfoRow{"I_AUTOMODE", 4.0, 4.0},
                    InfoRow{"B_PHASE", 1.0, 1.0}, InfoRow{"I_RECARM", 1.0, 1.0},
                    InfoRow{"B_MAINSEND", 0.0, 0.0}, InfoRow{"I_FXEN", 0.0, 0.0},
                    InfoRow{"I_CUSTOMCOLOR", 0x1FF0000, 0x1FF0000}));

TEST_F(SimulatedHostTest, TrackDefaultsAndReadOnlyKeys) {
  MediaTrack* track = host.project().add_track().handle();
  EXPECT_EQ(api.GetMediaTrackInfo_Value(track, "D_VOL"), 1.0);
  EXPECT_EQ(api.GetMediaTrackInfo_Value(track, "B_SHOWINMIXER"), 1.0);
  EXPECT_EQ(api.GetMediaTrackInfo_Value(track, "B_MAINSEND"), 1.0);
  EXPECT_EQ(api.GetMediaTrackInfo_Value(track, "I_FXEN"), 1.0);
  EXPECT_EQ(api.GetMediaTrackInfo_Value(track, "IP_TRACKNUMBER"), 1.0);
  EXPECT_EQ(api.GetMediaTrackInfo_Value(api.GetMasterTrack(nullptr), "IP_TRACKNUMBER"), -1.0);
  EXPECT_FALSE(api.SetMediaTrackInfo_Value(track, "IP_TRACKNUMBER", 5.0));
  EXPECT_FALSE(api.SetMediaTrackInfo_Value(track, "NO_SUCH_KEY", 1.0));
  EXPECT_EQ(api.GetMediaTrackInfo_Value(track, "NO_SUCH_KEY"), 0.0);

  // A test can still inject values the host API would never store.
  host.project().track(0)->selected = std::numeric_limits<double>::quiet_NaN();
  // Values are fitted when they are set through the API, not when they are read, so a NaN written
  // straight into the model comes out as it is.
  EXPECT_TRUE(std::isnan(api.GetMediaTrackInfo_Value(track, "I_SELECTED")));

  double volume = 0.0, pan = 1.0;
  host.project().track(0)->volume = 0.5;
  ASSERT_TRUE(api.GetTrackUIVolPan(track, &volume, &pan));
  EXPECT_EQ(volume, 0.5);
  EXPECT_EQ(pan, 0.0);
}

class Sends : public SimulatedHostTest {
 protected:
  // The Vocal's UI indices are 0 for the output, 1 for Reverb and 2 for the unnamed track, which
  // reads Track 3. The volumes and pans all differ, so a mixed-up index shows.
  Sends() {
    Project& project = host.project();
    source = &project.add_track("Vocal");
    reverb = &project.add_track("Reverb");
    delay = &project.add_track();
    source->hardware_outputs.push_back(HardwareOutput{"Out 3 / Out 4", 0.5, 0.25, false});
    source->sends.push_back(Send{reverb, 0.3, -0.2, false, 0});
    source->sends.push_back(Send{delay, 0.1, 0.4, true, 0});
  }
  Track* source;
  Track* reverb;
  Track* delay;
};

TEST_F(Sends, UiIndexCountsHardwareOutputsFirst) {
  MediaTrack* track = source->handle();
  // The category is 0 for sends, 1 for hardware outputs and -1 for receives.
  EXPECT_EQ(api.GetTrackNumSends(track, 0), 2);
  EXPECT_EQ(api.GetTrackNumSends(track, 1), 1);
  EXPECT_EQ(api.GetTrackNumSends(reverb->handle(), -1), 1);

  EXPECT_EQ(send_name(api, track, 0), "Out 3 / Out 4");
  EXPECT_EQ(send_name(api, track, 1), "Reverb");
  EXPECT_EQ(send_name(api, track, 2), "Track 3");
  EXPECT_EQ(send_name(api, track, 3), "<false>");
  EXPECT_EQ(send_name(api, track, -1), "<false>");

  double volume = 0.0, pan = 0.0;
  bool mute = false;
  ASSERT_TRUE(api.GetTrackSendUIVolPan(track, 2, &volume, &pan));
  EXPECT_EQ(volume, 0.1);
  EXPECT_EQ(pan, 0.4);
  ASSERT_TRUE(api.GetTrackSendUIMute(track, 2, &mute));
  EXPECT_TRUE(mute);
  ASSERT_TRUE(api.GetTrackSendUIVolPan(track, 0, &volume, &pan));
  EXPECT_EQ(volume, 0.5) << "UI index 0 is the hardware output";

  // UI index 1 less the one hardware output is sends[0]. Index 2 is sends[1], whose mute starts
  // true and is toggled to false. The output's volume is checked as well, to show that the edit
  // did not land there.
  EXPECT_TRUE(api.SetTrackSendUIVol(track, 1, 0.7, 0));
  EXPECT_TRUE(api.SetTrackSendUIPan(track, 1, 0.9, 0));
  EXPECT_TRUE(api.ToggleTrackSendUIMute(track, 2));
  EXPECT_EQ(source->sends[0].volume, 0.7);
  EXPECT_EQ(source->sends[0].pan, 0.9);
  EXPECT_FALSE(source->sends[1].mute);
  EXPECT_EQ(source->hardware_outputs[0].volume, 0.5);
  EXPECT_FALSE(api.ToggleTrackSendUIMute(track, 3));
}

// Here the index counts within the category, so send 1 is the delay, whose UI index is 2. With a
// null last argument the call reads, and the type behind the returned pointer follows the key:
// double for D_VOL, bool for B_MUTE. A non-null argument carries the new value.
TEST_F(Sends, SendInfoCountsSendsOnlyPerCategory) {
  MediaTrack* track = source->handle();
  EXPECT_EQ(api.GetSetTrackSendInfo(track, 0, 1, "P_DESTTRACK", nullptr), delay->handle());
  EXPECT_EQ(api.GetSetTrackSendInfo(track, 0, 2, "P_DESTTRACK", nullptr), nullptr);
  EXPECT_EQ(api.GetSetTrackSendInfo(reverb->handle(), -1, 0, "P_SRCTRACK", nullptr),
            source->handle());
  auto* volume = static_cast<double*>(api.GetSetTrackSendInfo(track, 0, 0, "D_VOL", nullptr));
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(*volume, 0.3);
  double louder = 0.6;
  api.GetSetTrackSendInfo(track, 0, 0, "D_VOL", &louder);
  EXPECT_EQ(source->sends[0].volume, 0.6);
  auto* hw_mute = static_cast<bool*>(api.GetSetTrackSendInfo(track, 1, 0, "B_MUTE", nullptr));
  ASSERT_NE(hw_mute, nullptr);
  EXPECT_FALSE(*hw_mute);
}

TEST_F(Sends, RemovingATrackDropsSendsToItAndStaleHandlesAnswerNothing) {
  MediaTrack* stale = delay->handle();
  ASSERT_TRUE(host.project().remove_track(2));
  EXPECT_EQ(api.GetTrackNumSends(source->handle(), 0), 1);
  // A handle whose track has been removed gets a refusal or zero, so an extension that kept one
  // too long reads no stale values.
  EXPECT_EQ(track_name(api, stale), "<false>");
  EXPECT_EQ(api.GetMediaTrackInfo_Value(stale, "D_VOL"), 0.0);
  EXPECT_FALSE(api.SetMediaTrackInfo_Value(stale, "D_VOL", 1.0));
  EXPECT_EQ(api.GetTrackNumSends(stale, 0), 0);
  EXPECT_EQ(api.TrackFX_GetCount(stale), 0);
}

TEST_F(SimulatedHostTest, NullAndOutOfRangeAnswerFalseOrZero) {
  host.project().add_track();
  EXPECT_EQ(api.GetTrack(nullptr, 1), nullptr);
  EXPECT_EQ(api.GetTrack(nullptr, -1), nullptr);
  // The host's address is a real pointer but no open project. A handle has to be matched against
  // the known ones before use, since reading through this one would be undefined behaviour. The
  // int at the end does the same for tracks.
  EXPECT_EQ(api.GetTrack(reinterpret_cast<ReaProject*>(&host), 0), nullptr) << "unknown project";
  EXPECT_EQ(api.CountTracks(reinterpret_cast<ReaProject*>(&host)), 0);
  EXPECT_FALSE(api.GetTrackUIVolPan(nullptr, nullptr, nullptr));
  EXPECT_EQ(api.GetTrackColor(nullptr), 0);
  EXPECT_EQ(api.Track_GetPeakInfo(nullptr, 0), 0.0);
  EXPECT_FALSE(api.GetTrackSendUIMute(nullptr, 0, nullptr));
  EXPECT_EQ(api.GetSetTrackSendInfo(nullptr, 0, 0, "P_DESTTRACK", nullptr), nullptr);
  int garbage = 0;
  EXPECT_EQ(api.GetTrackColor(reinterpret_cast<MediaTrack*>(&garbage)), 0);
}

// A null project means the current tab, so CountTracks gives 2 after the switch, while an explicit
// handle reaches a tab in the background. Closing the current tab falls back to the remaining one,
// and closing the last leaves one project without tracks.
TEST_F(SimulatedHostTest, ProjectsSwitchAndCloseLikeTabs) {
  Project& first = host.project();
  first.file_name = "/songs/one.rpp";
  first.add_track();
  auto second = std::make_unique<Project>();
  second->file_name = "/songs/two.rpp";
  second->add_track();
  second->add_track();
  ASSERT_EQ(host.add_project(std::move(second)), 1);
  EXPECT_EQ(api.EnumProjects(-1, nullptr, 0), first.handle()) << "adding does not switch";

  ASSERT_TRUE(host.switch_project(1));
  char file[64] = "";
  ReaProject* current = api.EnumProjects(-1, file, sizeof file);
  EXPECT_EQ(current, host.project(1)->handle());
  EXPECT_STREQ(file, "/songs/two.rpp");
  EXPECT_EQ(api.CountTracks(nullptr), 2);
  EXPECT_EQ(api.CountTracks(first.handle()), 1) << "other tabs stay readable";
  EXPECT_EQ(api.EnumProjects(0, nullptr, 0), first.handle());
  EXPECT_EQ(api.EnumProjects(2, nullptr, 0), nullptr);
  EXPECT_FALSE(host.switch_project(2));

  ASSERT_TRUE(host.close_project(1));
  EXPECT_EQ(api.EnumProjects(-1, nullptr, 0), host.project(0)->handle());
  ASSERT_TRUE(host.close_project(0));
  EXPECT_EQ(host.project_count(), 1) << "the host always has a project";
  EXPECT_EQ(api.CountTracks(nullptr), 0);
}

TEST_F(SimulatedHostTest, PlayStateProjectInfoAndAudioDevice) {
  // The state is a set of bits, playing 1 and recording 4, which together give 5.
  host.project().play_state = kPlayStatePlaying | kPlayStateRecording;
  EXPECT_EQ(api.GetPlayStateEx(nullptr), 5);
  // The last argument chooses between setting and reading. In the second call it is false, so the
  // 0.0 is ignored and the stored rate comes back. The device's SRATE is separate and still reads
  // 48000.
  EXPECT_EQ(api.GetSetProjectInfo(nullptr, "PROJECT_SRATE", 44100.0, true), 44100.0);
  EXPECT_EQ(api.GetSetProjectInfo(nullptr, "PROJECT_SRATE", 0.0, false), 44100.0);
  EXPECT_EQ(api.GetSetProjectInfo(nullptr, "UNKNOWN", 0.0, false), 0.0);
  char rate[16] = "";
  ASSERT_TRUE(api.GetAudioDeviceInfo("SRATE", rate, sizeof rate));
  EXPECT_STREQ(rate, "48000");
  host.audio_device().clear();
  EXPECT_FALSE(api.GetAudioDeviceInfo("SRATE", rate, sizeof rate)) << "no device open";
}

TEST_F(SimulatedHostTest, FxChainAnswersForEmptyAndGenericPlugins) {
  Track& track = host.project().add_track();
  MediaTrack* handle = track.handle();
  char text[64] = "";
  EXPECT_EQ(api.TrackFX_GetCount(handle), 0);
  EXPECT_FALSE(api.TrackFX_GetFXName(handle, 0, text, sizeof text));
  EXPECT_EQ(api.TrackFX_GetNumParams(handle, 0), 0);
  // The last argument -1 asks for a new instance. With 0, as further down, the call just looks for
  // an FX already in the chain and returns its index; volume finds JS: Volume despite the case.
  EXPECT_EQ(api.TrackFX_AddByName(handle, "ReaVerbate", false, -1), -1) << "not installed";

  // The numbers are the normalised value, the minimum and the maximum. Gain at 0.5 is -24 + 0.5 *
  // 48, so it prints 0.00 dB, and 1.0 prints 24.00 dB. The last field marks Invert as a toggle.
  track.fx.push_back(FxSlot{
      std::make_unique<GenericFx>(
          "JS: Volume", std::vector<GenericFx::Param>{{"Gain", 0.5, -24.0, 24.0, "dB", false},
                                                      {"Invert", 0.0, 0.0, 1.0, "", true}}),
      true, false});
  EXPECT_EQ(api.TrackFX_AddByName(handle, "volume", false, 0), 0) << "query finds by part";
  ASSERT_TRUE(api.TrackFX_GetNamedConfigParm(handle, 0, "fx_name", text, sizeof text));
  EXPECT_STREQ(text, "JS: Volume");
  EXPECT_EQ(api.TrackFX_GetNumParams(handle, 0), 2 + 2) << "the host's Bypass and Wet";
  ASSERT_TRUE(api.TrackFX_GetFormattedParamValue(handle, 0, 0, text, sizeof text));
  EXPECT_STREQ(text, "0.00 dB");
  ASSERT_TRUE(api.TrackFX_FormatParamValueNormalized(handle, 0, 0, 1.0, text, sizeof text));
  EXPECT_STREQ(text, "24.00 dB");
  EXPECT_TRUE(api.TrackFX_SetParamNormalized(handle, 0, 0, 7.0));
  EXPECT_EQ(api.TrackFX_GetParamNormalized(handle, 0, 0), 1.0) << "clamped";
  bool toggle = false;
  EXPECT_TRUE(api.TrackFX_GetParameterStepSizes(handle, 0, 1, nullptr, nullptr, nullptr, &toggle));
  EXPECT_TRUE(toggle);
  // The plug-in's own parameters are 0 and 1 and the host's two follow as 2 and 3, so 4 is the
  // first index out of range.
  EXPECT_FALSE(api.TrackFX_GetParamName(handle, 0, 4, text, sizeof text));
  EXPECT_FALSE(api.TrackFX_GetEQParam(handle, 0, 0, nullptr, nullptr, nullptr, nullptr));
  api.TrackFX_SetEnabled(handle, 0, false);
  EXPECT_FALSE(api.TrackFX_GetEnabled(handle, 0));
}

// Callbacks registered by the "extension" in the tests below.
int hook_calls = 0;
// Counts each call, claimed or not, and claims command 55000 by returning true. The count is
// global because a plain function pointer can't carry state, so the test sets it to 0 first.
bool hook(int command, int) {
  ++hook_calls;
  return command == 55000;
}
int timer_calls = 0;
void timer() { ++timer_calls; }
// Removes itself and timer from inside the tick, so the list of timers changes while the host is
// working through it.
void self_removing_timer() {
  ++timer_calls;
  SimulatedHost::register_entry("-timer", reinterpret_cast<void*>(&self_removing_timer));
  SimulatedHost::register_entry("-timer", reinterpret_cast<void*>(&timer));
}

TEST_F(SimulatedHostTest, RegistrationRecordsAndUndoes) {
  hook_calls = 0;
  timer_calls = 0;
  const reaper_plugin_info_t record = host.plugin_info();
  EXPECT_EQ(record.caller_version, 0x20E);
  custom_action_register_t action{0, "TESTACTION", "Test: action", nullptr};
  custom_action_register_t same_id{0, "TESTACTION", "Another", nullptr};

  const int command = record.Register("custom_action", &action);
  EXPECT_NE(command, 0);
  EXPECT_EQ(record.Register("custom_action", &same_id), 0) << "duplicate id string";
  EXPECT_EQ(record.Register("custom_action", nullptr), 0);
  EXPECT_EQ(record.Register("hookcommand", reinterpret_cast<void*>(&hook)), 1);
  // The order matters: self_removing_timer is registered first, so it runs first and takes timer
  // off before its turn. That is why one tick leaves the count at 1 and the list empty.
  EXPECT_EQ(record.Register("timer", reinterpret_cast<void*>(&self_removing_timer)), 1);
  EXPECT_EQ(record.Register("timer", reinterpret_cast<void*>(&timer)), 1);
  ASSERT_EQ(host.custom_actions().size(), 1u);
  EXPECT_EQ(host.custom_actions()[0].name, "Test: action");
  EXPECT_EQ(host.custom_actions()[0].command, command);

  // Main_OnCommand runs the hook, and run_command also tells whether the command was handled. The
  // log keeps all three commands, the unhandled 40044 included.
  api.Main_OnCommand(command, 0);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(host.run_command(command));
  EXPECT_FALSE(host.run_command(40044));
  EXPECT_EQ(host.commands(), (std::vector<int>{command, command, 40044}));

  host.run_timers();
  EXPECT_EQ(timer_calls, 1) << "a timer removed during the tick does not run";
  EXPECT_TRUE(host.timers().empty());

  EXPECT_EQ(record.Register("-hookcommand", reinterpret_cast<void*>(&hook)), 1);
  EXPECT_EQ(record.Register("-hookcommand", reinterpret_cast<void*>(&hook)), 0);
  EXPECT_EQ(record.Register("-custom_action", &action), 1);
  EXPECT_TRUE(host.command_hooks().empty());
  EXPECT_TRUE(host.custom_actions().empty());
  // A freed id string can be registered again but gets the next command number, not the old one.
  // The refused attempts above used up no number, or the result would be higher.
  EXPECT_EQ(record.Register("custom_action", &same_id), command + 1) << "id free again";
  EXPECT_EQ(host.registration_log().front(), "custom_action");
  EXPECT_EQ(record.Register("accelerator", nullptr), 0);
}

TEST_F(SimulatedHostTest, MessagesAreRecorded) {
  // get_func returns an untyped pointer, so the cast has to match the function's signature. The
  // call records the box and answers 1, the value for OK.
  EXPECT_EQ(reinterpret_cast<ShowMessageBoxFn>(SimulatedHost::get_func("MB"))("hi", "T", 0), 1);
  reinterpret_cast<ShowConsoleMsgFn>(SimulatedHost::get_func("ShowConsoleMsg"))("line\n");
  ASSERT_EQ(host.message_boxes().size(), 1u);
  EXPECT_EQ(host.message_boxes()[0].text, "hi");
  EXPECT_EQ(host.message_boxes()[0].title, "T");
  EXPECT_EQ(host.console_text(), "line\n");
}

// A call counts whether or not it succeeds, so the out-of-range GetTrack brings that count to 2.
// With CountTracks and GetTrackColor this makes 4 calls under 3 names.
TEST_F(SimulatedHostTest, CountsEveryCallByName) {
  host.project().add_track();
  host.calls().reset();
  api.CountTracks(nullptr);
  api.GetTrack(nullptr, 0);
  api.GetTrack(nullptr, 5);
  api.GetTrackColor(nullptr);
  SimulatedHost::get_func("GetTrack");  // lookups are not calls
  EXPECT_EQ(host.calls().count("GetTrack"), 2u);
  EXPECT_EQ(host.calls().count("CountTracks"), 1u);
  EXPECT_EQ(host.calls().count("GetTrackColor"), 1u) << "null tracks are counted too";
  EXPECT_EQ(host.calls().count("NoSuchFunction"), 0u);
  EXPECT_EQ(host.calls().total(), 4u);
  EXPECT_EQ(host.calls().nonzero().size(), 3u);
  host.calls().reset();
  EXPECT_EQ(host.calls().total(), 0u);
}

// The resolved pointers outlive the host that gave them out, so the functions have to look for a
// current host when called and answer zero, null or failure without one.
TEST(SimulatedHostLifetime, FunctionsAnswerNothingWithoutAHost) {
  ReaperApi api;
  {
    SimulatedHost host;
    host.project().add_track();
    api.resolve(&SimulatedHost::get_func);
    ASSERT_EQ(api.CountTracks(nullptr), 1);
  }
  EXPECT_EQ(SimulatedHost::current(), nullptr);
  EXPECT_EQ(api.CountTracks(nullptr), 0);
  EXPECT_EQ(api.EnumProjects(-1, nullptr, 0), nullptr);
  EXPECT_EQ(SimulatedHost::register_entry("timer", reinterpret_cast<void*>(&timer)), 0);
}

// The inner host takes over while it exists, and its destruction makes the outer one current
// again.
TEST(SimulatedHostLifetime, LaterHostTakesOverAndGivesBack) {
  SimulatedHost outer;
  {
    SimulatedHost inner;
    EXPECT_EQ(SimulatedHost::current(), &inner);
  }
  EXPECT_EQ(SimulatedHost::current(), &outer);
}

// The extension state through the host's functions: what is set with persist is in the next
// host started with the same resource folder, the rest ends with the host; a host never given a
// folder writes no file.
TEST(SimulatedHostExtensionState, PersistedValuesOutliveTheHostAndTheRestDoNot) {
  const std::filesystem::path folder = test::make_temp_directory("tallywick-extstate-");
  ASSERT_FALSE(folder.empty());
  // These helpers look the function up on each call, so they talk to whichever host is current in
  // the block that uses them.
  const auto set = [](const char* key, const char* value, bool persist) {
    reinterpret_cast<SetExtStateFn>(SimulatedHost::get_func("SetExtState"))("ours", key, value,
                                                                            persist);
  };
  // A std::string can't be made from null, so the function has to return empty text for a missing
  // value, and for a null key too.
  const auto get = [](const char* key) {
    return std::string(
        reinterpret_cast<GetExtStateFn>(SimulatedHost::get_func("GetExtState"))("ours", key));
  };
  const auto has = [](const char* key) {
    return reinterpret_cast<HasExtStateFn>(SimulatedHost::get_func("HasExtState"))("ours", key);
  };
  const auto remove = [](const char* key, bool persist) {
    reinterpret_cast<DeleteExtStateFn>(SimulatedHost::get_func("DeleteExtState"))("ours", key,
                                                                                  persist);
  };
  {
    SimulatedHost first;
    first.set_resource_path(folder.string());
    set("kept", "192.168.1.20", true);
    set("session", "only now", false);
    set("deleted", "x", true);
    // Removing with persist also takes the value out of what is saved; otherwise the next host
    // would read it back and the check in the second block would fail.
    remove("deleted", true);
    EXPECT_EQ(get("kept"), "192.168.1.20");
    EXPECT_EQ(get("session"), "only now");
    EXPECT_TRUE(has("session"));
    EXPECT_FALSE(has("deleted"));
    EXPECT_EQ(get("never"), "") << "none reads as empty";
  }
  {
    SimulatedHost again;
    again.set_resource_path(folder.string());
    EXPECT_EQ(get("kept"), "192.168.1.20");
    EXPECT_FALSE(has("session"));
    EXPECT_FALSE(has("deleted"));
    EXPECT_EQ(get(nullptr), "");
  }
  // The path comes from a temporary host that was given no folder. A file may already be there
  // from something else, so the test compares before and after instead of demanding that there is
  // none.
  const std::filesystem::path default_file =
      std::filesystem::path(SimulatedHost().resource_path()) / "reaper-extstate.ini";
  const bool default_file_existed = std::filesystem::exists(default_file);
  {
    SimulatedHost elsewhere;
    EXPECT_FALSE(has("kept")) << "another host starts without the folder's state";
    set("temporary", "y", true);
  }
  EXPECT_EQ(std::filesystem::exists(default_file), default_file_existed)
      << "the host never given a folder wrote no file";
  std::filesystem::remove_all(folder);
}

TEST(DemoProject, LoadsTheTwentyFourTrackSession) {
  auto loaded = load_project_file(TALLYWICK_SOURCE_DIR "/sim/projects/demo.json");
  ASSERT_TRUE(loaded.project) << loaded.error;
  SimulatedHost host(std::move(loaded.project));
  Project& project = host.project();
  ASSERT_EQ(project.track_count(), 24);
  int hidden = 0, armed = 0, selected = 0, coloured = 0, with_sends = 0, with_outputs = 0;
  for (int i = 0; i < project.track_count(); ++i) {
    const Track& track = *project.track(i);
    // A comparison adds 1 or 0, so these lines count the tracks that meet each condition.
    hidden += track.show_in_mixer == 0.0;
    armed += track.record_arm != 0.0;
    selected += track.selected != 0.0;
    coloured += (track.color & kCustomColorFlag) != 0;
    with_sends += !track.sends.empty();
    with_outputs += !track.hardware_outputs.empty();
  }
  EXPECT_GE(hidden, 2);
  EXPECT_EQ(armed, 1);
  EXPECT_EQ(selected, 1);
  EXPECT_GE(coloured, 20);
  EXPECT_GE(with_sends, 5);
  EXPECT_GE(with_outputs, 1);
  Track* reverb = project.find_track("Reverb Return");
  ASSERT_NE(reverb, nullptr);
  EXPECT_GE(project.receives_of(*reverb).size(), 5u);
  // Volume is held as a gain, so -4 dB is 10 to the power of -4/20, about 0.631.
  EXPECT_NEAR(project.find_track("Kick In")->volume, std::pow(10.0, -4.0 / 20.0), 1e-12);
  EXPECT_EQ(project.find_track("Kick In")->color, 0x1C0392B);
  EXPECT_FALSE(project.find_track("Lead Vocal")->volume_automation.envelope.empty());
  ASSERT_EQ(project.groups.size(), 1u);
  EXPECT_EQ(project.groups[0].volume.size(), 2u);
}

TEST(DemoProject, HasEqAndCompressorsAndMetersThatMove) {
  auto loaded = load_project_file(TALLYWICK_SOURCE_DIR "/sim/projects/demo.json");
  ASSERT_TRUE(loaded.project) << loaded.error;
  SimulatedHost host(std::move(loaded.project));
  ReaperApi api;
  api.resolve(&SimulatedHost::get_func);
  Project& project = host.project();
  // The final 0 makes this a query, so asking for a plug-in doesn't add it to the chain being
  // checked. The std::string supplies the terminator that a string_view need not have.
  const auto has_fx = [&](Track& track, std::string_view part) {
    return api.TrackFX_AddByName(track.handle(), std::string(part).c_str(), false, 0) >= 0;
  };
  int with_both = 0;
  for (int i = 0; i < project.track_count(); ++i) {
    with_both += has_fx(*project.track(i), "ReaEQ") && has_fx(*project.track(i), "ReaComp");
  }
  EXPECT_GE(with_both, 3);
  EXPECT_TRUE(has_fx(project.master(), "ReaEQ") && has_fx(project.master(), "ReaComp"));
  EXPECT_GE(project.markers.size(), 4u);

  // The clock is set before play, so playback starts at host time 1.0 and the second reading is
  // 0.4 s in. Meters follow this clock, so the test sees them move without waiting in real time.
  host.clock().set(1.0);
  api.Main_OnCommand(40044, 0);  // play
  MediaTrack* kick = project.find_track("Kick In")->handle();
  MediaTrack* master = api.GetMasterTrack(nullptr);
  const double kick_hit = api.Track_GetPeakInfo(kick, 0);
  const double master_hit = api.Track_GetPeakInfo(master, 0);
  host.clock().set(1.4);
  EXPECT_GT(kick_hit, 0.0);
  EXPECT_NE(api.Track_GetPeakInfo(kick, 0), kick_hit);
  EXPECT_NE(api.Track_GetPeakInfo(master, 0), master_hit);
  for (int i = 0; i < project.track_count(); ++i) {
    EXPECT_NE(project.track(i)->signal.kind, MeterSignal::Kind::fixed) << i;
  }
}

TEST(StressProject, HasTwoHundredVisibleTracks) {
  SimulatedHost host(make_stress_project());
  ReaperApi api;
  api.resolve(&SimulatedHost::get_func);
  ASSERT_EQ(api.CountTracks(nullptr), 200);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(api.GetMediaTrackInfo_Value(api.GetTrack(nullptr, i), "B_SHOWINMIXER"), 1.0);
  }
  MediaTrack* first = api.GetTrack(nullptr, 0);
  EXPECT_EQ(api.GetTrackNumSends(first, 0), 2);
  EXPECT_EQ(api.GetTrackNumSends(first, 1), 1);
  // UI index 0 is the track's one hardware output, which makes 1 the first of its two sends.
  EXPECT_EQ(send_name(api, first, 1), "Bus A");
}

struct BadProject {
  const char* json;
  const char* error_part;
};

class ProjectFileErrors : public testing::TestWithParam<BadProject> {};

// A failed parse gives a null project and a text that says where in the JSON the problem is. The
// table holds part of that text, so the wording around it may change.
TEST_P(ProjectFileErrors, AreReportedWithWhere) {
  const auto loaded = parse_project(GetParam().json);
  EXPECT_EQ(loaded.project, nullptr);
  EXPECT_NE(loaded.error.find(GetParam().error_part), std::string::npos) << loaded.error;
}

// Similar rows differ by value: a send to 0 from the first track is a send to itself, while 7
// names no track. A mute of 1 is refused because a bool is expected, volume and volume_db may not
// appear together, and #12345 is one digit short. Ranges are checked as well: a pan point of 2, an
// envelope time of -1 and a play_state of 1e300 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectFileErrors,
    testing::Values(
        BadProject{"{", "not valid JSON"}, BadProject{"[]", "project"},
        BadProject{R"({"tracks":{}})", "project.tracks"},
        BadProject{R"({"tracks":[{"name":3}]})", "tracks[0].name"},
        BadProject{R"({"tracks":[{"mute":1}]})", "tracks[0].mute"},
        BadProject{R"({"tracks":[{"volume":1,"volume_db":0}]})", "tracks[0]"},
        BadProject{R"({"tracks":[{"color":"#12345"}]})", "tracks[0].color"},
        BadProject{R"({"tracks":[{"sends":[{"to":"Nope"}]}]})", "tracks[0].sends[0].to"},
        BadProject{R"({"tracks":[{"sends":[{"to":0}]}]})", "itself"},
        BadProject{R"({"tracks":[{"sends":[{"to":7}]}]})", "tracks[0].sends[0].to"},
        BadProject{R"({"play_state":1e300})", "play_state"},
        BadProject{R"({"master":{"sends":[{"to":0}]},"tracks":[{}]})", "master has no sends"},
        BadProject{R"({"tracks":[{"fx":[{"name":"ReaVerbate"}]}]})", "tracks[0].fx[0].name"},
        BadProject{R"({"tracks":[{"fx":[{"name":"ReaEQ","bands":[{"type":11}]}]}]})",
                   "tracks[0].fx[0].bands[0].type"},
        BadProject{R"({"tracks":[{"fx":[{"name":"ReaEQ","bands":[]}]}]})", "fx[0].bands"},
        BadProject{R"({"tracks":[{"fx":[{"name":"ReaGate","reduction_db":3}]}]})", "reduction_db"},
        BadProject{R"({"tracks":[{"fx":[{"name":"ReaComp","settings":{"Ratio":"4"}}]}]})",
                   "settings.Ratio"},
        BadProject{R"({"tracks":[{"signal":{"kind":"noise"}}]})", "tracks[0].signal.kind"},
        BadProject{R"({"tracks":[{"signal":{"kind":"burst","period":0}}]})", "signal.period"},
        BadProject{R"({"tracks":[{"volume_envelope":[[0]]}]})", "tracks[0].volume_envelope[0]"},
        BadProject{R"({"tracks":[{"pan_envelope":[[0, 2]]}]})", "tracks[0].pan_envelope[0]"},
        BadProject{R"({"tracks":[{"volume_envelope":[[-1, 0]]}]})", "volume_envelope[0]"},
        BadProject{R"({"groups":{}})", "project.groups"},
        BadProject{R"({"tracks":[{}],"groups":[{"volume":["Nope"]}]})", "groups[0].volume[0]"},
        BadProject{R"({"tracks":[{}],"groups":[{"mute":[3]}]})", "groups[0].mute[0]"}));

TEST(ProjectFile, ReadsEnvelopesAndGroups) {
  // The volume points are given out of time order and sorted on loading. Their values are
  // decibels, so -6 becomes about 0.501 and 0 becomes 1.0, while pan values are taken as they are.
  const auto loaded = parse_project(R"({"tracks": [
      {"name": "A", "volume_envelope": [[10, 0], [0, -6]], "pan_envelope": [[5, -0.5]]},
      {"name": "B"}],
      "groups": [{"name": "Pair", "volume": ["A", 1], "solo": ["B"]}, {"pan": [0]}]})");
  ASSERT_TRUE(loaded.project) << loaded.error;
  Project& project = *loaded.project;
  Track& a = *project.track(0);
  Track& b = *project.track(1);
  const auto& volume = a.volume_automation.envelope.points();
  ASSERT_EQ(volume.size(), 2u);
  EXPECT_EQ(volume[0].time, 0.0) << "in time order";
  EXPECT_NEAR(volume[0].value, std::pow(10.0, -6.0 / 20.0), 1e-12);
  EXPECT_EQ(volume[1].value, 1.0);
  // The one pan point lies at 5 s, and the envelope holds its value before that time too.
  EXPECT_EQ(a.pan_automation.envelope.value_at(0.0), -0.5);
  ASSERT_EQ(project.groups.size(), 2u);
  EXPECT_EQ(project.groups[0].name, "Pair");
  // Members are given by track name or by index from 0, so A and 1 mean the first and second
  // track. The second group has no name and gets one from its position.
  EXPECT_EQ(project.groups[0].volume, (std::vector<Track*>{&a, &b}));
  EXPECT_EQ(project.groups[0].solo, (std::vector<Track*>{&b}));
  EXPECT_EQ(project.groups[1].name, "Group 2");
  // Groups hold track pointers, so a removed track has to leave them too. The index 1 was resolved
  // on loading, so B stays a member although it is now at index 0.
  project.remove_track(0);
  EXPECT_EQ(project.groups[0].volume, (std::vector<Track*>{&b})) << "removed from its groups";
}

TEST(ProjectFile, ReadsPluginsSignalsAndTheSampleRate) {
  const auto loaded = parse_project(R"({"length": 60, "markers": [30, 10],
      "tracks": [{"signal": {"kind": "tone", "level": 0.25},
                  "fx": [{"name": "ReaComp", "settings": {"Threshold": -30, "Ratio": 8},
                          "reduction_db": 5, "wet": 0.5},
                         {"name": "ReaEQ", "naming": "by_type", "enabled": false,
                          "bands": [{"type": 6, "freq": 250, "gain": 0, "bw": 0.5}]}]}]})");
  ASSERT_TRUE(loaded.project) << loaded.error;
  const Project& project = *loaded.project;
  EXPECT_EQ(project.markers, (std::vector<double>{10.0, 30.0}));
  EXPECT_EQ(project.length, 60.0);
  EXPECT_EQ(project.info.at("PROJECT_SRATE"), 44100.0);
  const Track& track = *project.track(0);
  EXPECT_EQ(track.signal.kind, MeterSignal::Kind::tone);
  EXPECT_EQ(track.signal.level, 0.25);
  ASSERT_EQ(track.fx.size(), 2u);
  // The cast is not checked at run time and rests on the order of the fx list in the JSON: ReaComp
  // first, then ReaEQ. Swapping them there means swapping the types here.
  const auto& compressor = static_cast<const ReaComp&>(*track.fx[0].plugin);
  EXPECT_NEAR(compressor.value(ReaComp::kThreshold), -30.0, 1e-9);
  EXPECT_NEAR(compressor.value(ReaComp::kRatio), 8.0, 1e-9);
  EXPECT_EQ(compressor.reduction_db(), 5.0);
  EXPECT_EQ(track.fx[0].wet, 0.5);
  const auto& eq = static_cast<const ReaEq&>(*track.fx[1].plugin);
  EXPECT_FALSE(track.fx[1].enabled);
  ASSERT_EQ(eq.band_count(), 1);
  EXPECT_EQ(eq.band(0)->type_code, 6);
  EXPECT_NEAR(eq.band(0)->frequency_hz, 250.0, 1e-9);
  // With by_type naming the band's type goes into the parameter name, so type 6 shows as Notch.
  EXPECT_EQ(eq.param_name(0), "Freq-Notch");
}

// A file that can't be opened is reported as a parse error is, through a null project and the
// error text, so callers have one result to check.
TEST(ProjectFile, MissingFileIsAnError) {
  const auto loaded = load_project_file("/nonexistent/project.json");
  EXPECT_EQ(loaded.project, nullptr);
  EXPECT_NE(loaded.error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace tallywick::sim
