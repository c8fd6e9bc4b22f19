// The edit check action of the real module, run in the simulated host: what it reports on a host
// that behaves as the evidence says, what it reports when one unobserved behaviour is taken the
// other way, when it refuses, and that the user's projects stay exactly as they were.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/release_version.h"
#include "check/read_end_probe.h"
#include "check/touch_start_probe.h"
#include "console_client.h"
#include "sim/extension_module.h"
#include "sim/host_console.h"
#include "sim/project_file.h"
#include "sim/project_tabs.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using sim::SimulatedHost;
using testing::HasSubstr;
using testing::Not;

// check_command finds the action by this id in the host's list, and the standard input test types
// it after "action", so it must match the id the module registers, letter for letter.
constexpr const char* kCheckId = "TALLYWICKEDITCHECK";
constexpr const char* kReportFile = "TALLYWICK-edit-check.txt";
// These three names must equal their entries in kProbes. The tests look outcomes up with at(),
// which throws for a name that outcomes() did not collect.
constexpr const char* kPlaybackProbe = "touch questions during playback";
constexpr const char* kTouchStartProbe = "start of a touch";
constexpr const char* kReadEndProbe = "move end on a Read track";
// question() tells the check's own box from the host's save prompt by this title.
constexpr const char* kQuestionTitle = "TALLYWICK edit check";
// The buttons of a Yes/No box.
constexpr int kYes = 6;
constexpr int kNo = 7;
// The playback probes take about 40 host cycles; far more means the check hangs.
constexpr int kMaxCycles = 300;
// Host cycles from the start of the check until the console's move in its playback is open:
// the quiet ones, the start of a touch's, the restart's and the mixer setters' move are over.
constexpr int kCyclesToConsoleMove = 28;

// The probes in the order the report lists them.
const std::vector<std::string> kProbes = {"console move",
                                          "touch during a move",
                                          "mixer setters tell the surfaces",
                                          "console switch",
                                          "host's own points",
                                          "console FX move",
                                          "renamed EQ",
                                          "edit path",
                                          "start of a touch",
                                          "touch questions during playback",
                                          "move end on a Read track"};

// "NAME: OUTCOME: detail" lines of the report, by name.
std::map<std::string, std::string> outcomes(const std::string& report) {
  // Matches each line against the names in kProbes, then against the three known outcomes. A probe
  // whose outcome is none of these gets no entry, so a map as large as kProbes means that each
  // probe was reported with a known outcome.
  std::map<std::string, std::string> found;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    for (const std::string& probe : kProbes) {
      // rfind with position 0 tries the start of the line alone, so this is a prefix test; a
      // probe's name further along in some other line does not count.
      if (line.rfind(probe + ": ", 0) != 0) continue;
      // The 2 skips the colon and space after the name: "edit path: differs: missing" leaves
      // "differs: missing", which the loop below stores as "differs".
      const std::string rest = line.substr(probe.size() + 2);
      for (const char* outcome : {"as expected", "differs", "could not run"}) {
        if (rest.rfind(std::string(outcome) + ": ", 0) == 0) found[probe] = outcome;
      }
    }
  }
  return found;
}

// The report's line of one probe, from after "NAME: "; empty when there is none.
std::string probe_line(const std::string& report, const std::string& probe) {
  // Returns the first matching line, outcome included, so that a test can look for details of one
  // probe without being satisfied by the same words in another probe's line.
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(probe + ": ", 0) == 0) return line.substr(probe.size() + 2);
  }
  return {};
}

// What the check must leave exactly as it was in each of the user's projects.
struct ProjectState {
  // Compared as a pointer: the tab must still hold the same project, not another one with equal
  // content.
  ReaProject* handle = nullptr;
  std::string file_name;
  int tracks = 0;
  // The descriptions in order, so a point that was added, removed or renamed makes two states
  // unequal.
  std::vector<std::string> points;
  std::size_t open_changes = 0;
  bool dirty = false;
  std::vector<double> values;  // every track's volume, pan, mute and selection

  // Compares every member, so a field added to the struct is covered without a change here. The
  // doubles are compared exactly, with no tolerance: a volume that comes back a hair off counts as
  // changed.
  bool operator==(const ProjectState&) const = default;
};

// Copies everything out of the project, so a state taken before the check stays as it was while
// the host changes. The dirty flag is asked of the host; the rest is read from the project itself.
ProjectState state_of(const SimulatedHost& host, sim::Project& project) {
  ProjectState state;
  state.handle = project.handle();
  state.file_name = project.file_name;
  state.tracks = project.track_count();
  for (const auto& point : project.undo.points()) state.points.push_back(point.description);
  state.open_changes = project.undo.open_changes().size();
  state.dirty = host.project_dirty(project);
  for (int i = 0; i < project.track_count(); ++i) {
    const sim::Track& track = *project.track(i);
    // Four numbers per track, in track order, so two tracks give eight. A track that was added,
    // removed or moved therefore shifts the values as well as any change to a single one.
    state.values.insert(state.values.end(), {track.volume, track.pan, track.mute, track.selected});
  }
  return state;
}

// Holds one simulated host with the module loaded into it. A test first sets up the host (tabs,
// facts, queued answers), then runs the action with run_check, or with start_check and run_host
// when it has to step in between, and reads the result from the host's console text, command list
// and message boxes.
class EditCheckTest : public testing::Test {
 protected:
  // The resource folder is given to the host here, so it is in place before SetUp loads the
  // module. The member resources is declared ahead of host and already has its value.
  EditCheckTest() : host(sim::load_project_file(kDemoProject).project) {
    host.set_resource_path(resources.string());
  }
  // Uses the error_code overload because an exception must not leave a destructor; a folder that
  // cannot be removed does not fail the test.
  ~EditCheckTest() override {
    std::error_code error;
    std::filesystem::remove_all(resources, error);
  }

  // The loading is done here and not in the constructor because the ASSERT macros return from the
  // function, which a constructor does not allow. After a fatal failure here googletest skips the
  // test's body.
  void SetUp() override {
    ASSERT_FALSE(resources.empty());
    ASSERT_TRUE(module.open(TALLYWICK_MODULE_PATH)) << module.error();
    ASSERT_EQ(module.load(&record), 1);
  }

  // Looks the number up afresh on each call, so it also holds after reload_without has loaded the
  // module a second time. Gives 0 when the action is not registered.
  int check_command() const {
    for (const sim::CustomAction& action : host.custom_actions()) {
      if (action.id == kCheckId) return action.command;
    }
    return 0;
  }

  // Runs the action as the user does, then the host's main loop until the report is out (the
  // playback probe runs on the timer); what the check said in REAPER's console window.
  std::string run_check() {
    // With no Yes queued for the question nothing is played. The wait is the same for a refusal,
    // so a refusal too has to print the closing line that report_out looks for.
    start_check();
    run_host_until_report();
    return host.console_text();
  }

  // The messages are cleared first because report_out searches the whole console text. In a test
  // that runs the check twice, the first run's report would otherwise end the wait for the second
  // at once.
  void start_check() {
    host.clear_messages();
    EXPECT_TRUE(host.run_command(check_command()));
  }

  // The line about the user's projects serves as the mark of a finished report, so it has to come
  // out after the probes' lines; otherwise a test could read half a report.
  bool report_out() const {
    return host.console_text().find("Your projects: ") != std::string::npos;
  }

  // Host cycles, each with the extension's timer, until the report is out.
  void run_host_until_report() {
    // The report is looked for before each cycle, so one that was completed inside the command
    // itself costs no cycle. The limit turns a check that hangs into a failed expectation instead
    // of an endless loop.
    for (int cycle = 0; cycle < kMaxCycles && !report_out(); ++cycle) host.run_timers();
    EXPECT_TRUE(report_out()) << "no report after " << kMaxCycles << " host cycles";
  }

  // Runs exactly this many cycles whether or not a report comes out, for tests that must stop at a
  // chosen moment or watch the host after the check.
  void run_host(int cycles) {
    for (int cycle = 0; cycle < cycles; ++cycle) host.run_timers();
  }

  // Whether anything was played: the host's play command was given.
  bool played() const {
    // Searches the commands given so far, not the present play state, so it still answers true
    // after playback has ended. some_tab_plays answers for the present moment.
    for (const int command : host.commands()) {
      if (command == sim::kCommandPlay) return true;
    }
    return false;
  }

  // Any play state but 0 counts, and background tabs are looked at too, so a scratch tab left
  // playing behind the user's tab would be found.
  bool some_tab_plays() {
    for (int i = 0; i < host.project_count(); ++i) {
      if (host.project(i)->play_state != 0) return true;
    }
    return false;
  }

  // The check's question before playing, when it asked.
  std::optional<sim::MessageBoxRecord> question() const {
    // The host's list also holds its own save prompts, hence the test of the title. Returns a copy
    // of the first match.
    for (const sim::MessageBoxRecord& box : host.message_boxes()) {
      if (box.title == kQuestionTitle) return box;
    }
    return std::nullopt;
  }

  // The module loaded again into a host that lacks `names`.
  void reload_without(const std::vector<const char*>& names) {
    // The order matters: the functions are removed while the module is out, so that its new load
    // meets a host without them. A failed ASSERT returns from this helper alone; the calling test
    // goes on.
    module.unload();
    for (const char* name : names) host.remove_function(name);
    ASSERT_TRUE(module.open(TALLYWICK_MODULE_PATH)) << module.error();
    ASSERT_EQ(module.load(&record), 1);
  }

  // One entry per open tab, in tab order, so comparing two lists also compares the number of tabs.
  // A scratch tab still open comes after the user's tabs, which lets a test cut it off by
  // shortening the list.
  std::vector<ProjectState> user_projects() {
    std::vector<ProjectState> states;
    for (int i = 0; i < host.project_count(); ++i)
      states.push_back(state_of(host, *host.project(i)));
    return states;
  }

  // The user's session: the demo project with an unsaved edit (an undo point since it was
  // opened) and a second, clean project in another tab, the first one current.
  void make_user_session() {
    // The recorded change carries a function that puts the old volume back, so an undo by the
    // check in the wrong project would show up as a changed value. The function refers to the
    // track itself, which must stay in the project as long as its undo history does.
    sim::Track& kick = *host.project().track(0);
    const double before = kick.volume;
    kick.volume = 0.3;
    host.project().undo.record_change("kick volume", "Kick In volume",
                                      [&kick, before] { kick.volume = before; });
    host.project().undo.add_point("Track volume");
    host.add_project(std::make_unique<sim::Project>());
    // Added with no undo change or point recorded, so this tab still counts as clean. One dirty
    // and one clean tab let a comparison notice a flag that was wrongly set as well as one wrongly
    // cleared.
    host.project(1)->add_track("Other");
  }

  static constexpr const char* kDemoProject = TALLYWICK_SOURCE_DIR "/sim/projects/demo.json";

  // Members are built from top to bottom and destroyed in reverse. The log comes first, so it
  // captures from before the module is loaded until after it has been unloaded.
  test::LogCapture log;
  std::filesystem::path resources = test::make_temp_directory("tallywick-resources-");
  SimulatedHost host;
  // The module is handed a pointer to this record when it loads, so the record is declared before
  // the module and outlives it.
  reaper_plugin_info_t record = host.plugin_info();
  sim::ExtensionModule module;  // destroyed first: unloads while the host still exists
};

// The system the report names: the one this test program was built for.
#if defined(_WIN32)
constexpr const char* kSystemName = "Windows";
#elif defined(__APPLE__)
constexpr const char* kSystemName = "macOS";
#else
constexpr const char* kSystemName = "Linux";
#endif

TEST_F(EditCheckTest, OnTheHostAsObservedEveryProbeAnswersAsExpected) {
  // Has to be queued before the run, since the question opens while the command is still being
  // carried out. With a Yes the check's tab plays, and the playback probes can answer.
  host.answer_next_dialog(kYes);
  const std::string report = run_check();
  const auto found = outcomes(report);
  for (const std::string& probe : kProbes) {
    // Counts before calling at(), so a probe without a line fails with "(missing)" and its name
    // rather than with an exception that ends the test at the first one.
    EXPECT_EQ(found.count(probe) != 0 ? found.at(probe) : "(missing)", "as expected") << probe;
  }
  // The start of a touch left nothing but REAPER's last touched track: the tab was saved first
  // to tell its dirty flag, and that file is gone with the one saved at the end.
  const std::string touch_start = probe_line(report, kTouchStartProbe);
  for (const char* seen :
       {"questions in 5 host cycles after it", "every track's volume as it was, bit for bit",
        "no undo point", "the tab as clean as before (to tell, the tab was saved",
        "REAPER's last touched track became the master"}) {
    // Each fragment is looked for on its own, so their order in the line and the words between
    // them are free.
    EXPECT_THAT(touch_start, HasSubstr(seen));
  }
  // The trim is expected in full digits: a report that rounded it to a few places would not match,
  // and neither would a value stored with less precision.
  EXPECT_THAT(probe_line(report, kReadEndProbe),
              HasSubstr("over a trim of 1, the end call set the trim to 0.31622776601683794, the "
                        "console's move left the trim as it was"));
  ASSERT_EQ(host.saved_files().size(), 2u);
  for (const std::string& file : host.saved_files()) {
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
  // Headed by REAPER's version, the system and the extension's version.
  EXPECT_THAT(report, testing::StartsWith("TALLYWICK: check how this REAPER takes console edits\n"
                                          "REAPER: 7.27/tallywick-host\n"
                                          "System: " +
                                          std::string(kSystemName) +
                                          "\nTALLYWICK: " + std::string(kReleaseVersion) + "\n"));
  EXPECT_THAT(report, HasSubstr("Your projects: as they were.\n"));

  // The same text in the resource folder, and a line per probe in the recent events.
  std::ifstream file(resources / kReportFile, std::ios::binary);
  // Opened as binary so that the bytes are compared as they were written, with no translation of
  // line ends on systems that do so.
  ASSERT_TRUE(file.is_open());
  // The extra parentheses around the first argument keep the statement from being read as the
  // declaration of a function.
  const std::string written((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  // The file's text has to be the beginning of the console's text; the console may say more after
  // it.
  EXPECT_THAT(report, testing::StartsWith(written));
  EXPECT_THAT(log.text(), HasSubstr("tallywick: edit check: console move: as expected\n"));
  EXPECT_THAT(log.text(), HasSubstr("tallywick: edit check: renamed EQ: as expected\n"));
}

// The simulator's other answer where the host was not seen (SetTrackUIVolume/Pan tell the
// surfaces, `done` and TrackFX_EndParamEdit make points of their own): the probes for those
// differ, and the console's own edits still come out right.
TEST_F(EditCheckTest, TheOtherAnswerToWhatWasNotSeenIsReportedAsDiffering) {
  // Set before the run, because it decides how the simulated host behaves from then on. Here
  // kinder is the answer under which four probes must differ from what is expected.
  host.set_unverified(sim::UnverifiedFacts::kinder);
  host.answer_next_dialog(kYes);
  const std::string report = run_check();
  const auto found = outcomes(report);
  // The map takes its keys from kProbes, so an equal size means that all of them are there and the
  // at() calls below cannot throw. The whole report is printed when one is missing.
  ASSERT_EQ(found.size(), kProbes.size()) << report;
  EXPECT_EQ(found.at("mixer setters tell the surfaces"), "differs");
  EXPECT_THAT(report, HasSubstr("seen 3 SetSurfaceVolume and 3 SetSurfacePan"));
  EXPECT_EQ(found.at("host's own points"), "differs");
  EXPECT_THAT(report, HasSubstr("seen 1 undo point (\"FX parameter\") after TrackFX_EndParamEdit"));
  EXPECT_EQ(found.at(kPlaybackProbe), "differs");
  EXPECT_EQ(found.at(kReadEndProbe), "differs");
  EXPECT_THAT(probe_line(report, kReadEndProbe),
              HasSubstr("the end call left the trim as it was (the extension's putting it back "
                        "is then never needed), the console's move left the trim as it was"));
  // These probes must not depend on the answer to the unobserved behaviour. The start of a touch
  // is not in this list; the playback test checks it under both answers.
  for (const char* unchanged : {"console move", "touch during a move", "console switch",
                                "console FX move", "renamed EQ", "edit path"}) {
    EXPECT_EQ(found.at(unchanged), "as expected") << unchanged;
  }
}

// The scratch project counts as changed after its undo (unobserved, the harder answer): it is
// saved to a file of its own in the temporary folder, closed without a prompt, and that file
// deleted; under either answer to whether such a save enters REAPER's recent projects.
TEST_F(EditCheckTest, AUserProjectWithUnsavedChangesStaysAsItWasDirtyFlagIncluded) {
  make_user_session();
  const std::vector<ProjectState> before = user_projects();
  // Checks the starting point itself: with two clean tabs the comparison below would say nothing
  // about a dirty flag that has to survive.
  ASSERT_TRUE(before[0].dirty);
  ASSERT_FALSE(before[1].dirty);

  // Both runs use the same host, so the second starts from whatever the first one left. Comparing
  // with the one list taken before the loop makes leftovers from either run show.
  for (const sim::UnverifiedFacts facts :
       {sim::UnverifiedFacts::harder, sim::UnverifiedFacts::kinder}) {
    host.set_unverified(facts);
    // The list of saved files grows over both runs, so each run is judged by its increase: from 0
    // to 1 in the first, then from 1 to 2.
    const std::size_t saves = host.saved_files().size();
    const std::string report = run_check();
    EXPECT_THAT(report, HasSubstr("Scratch project: closed without a prompt"));
    EXPECT_THAT(report, HasSubstr("(deleted after). REAPER may list that file among its recent"));
    ASSERT_EQ(host.project_count(), 2);
    EXPECT_EQ(user_projects(), before);
    EXPECT_EQ(host.current_project_index(), 0) << "the user's tab is current again";
    for (const sim::MessageBoxRecord& box : host.message_boxes()) {
      EXPECT_NE(box.title, "REAPER") << "no save prompt: " << box.text;
    }
    EXPECT_THAT(report, HasSubstr("Your projects: as they were.\n"));
    // One file, the check's own, in the temporary folder, and gone.
    ASSERT_EQ(host.saved_files().size(), saves + 1);
    const std::filesystem::path saved = host.saved_files().back();
    // The same folder, with or without the separator the system may end it with (Windows does).
    const auto folder = [](const std::filesystem::path& path) {
      // Appending an empty path adds a separator where there is none and changes nothing where
      // there is one: "/tmp" and "/tmp/" both become "/tmp/". The normalising works on the text
      // alone and does not look at the disk.
      return (path / "").lexically_normal();
    };
    EXPECT_EQ(folder(saved.parent_path()), folder(std::filesystem::temp_directory_path()));
    EXPECT_THAT(saved.filename().string(), testing::StartsWith("TALLYWICK-edit-check-"));
    EXPECT_FALSE(std::filesystem::exists(saved));
    // REAPER names the backup of a project file by adding -bak to the name, so a backup beside the
    // check's file would be a trace as well.
    EXPECT_FALSE(std::filesystem::exists(saved.string() + "-bak"));
  }
}

TEST_F(EditCheckTest, WithoutThePromptToSaveTheScratchTabCloses) {
  make_user_session();
  // With the prompt off, closing a changed tab asks nothing, so the check has no need to save the
  // tab first and the list of saved files stays empty.
  host.set_prompt_to_save(false);
  const std::vector<ProjectState> before = user_projects();
  const std::string report = run_check();
  EXPECT_THAT(report, HasSubstr("Scratch project: closed without saving\n"));
  EXPECT_EQ(user_projects(), before);
  EXPECT_EQ(host.current_project_index(), 0);
  // The one box allowed is the check's own question; a save prompt would make it two. An ASSERT,
  // because the next line reads the first element.
  ASSERT_EQ(host.message_boxes().size(), 1u) << "no save prompt";
  EXPECT_EQ(host.message_boxes()[0].title, kQuestionTitle);
  EXPECT_TRUE(host.saved_files().empty()) << "nothing saved where closing asks nothing";
}

TEST_F(EditCheckTest, AHostThatCannotSaveTheScratchTabGetsItLeftOpen) {
  // The prompt to save stays on here. Without a way to save the changed tab, closing it would
  // bring up the host's question, so the tab has to stay open and the report has to tell the user
  // where it is.
  reload_without({"Main_SaveProjectEx"});
  const std::string report = run_check();
  // Tabs are counted from 1 for the user: the demo project is tab 1, so the scratch project, at
  // index 1 in the host, is reported as tab 2.
  EXPECT_THAT(report, HasSubstr("Scratch project: left open as project tab 2"));
  EXPECT_EQ(host.project_count(), 2);
  EXPECT_TRUE(host.saved_files().empty());
}

TEST_F(EditCheckTest, TheSecondTabCurrentStaysCurrent) {
  make_user_session();
  // The switch comes before the states are taken. An index of 1 at the end shows that the check
  // returns to the tab it started from and not simply to the first one.
  host.switch_project(1);
  host.set_prompt_to_save(false);
  const std::vector<ProjectState> before = user_projects();
  run_check();
  EXPECT_EQ(user_projects(), before);
  EXPECT_EQ(host.current_project_index(), 1);
}

struct RefusalCase {
  const char* name;
  int play_state;
  const char* why;
  int tab = 0;  // the tab that plays: 1 is a background tab
};

class EditCheckRefusalTest : public EditCheckTest,
                             public testing::WithParamInterface<RefusalCase> {};

TEST_P(EditCheckRefusalTest, RefusesAndSaysWhyWithoutOpeningATab) {
  make_user_session();
  // The state is set on the project directly and no play command is given. For the case with tab 1
  // the current tab stands still, so the check has to look at every tab and not just the current
  // one.
  host.project(GetParam().tab)->play_state = GetParam().play_state;
  const std::vector<ProjectState> before = user_projects();
  const std::string report = run_check();
  EXPECT_THAT(report, HasSubstr(std::string("The check did not run: ") + GetParam().why));
  // A refused check reports no probe at all, not even those that could do without playback.
  EXPECT_TRUE(outcomes(report).empty());
  // The list has one entry per tab, so being equal also means that no scratch tab was left open.
  EXPECT_EQ(user_projects(), before);
  EXPECT_THAT(log.text(), HasSubstr("tallywick: edit check refused: "));
}

// The first case sets both the playing and the recording bit and expects the recording message, so
// recording has to be tested before playing. A paused host is refused with the same words as a
// playing one.
INSTANTIATE_TEST_SUITE_P(
    WhileTheHost, EditCheckRefusalTest,
    testing::Values(RefusalCase{"Records", sim::kPlayStatePlaying | sim::kPlayStateRecording,
                                "REAPER is recording"},
                    RefusalCase{"Plays", sim::kPlayStatePlaying, "REAPER is playing"},
                    RefusalCase{"Pauses", sim::kPlayStatePaused, "REAPER is playing"},
                    RefusalCase{"PlaysABackgroundTab", sim::kPlayStatePlaying, "REAPER is playing",
                                1}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(EditCheckTest, RefusesWhileAConsoleIsConnected) {
  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  // The greeting is completed before the action runs, so the console counts as connected by then.
  // The client is a local variable and keeps its connection until the test ends.
  ASSERT_TRUE(client.hello("edit check test", 16, 2000ms).has_value());
  const std::string report = run_check();
  EXPECT_THAT(report, HasSubstr("The check did not run: a console is connected"));
  EXPECT_EQ(host.project_count(), 1);
}

TEST_F(EditCheckTest, AnOlderHostGetsCouldNotRunWhereItLacksAFunction) {
  // Without InsertTrackInProject the scratch tab gets no track, and the probes that need one
  // cannot run. They must say so, not report a difference that the host never showed.
  reload_without({"CSurf_GetTouchState", "InsertTrackInProject"});
  host.set_prompt_to_save(false);
  // The Yes is there so that the missing track, and not a missing consent, is what keeps the tab
  // from being played.
  host.answer_next_dialog(kYes);
  const std::string report = run_check();
  const auto found = outcomes(report);
  ASSERT_EQ(found.size(), kProbes.size()) << report;
  for (const char* probe :
       {"console move", "touch during a move", "mixer setters tell the surfaces", "console switch",
        "host's own points", "console FX move", "renamed EQ", kPlaybackProbe}) {
    EXPECT_EQ(found.at(probe), "could not run") << probe;
  }
  EXPECT_THAT(probe_line(report, kPlaybackProbe), HasSubstr("the check's tab has no track"));
  EXPECT_FALSE(played());
  // This probe can still answer, because its subject is which functions the host offers: the two
  // removed ones are a difference, listed by name in its line.
  EXPECT_EQ(found.at("edit path"), "differs");
  EXPECT_THAT(report, HasSubstr("missing: CSurf_GetTouchState, InsertTrackInProject"));
  EXPECT_EQ(host.project_count(), 1) << "the scratch tab is closed all the same";
}

// The playback probe: asked first, and only a Yes plays the scratch tab.
struct PlaybackCase {
  const char* name;
  bool message_box;           // the host offers MB and ShowMessageBox
  std::optional<int> answer;  // the user's button, when one is queued
  sim::UnverifiedFacts facts;
  const char* outcome;
  // Fragments that must all appear in the line; a case lists as many as it needs, and the words
  // between them are not compared.
  std::vector<const char*> details;  // in the probe's line
  bool plays;
};

// googletest finds this function by the type of its argument and uses it to print a failing case.
// Without it the struct would be shown as raw bytes.
void PrintTo(const PlaybackCase& given, std::ostream* out) { *out << given.name; }

class EditCheckPlaybackTest : public EditCheckTest,
                              public testing::WithParamInterface<PlaybackCase> {};

TEST_P(EditCheckPlaybackTest, AsksBeforePlayingAndReportsWhatTheHostAsked) {
  const PlaybackCase& given = GetParam();
  // Comes first because it loads the module anew; the tabs and settings below are then made on the
  // host the check will really run in.
  if (!given.message_box) reload_without({"MB", "ShowMessageBox"});
  make_user_session();
  host.set_prompt_to_save(false);
  host.set_unverified(given.facts);
  // With nothing queued the box is left to the simulated host's own reply, which must not count as
  // a Yes. In the case without a box the queued Yes finds no question to answer, and it must not
  // be taken as consent either.
  if (given.answer) host.answer_next_dialog(*given.answer);
  const std::vector<ProjectState> before = user_projects();

  const std::string report = run_check();
  const std::optional<sim::MessageBoxRecord> asked = question();
  // Ties the question to the functions on offer: it must have been asked where there is a box,
  // whatever the answer was, and must be absent where there is none.
  ASSERT_EQ(asked.has_value(), given.message_box);
  if (asked) {
    EXPECT_EQ(asked->type, 4) << "Yes and No";
    EXPECT_THAT(asked->text, HasSubstr("play for about two seconds"));
    EXPECT_THAT(asked->text, HasSubstr("a click track may sound"));
  }
  const auto found = outcomes(report);
  ASSERT_EQ(found.count(kPlaybackProbe), 1u) << report;
  EXPECT_EQ(found.at(kPlaybackProbe), given.outcome);
  // Under either answer: the start of a touch leaves nothing.
  EXPECT_EQ(found.at(kTouchStartProbe), given.plays ? "as expected" : "could not run");
  // Three ways: nothing played gives "could not run"; otherwise the outcome follows the facts. The
  // end call sets the trim under harder, which is expected, and leaves it alone under kinder,
  // which differs.
  EXPECT_EQ(found.at(kReadEndProbe), !given.plays                                  ? "could not run"
                                     : given.facts == sim::UnverifiedFacts::harder ? "as expected"
                                                                                   : "differs");
  const std::string line = probe_line(report, kPlaybackProbe);
  for (const char* detail : given.details) EXPECT_THAT(line, HasSubstr(detail));
  // Checked in both directions: a Yes must lead to a play command, and every other case must show
  // none, so a tab played and quickly stopped without consent would be caught.
  EXPECT_EQ(played(), given.plays);
  EXPECT_FALSE(some_tab_plays());
  // A question that was declined or could not be asked is an ordinary end of the check and must
  // not be reported as an interruption.
  EXPECT_THAT(report, Not(HasSubstr("stopped early")));
  // The probes that need no playback ran all the same.
  EXPECT_EQ(found.size(), kProbes.size());
  EXPECT_EQ(user_projects(), before);
  EXPECT_EQ(host.current_project_index(), 0);
  EXPECT_THAT(report, HasSubstr("Scratch project: closed without saving\n"));
  EXPECT_THAT(report, HasSubstr("Your projects: as they were.\n"));
}

// The first two cases differ in their facts alone and so show both results of the same playback.
// In the other three the facts do not matter, since the check never gets to play: each gives
// "could not run" with its own reason.
INSTANTIATE_TEST_SUITE_P(
    EditCheck, EditCheckPlaybackTest,
    testing::Values(PlaybackCase{"ConfirmedOnTheHostAsObserved",
                                 true,
                                 kYes,
                                 sim::UnverifiedFacts::harder,
                                 "as expected",
                                 {"seen none before it, 0 questions in 10 host cycles after it",
                                  "the mixer setters alone do not start REAPER's questions",
                                  "answered touched (Touch automation held its fader)",
                                  "the mixer setters' move named no track last touched"},
                                 true},
                    PlaybackCase{"ConfirmedWithTheOtherAnswer",
                                 true,
                                 kYes,
                                 sim::UnverifiedFacts::kinder,
                                 "differs",
                                 {"seen none before it, ",
                                  "the mixer setters alone start REAPER's questions",
                                  "(Touch automation held its fader)",
                                  "the mixer setters' move named its own track last touched"},
                                 true},
                    PlaybackCase{"Declined",
                                 true,
                                 kNo,
                                 sim::UnverifiedFacts::harder,
                                 "could not run",
                                 {"you did not agree to let its tab play, so nothing played"},
                                 false},
                    PlaybackCase{"NotAnswered",
                                 true,
                                 std::nullopt,
                                 sim::UnverifiedFacts::kinder,
                                 "could not run",
                                 {"you did not agree"},
                                 false},
                    PlaybackCase{"WithNoBoxToAsk",
                                 false,
                                 kYes,
                                 sim::UnverifiedFacts::harder,
                                 "could not run",
                                 {"REAPER offers no message box (MB) to ask before playing"},
                                 false}),
    [](const testing::TestParamInfo<PlaybackCase>& info) { return std::string(info.param.name); });

// What ends the check while its tab plays, at a cycle where the console's move is held open.
enum class Interruption {
  console_connects,
  user_makes_their_other_tab_current,
  user_closes_the_scratch_tab,
  // The host's close action (the command hook sees it first); the tab needs saving, so the host
  // asks, and runs its timers while it asks.
  user_runs_the_close_action_and_the_host_asks,
  // The tab's own close, which no command hook sees, with the host's question open.
  user_closes_the_tab_and_the_host_asks,
  user_stops_playback,
  module_unloads
};

// One way of ending the check and what must be seen after it. The text in why is expected in three
// places: the line about stopping early, the playback probe's line and the log.
struct InterruptionCase {
  const char* name;
  Interruption interruption;
  const char* why;
  int tabs_after;
  // Indexes count from 0: the user's tabs are 0 and 1 and the scratch tab is 2. So 2 means that
  // the scratch tab is still current, and 1 that the user's second tab is.
  int current_after;  // the tab current at the end: the check switches none
  const char* scratch_tab;
};

void PrintTo(const InterruptionCase& given, std::ostream* out) { *out << given.name; }

// Ends at the opening bracket because the reason that follows differs from case to case; the test
// compares this much as a fragment of the line.
constexpr const char* kLeftAsItWas = "left as it was when the check stopped (";

class EditCheckInterruptionTest
    : public EditCheckTest,
      public testing::WithParamInterface<std::tuple<InterruptionCase, sim::UnverifiedFacts>> {
 protected:
  static constexpr int kCyclesBefore = kCyclesToConsoleMove;
  // Host cycles while its save question is open: fewer than the probe has left.
  static constexpr int kCyclesAsking = 4;
};

TEST_P(EditCheckInterruptionTest, StopsPlaybackAndLeavesItsTabAsItIs) {
  const auto& [given, facts] = GetParam();
  make_user_session();
  host.set_unverified(facts);
  // Only these two cases need the host's save question. For the others the prompt is off, so the
  // one box they meet is the check's own.
  const bool asks =
      given.interruption == Interruption::user_runs_the_close_action_and_the_host_asks ||
      given.interruption == Interruption::user_closes_the_tab_and_the_host_asks;
  host.set_prompt_to_save(asks);
  // Answers the check's question. The close cases queue a second answer later, once this one has
  // been used up.
  host.answer_next_dialog(kYes);
  const std::vector<ProjectState> before = user_projects();
  start_check();
  run_host(kCyclesBefore);
  // These four checks make sure that the interruption meets a check in the middle of its playback,
  // with the scratch tab third and current. Without them a case could pass on a check that had
  // already ended.
  ASSERT_FALSE(report_out()) << host.console_text();
  ASSERT_EQ(host.project_count(), 3);
  ASSERT_EQ(host.current_project_index(), 2);
  ASSERT_NE(host.project().play_state, 0) << "the scratch tab plays";
  // Both numbers are taken just before the interruption, so what the check did on its way here is
  // not counted against it. From this point on it may at most stop its playback.
  const std::size_t commands_before = host.commands().size();
  const std::uint64_t selections_before = host.calls().count("SelectProjectInstance");

  // Declared outside the switch so that the connection lasts until the report has been read;
  // inside the case it would close again at the break.
  ConsoleClient client;
  switch (given.interruption) {
    case Interruption::console_connects:
      ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
      ASSERT_TRUE(client.hello("edit check test", 16, 2000ms).has_value());
      break;
    case Interruption::user_makes_their_other_tab_current:
      host.switch_project(1);
      break;
    case Interruption::user_closes_the_scratch_tab:
      host.close_project(2);
      break;
    case Interruption::user_runs_the_close_action_and_the_host_asks:
      // Lets the host run four cycles, timers included, while its box is open. The check's timer
      // is thus called in the middle of the close and has to hold still until the box has been
      // answered.
      host.set_cycles_in_dialogs(kCyclesAsking);
      host.answer_next_dialog(kNo);
      // Goes through the host's command list, so the close command turns up there as the test's
      // own doing; the loop below lets it pass in this one case.
      host.run_command(sim::kCommandCloseProjectTab);
      break;
    case Interruption::user_closes_the_tab_and_the_host_asks:
      host.set_cycles_in_dialogs(kCyclesAsking);
      host.answer_next_dialog(kNo);
      host.close_current_project_tab();
      break;
    case Interruption::user_stops_playback:
      host.run_command(sim::kCommandStop);
      break;
    case Interruption::module_unloads:
      // After this no timer of the module is left to print anything, so the report has to be
      // written while the module unloads; otherwise the wait below runs out of cycles.
      module.unload();
      break;
  }
  run_host_until_report();
  const std::string report = host.console_text();
  EXPECT_THAT(report, HasSubstr(std::string("The check stopped early: ") + given.why + ".\n"));
  // Compared as a whole, not as a fragment: an interrupted probe gives the reason and adds no
  // half-finished findings after it.
  EXPECT_EQ(probe_line(report, kPlaybackProbe),
            std::string("could not run: the check stopped before it ended: ") + given.why);
  EXPECT_EQ(outcomes(report).at(kTouchStartProbe), "as expected") << "it ended before";
  // A file saved to probe the start of a touch must be deleted even though the check did not get
  // to its usual end.
  for (const std::string& file : host.saved_files()) {
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
  EXPECT_THAT(log.text(), HasSubstr(std::string("edit check stopped early: ") + given.why));
  EXPECT_FALSE(some_tab_plays());
  EXPECT_THAT(report, HasSubstr(std::string("Scratch project: ") + given.scratch_tab));
  EXPECT_EQ(host.project_count(), given.tabs_after);
  EXPECT_EQ(host.current_project_index(), given.current_after);
  // Nothing undone, switched or closed by the check: at most its playback stopped.
  for (std::size_t i = commands_before; i < host.commands().size(); ++i) {
    const int command = host.commands()[i];
    EXPECT_TRUE(command == sim::kCommandStop ||
                (command == sim::kCommandCloseProjectTab &&
                 given.interruption == Interruption::user_runs_the_close_action_and_the_host_asks))
        << "command " << command;
  }
  EXPECT_EQ(host.calls().count("SelectProjectInstance"), selections_before);
  // Commands given while a box is open are recorded separately. The list has to be empty: a stop
  // from within the host's question would already be wrong here.
  EXPECT_EQ(host.commands_in_dialogs(), std::vector<int>{}) << "nothing inside the host's question";
  EXPECT_THAT(report, HasSubstr("Your projects: as they were.\n"));
  std::vector<ProjectState> after = user_projects();
  // Where the scratch tab stays open the list has three entries and is cut back to the user's two,
  // which come first. Where it was closed there are two already and nothing changes.
  after.resize(before.size());
  EXPECT_EQ(after, before);

  // Ended for good: the host runs on, and nothing more comes of the check.
  host.clear_messages();
  const std::size_t commands = host.commands().size();
  // About as many cycles as the playback probes take in full, so a check that had merely paused,
  // or left a timer behind, would have time to show itself.
  run_host(40);
  EXPECT_EQ(host.console_text(), "");
  EXPECT_EQ(host.commands().size(), commands);
  after = user_projects();
  after.resize(before.size());
  EXPECT_EQ(after, before);
}

// Seven interruptions under two sets of facts make 14 tests. Where the scratch tab is closed, two
// tabs remain and index 1 becomes current; in the other cases it is still there as the third.
INSTANTIATE_TEST_SUITE_P(
    EditCheck, EditCheckInterruptionTest,
    testing::Combine(
        testing::Values(
            InterruptionCase{"ConsoleConnects", Interruption::console_connects,
                             "a console connected", 3, 2, kLeftAsItWas},
            InterruptionCase{"UserMakesTheirOtherTabCurrent",
                             Interruption::user_makes_their_other_tab_current,
                             "another project tab was made current", 3, 1, kLeftAsItWas},
            InterruptionCase{"UserClosesTheScratchTab", Interruption::user_closes_the_scratch_tab,
                             "its project tab was closed", 2, 1,
                             "closed during the check, not by it"},
            InterruptionCase{"UserRunsTheCloseActionAndTheHostAsks",
                             Interruption::user_runs_the_close_action_and_the_host_asks,
                             "its project tab is being closed", 2, 1,
                             "left to REAPER's close (its project tab is being closed)"},
            InterruptionCase{"UserClosesTheTabAndTheHostAsks",
                             Interruption::user_closes_the_tab_and_the_host_asks,
                             "its project tab was closed", 2, 1,
                             "closed during the check, not by it"},
            InterruptionCase{"UserStopsPlayback", Interruption::user_stops_playback,
                             "its playback was stopped or paused", 3, 2, kLeftAsItWas},
            InterruptionCase{"ModuleUnloads", Interruption::module_unloads,
                             "REAPER unloaded the extension", 3, 2, kLeftAsItWas}),
        testing::Values(sim::UnverifiedFacts::harder, sim::UnverifiedFacts::kinder)),
    [](const testing::TestParamInfo<std::tuple<InterruptionCase, sim::UnverifiedFacts>>& info) {
      // Gives names such as "ConsoleConnectsHarder". googletest needs every name to be unique and
      // made of letters, digits and underscores, so the facts have to be part of it.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == sim::UnverifiedFacts::harder ? "Harder" : "Kinder");
    });

// A host whose question box runs its timers alone: while it asks to save the check's tab across
// the moment the check would end, nothing is undone or closed; the check ends once it was
// answered (Cancel keeps the tab).
TEST_F(EditCheckTest, WhileTheHostAsksTheCheckEndsNothing) {
  host.set_unverified(sim::UnverifiedFacts::kinder);
  host.answer_next_dialog(kYes);
  start_check();
  run_host(kCyclesToConsoleMove);
  ASSERT_FALSE(report_out());
  // 150 cycles inside the box, far more than the check has left, so its end falls while the
  // question is open. The interruption test's four cycles stop short of that moment.
  host.set_cycles_in_dialogs(kMaxCycles / 2);
  host.answer_next_dialog(2);  // Cancel
  // Returns once the box has been answered, so the two expectations below describe what happened
  // during those 150 cycles.
  host.close_current_project_tab();
  EXPECT_FALSE(report_out()) << "the check ended inside the host's question";
  EXPECT_EQ(host.commands_in_dialogs(), std::vector<int>{});
  run_host_until_report();
  const auto found = outcomes(host.console_text());
  ASSERT_EQ(found.count(kPlaybackProbe), 1u);
  EXPECT_EQ(found.at(kPlaybackProbe), "differs") << "the other answer: the setters start it";
  EXPECT_FALSE(some_tab_plays());
}

TEST_F(EditCheckTest, AConsoleConnectingWhileTheQuestionIsOpenRefusesTheCheck) {
  ConsoleClient client;
  // The function runs while the check's question is open, after the check has already found no
  // console connected. The check therefore has to look again once it has its answer, and even a
  // Yes must not start it.
  host.while_next_dialog([&client] {
    ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
    ASSERT_TRUE(client.hello("edit check test", 16, 2000ms).has_value());
  });
  host.answer_next_dialog(kYes);
  const std::string report = run_check();
  EXPECT_THAT(report, HasSubstr("The check did not run: a console is connected"));
  EXPECT_EQ(host.project_count(), 1) << "no tab opened";
  EXPECT_FALSE(played());
}

TEST_F(EditCheckTest, TheActionFromInsideItsQuestionStartsNoSecondCheck) {
  host.set_prompt_to_save(false);
  // The second command arrives while the first is still waiting inside its box. It has to be
  // accepted as the module's own, hence the true, but must answer with a message and leave the
  // running check alone.
  host.while_next_dialog([this] { EXPECT_TRUE(host.run_command(check_command())); });
  host.answer_next_dialog(kYes);
  const std::string report = run_check();
  EXPECT_THAT(report, HasSubstr("the edit check is already running"));
  EXPECT_EQ(question().has_value(), true);
  // Counted by hand because question() stops at the first match and could not tell one question
  // from two.
  std::size_t questions = 0;
  for (const sim::MessageBoxRecord& box : host.message_boxes()) {
    if (box.title == kQuestionTitle) ++questions;
  }
  EXPECT_EQ(questions, 1u) << "one check, one question";
  EXPECT_EQ(outcomes(report).size(), kProbes.size());
  EXPECT_EQ(host.project_count(), 1);
}

TEST_F(EditCheckTest, ATabStoppedAtOnceAtItsEndSaysWhyAndClosesAsUsual) {
  host.set_prompt_to_save(false);
  // The host obeys the play command and then stops the tab by itself. The check has to tell this
  // from a user pressing stop, which counts as an interruption.
  host.set_stop_at_end(true);
  host.answer_next_dialog(kYes);
  const std::string report = run_check();
  EXPECT_THAT(probe_line(report, kPlaybackProbe),
              HasSubstr("could not run: REAPER stopped the check's tab at once: its option to "
                        "stop playback at the end of the project is on"));
  EXPECT_THAT(report, Not(HasSubstr("stopped early")));
  // The play command was given, so this is not a refusal to play: the reason lies in how the host
  // reacted to it.
  EXPECT_TRUE(played());
  EXPECT_FALSE(some_tab_plays());
  EXPECT_THAT(report, HasSubstr("Scratch project: closed without saving\n"));
  EXPECT_EQ(host.project_count(), 1);
}

TEST_F(EditCheckTest, ATabFromTheUsersTemplateIsNotPlayed) {
  host.set_prompt_to_save(false);
  // Every new tab now starts with a track that is not the check's. Such a track could sound or
  // carry settings the probe does not know, so the tab must not be played even after a Yes.
  host.set_new_tab_tracks({"Drums from the template"});
  host.answer_next_dialog(kYes);
  const std::string report = run_check();
  EXPECT_THAT(probe_line(report, kPlaybackProbe),
              HasSubstr("could not run: the check's tab holds more than its own two tracks"));
  EXPECT_FALSE(played());
  EXPECT_EQ(host.project_count(), 1);
}

TEST_F(EditCheckTest, TheActionAgainWhileTheCheckPlaysWaitsForItsReport) {
  host.set_prompt_to_save(false);
  host.answer_next_dialog(kYes);
  start_check();
  // Three cycles are well short of the 28 that lead to the console's move, so the check is still
  // busy when the action comes again.
  run_host(3);
  ASSERT_FALSE(report_out());
  EXPECT_TRUE(host.run_command(check_command()));
  EXPECT_THAT(host.console_text(), HasSubstr("the edit check is already running"));
  // The user's tab and the one scratch tab; a second check would have made it three.
  EXPECT_EQ(host.project_count(), 2) << "no second scratch tab";
  run_host_until_report();
  EXPECT_EQ(outcomes(host.console_text()).size(), kProbes.size());
  EXPECT_EQ(host.project_count(), 1);
}

// What the start of a touch probe makes of each trace a start could leave: any one of them is
// reported as differing, with what was seen.
struct TouchStartCase {
  const char* name;
  std::function<void(check::TouchStartSeen&)> change;  // from a start that left nothing
  const char* outcome;
  const char* detail;
};

TEST(TouchStartProbeTest, EachTraceOfTheStartIsReported) {
  // The two integers merely lend distinct addresses to serve as track handles; the test does not
  // read through these pointers.
  static int master = 0;
  static int probe = 0;
  const auto* master_track = reinterpret_cast<const MediaTrack*>(&master);
  const auto* probe_track = reinterpret_cast<const MediaTrack*>(&probe);
  check::TouchStartSeen clean;
  clean.started = true;
  clean.questions = 30;
  clean.cycles = 5;
  clean.before.volumes = {{master_track, "the master", 1.0}, {probe_track, "track 1", 0.5}};
  clean.before.newest_point = "TALLYWICK edit check: mark 7";
  clean.before.dirty = false;
  // Copied after all fields of before are filled in, so the two sides are equal and each case
  // changes just the trace it is about.
  clean.after = clean.before;

  // Each row changes the clean start and names the expected outcome with a fragment of the detail.
  // The volume 1.0000000000000002 is the next double above 1, so a comparison with any tolerance
  // would miss it.
  const std::vector<TouchStartCase> cases = {
      {"nothing left", [](check::TouchStartSeen&) {}, "as expected",
       "30 questions in 5 host cycles after it, every track's volume as it was, bit for bit, no "
       "undo point, the tab as clean as before; REAPER named no last touched track"},
      {"the master a hair off",
       [](check::TouchStartSeen& seen) { seen.after.volumes[0].value = 1.0000000000000002; },
       "differs", "stored volume changed: the master from 1 to 1.0000000000000002"},
      {"an undo point",
       [](check::TouchStartSeen& seen) { seen.after.newest_point = "Track volume (via surface)"; },
       "differs", "an undo point (\"Track volume (via surface)\")"},
      {"marked changed", [](check::TouchStartSeen& seen) { seen.after.dirty = true; }, "differs",
       "the tab counted as changed after it"},
      {"no question after it", [](check::TouchStartSeen& seen) { seen.questions = 0; }, "differs",
       "0 questions in 5 host cycles after it"},
      {"asked already before it",
       [](check::TouchStartSeen& seen) {
         // No questions after the start count as a difference, but not when the host was asking
         // before it: the number then says nothing about the start, and the outcome stays as
         // expected.
         seen.asked_before = true;
         seen.questions = 0;
       },
       "as expected", "REAPER asking already before it"},
      {"dirty already and not saved",
       [](check::TouchStartSeen& seen) {
         // A tab that was already dirty cannot show whether the start marked it as changed. The
         // detail has to say that the flag was not told instead of calling the tab clean.
         seen.before.dirty = true;
         seen.after.dirty = true;
       },
       "as expected", "the dirty flag not told (the tab counted as changed before"},
      {"last touched moved",
       [master_track](check::TouchStartSeen& seen) {
         // The last touched track is a trace that is named in the detail but does not turn the
         // outcome into "differs".
         seen.after.last_touched_calls = 1;
         seen.after.last_touched = master_track;
       },
       "as expected", "REAPER's last touched track became the master (the extension cannot"},
      {"no start", [](check::TouchStartSeen& seen) { seen.started = false; }, "could not run",
       "no track of the check's tab is in trim mode"},
  };
  for (const TouchStartCase& given : cases) {
    // A fresh copy for each row, so one row's change does not carry over into the next.
    check::TouchStartSeen seen = clean;
    given.change(seen);
    const ProbeResult result = check::judge_touch_start(seen);
    EXPECT_EQ(result.name, kTouchStartProbe);
    EXPECT_STREQ(probe_outcome_text(result.outcome), given.outcome) << given.name;
    EXPECT_THAT(result.detail, HasSubstr(given.detail)) << given.name;
  }
}

TEST(ReadEndProbeTest, TellsTheHostsEndCallFromTheConsolesMove) {
  // Values of a host that stores on its end call: the trim was 1, the envelope showed 0.5 and the
  // trim became 0.5. The console's move then starts from 1 again and leaves 1, so the two steps
  // can be judged apart.
  check::ReadEndSeen stored;
  stored.trim_before = 1.0;
  stored.shown = 0.5;
  stored.trim_after_host_end = 0.5;
  stored.trim_before_console = 1.0;
  stored.trim_after_console = 1.0;
  struct Row {
    const char* name;
    std::function<void(check::ReadEndSeen&)> change;
    const char* outcome;
    const char* detail;
  };
  // With a shown value of 1, equal to the trim, storing and not storing would both leave 1, so the
  // result is "could not run" rather than a guess. A missing shown value is a separate case with
  // its own reason.
  const std::vector<Row> rows = {
      {"the host stores, the console's move keeps", [](check::ReadEndSeen&) {}, "as expected",
       "the end call set the trim to 0.5, the console's move left the trim as it was"},
      {"the host leaves the trim", [](check::ReadEndSeen& seen) { seen.trim_after_host_end = 1.0; },
       "differs", "the end call left the trim as it was"},
      {"the console's move changed it",
       [](check::ReadEndSeen& seen) { seen.trim_after_console = 0.5; }, "differs",
       "the console's move changed the trim from 1 to 0.5"},
      {"no envelope playing", [](check::ReadEndSeen& seen) { seen.shown = 1.0; }, "could not run",
       "its volume envelope did not play"},
      {"no shown value", [](check::ReadEndSeen& seen) { seen.shown.reset(); }, "could not run",
       "REAPER lacks GetTrackUIVolPan"},
  };
  for (const Row& row : rows) {
    check::ReadEndSeen seen = stored;
    row.change(seen);
    const ProbeResult result = check::judge_read_end(seen);
    EXPECT_STREQ(probe_outcome_text(result.outcome), row.outcome) << row.name;
    EXPECT_THAT(result.detail, HasSubstr(row.detail)) << row.name;
  }
}

TEST_F(EditCheckTest, RunsFromTheHostsStandardInputConsole) {
  std::ostringstream out;
  std::ostringstream err;
  // Drives the same host the fixture loaded the module into, with text commands in place of direct
  // calls.
  sim::HostConsole console(host, out, err);
  // No answer is queued, so nothing is played and the report is expected in the output as soon as
  // the command returns, with no host cycle run by the test.
  console.execute(std::string("action ") + kCheckId);
  EXPECT_EQ(err.str(), "");
  EXPECT_THAT(out.str(), HasSubstr("console move: as expected"));
  // Emptied so that the next expectation cannot be met by the first run's text. The second run
  // names the action by its title, which needs quotes because it contains spaces.
  out.str("");
  console.execute("action \"TALLYWICK: check how this REAPER takes console edits\"");
  EXPECT_THAT(out.str(), HasSubstr("edit path: as expected"));
  console.execute("action NOSUCHACTION");
  EXPECT_THAT(err.str(), HasSubstr("no action 'NOSUCHACTION' is registered"));

  // With Yes answered, the report comes after the host's cycles, as the running host prints it.
  out.str("");
  console.execute("answer yes");
  console.execute(std::string("action ") + kCheckId);
  EXPECT_THAT(out.str(), HasSubstr("play for about two seconds"));
  // The playback probes run on the timer, so the question is in the output by now but the closing
  // line of the report must not be.
  EXPECT_THAT(out.str(), Not(HasSubstr("Your projects: ")));
  for (int cycle = 0; cycle < kMaxCycles && out.str().find("Your projects: ") == std::string::npos;
       ++cycle) {
    host.run_timers();
    // What the check says reaches the output through this call, so without it the loop's condition
    // would not see the report and all the cycles would be used up.
    console.print_messages();
  }
  EXPECT_THAT(out.str(), HasSubstr("touch questions during playback: as expected"));
  // A word that is not one of the four answers brings the usage line on the error output. That
  // stream still holds the earlier message, hence the search for a fragment.
  console.execute("answer maybe");
  EXPECT_THAT(err.str(), HasSubstr("usage: answer yes|no|ok|cancel"));
}

}  // namespace
}  // namespace tallywick
