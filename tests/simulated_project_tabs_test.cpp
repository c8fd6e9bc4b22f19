// The simulated host's project tabs as its commands handle them: a new tab, closing the current
// one and its save prompt, the dirty flag, and the functions the edit check asks.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/reaper_api.h"
#include "sim/project_tabs.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using sim::SimulatedHost;

// Drives a fresh simulated host through the function table that api resolves from it, then checks
// the outcome both through that table and in the host's own state. The undo history links most of
// the tests: edit() records a change and seals it with a point, the point makes the project dirty,
// and the dirty flag decides whether closing the tab asks first. Dialog answers are queued in the
// host, so they have to be set before the call that opens the dialog.
struct ProjectTabsTest : testing::Test {
  ProjectTabsTest() { api.resolve(&SimulatedHost::get_func); }

  // A point after a change: what the user's edit with the mouse leaves.
  void edit(sim::Project& project) {
    sim::Track& track = project.track_count() > 0 ? *project.track(0) : project.add_track();
    const double before = track.volume;
    track.volume = before / 2;
    // The lambda refers to the track itself, so the track must outlive this undo entry. The old
    // volume is copied because the local is gone by the time an undo runs.
    project.undo.record_change("volume", "volume", [&track, before] { track.volume = before; });
    project.undo.add_point("Track volume");
  }

  SimulatedHost host;
  ReaperApi api;
};

TEST_F(ProjectTabsTest, ANewTabComesAfterTheOthersAndIsCurrent) {
  host.add_project(std::make_unique<sim::Project>());
  // The host starts with one project and add_project makes it two, so the command's tab is the
  // third, at index 2. The first tab's handle is kept to select it again by pointer.
  ReaProject* const first = api.EnumProjects(0, nullptr, 0);
  api.Main_OnCommand(sim::kCommandNewProjectTab, 0);
  ASSERT_EQ(host.project_count(), 3);
  EXPECT_EQ(host.current_project_index(), 2);
  EXPECT_EQ(api.EnumProjects(-1, nullptr, 0), api.EnumProjects(2, nullptr, 0));
  api.SelectProjectInstance(first);
  EXPECT_EQ(host.current_project_index(), 0);
}

TEST_F(ProjectTabsTest, TheDirtyFlagFollowsTheUndoHistoryNotBareChanges) {
  sim::Project& project = host.project();
  EXPECT_EQ(api.IsProjectDirty(nullptr), 0) << "a new project";
  EXPECT_EQ(api.Undo_CanUndo2(nullptr), nullptr);
  project.add_track();
  api.SetMediaTrackInfo_Value(api.GetTrack(nullptr, 0), "B_MUTE", 1.0);
  EXPECT_EQ(api.IsProjectDirty(nullptr), 0) << "a change without a point leaves it clean";
  edit(project);
  EXPECT_EQ(api.IsProjectDirty(nullptr), 1);
  EXPECT_STREQ(api.Undo_CanUndo2(nullptr), "Track volume");
  // Takes back the only point, so there is nothing left to undo, yet the flag stays at 1:
  // dirtiness is not worked out from whether an undo is available.
  api.Main_OnCommand(40029, 0);
  EXPECT_EQ(api.Undo_CanUndo2(nullptr), nullptr);
  EXPECT_EQ(api.IsProjectDirty(nullptr), 1) << "undone back to the start still needs saving";
  host.set_prompt_to_save(false);
  EXPECT_EQ(api.IsProjectDirty(nullptr), 0) << "the user turned the prompt off";
}

struct CloseCase {
  const char* name;
  bool dirty;
  // A dirty project with 0 here gets the unanswered prompt, which counts as Cancel and keeps the
  // tab.
  int button;  // 0: none queued
  bool closed;
  bool asked;
};

class CloseTabTest : public ProjectTabsTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTabTest, ClosingAskedOnlyForAProjectThatNeedsSaving) {
  // With a second project open, a successful close leaves one tab and a refused one leaves two.
  host.add_project(std::make_unique<sim::Project>());
  host.switch_project(1);
  if (GetParam().dirty) edit(host.project());
  if (GetParam().button != 0) host.answer_next_dialog(GetParam().button);
  api.Main_OnCommand(sim::kCommandCloseProjectTab, 0);
  EXPECT_EQ(host.project_count(), GetParam().closed ? 1 : 2);
  // This must be a fatal assertion, because the block below reads the first box and would index an
  // empty list without it.
  ASSERT_EQ(host.message_boxes().size(), GetParam().asked ? 1u : 0u);
  if (GetParam().asked) {
    EXPECT_EQ(host.message_boxes()[0].title, "REAPER");
    EXPECT_EQ(host.message_boxes()[0].type, 3) << "Yes, No, Cancel";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseTabTest,
    testing::Values(CloseCase{"Clean", false, 0, true, false},
                    CloseCase{"DirtyCancelled", true, 0, false, true},
                    CloseCase{"DirtyNo", true, 7, true, true},
                    CloseCase{"DirtyYesAsksForAFileNameNotModelled", true, 6, false, true}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(ProjectTabsTest, ARenamedFxIsListedUnderItsNewNameAndKeepsItsOwn) {
  MediaTrack* const track = host.project().add_track().handle();
  const int fx = api.TrackFX_AddByName(track, "ReaEQ", false, -1);
  ASSERT_EQ(fx, 0);
  ASSERT_TRUE(api.TrackFX_SetNamedConfigParm(track, fx, "renamed_name", "Vocal EQ"));
  char text[64] = {};
  ASSERT_TRUE(api.TrackFX_GetFXName(track, fx, text, sizeof text));
  EXPECT_STREQ(text, "Vocal EQ");
  for (const char* key : {"fx_name", "original_name"}) {
    ASSERT_TRUE(api.TrackFX_GetNamedConfigParm(track, fx, key, text, sizeof text)) << key;
    EXPECT_STREQ(text, "VST: ReaEQ (Cockos)") << key;
  }
  ASSERT_TRUE(api.TrackFX_GetNamedConfigParm(track, fx, "renamed_name", text, sizeof text));
  EXPECT_STREQ(text, "Vocal EQ");
  // An FX change of the history: a point takes it, an undo takes it back.
  api.Undo_OnStateChangeEx2(nullptr, "Rename FX", 2, 0);
  api.Main_OnCommand(40029, 0);
  ASSERT_TRUE(api.TrackFX_GetFXName(track, fx, text, sizeof text));
  EXPECT_STREQ(text, "VST: ReaEQ (Cockos)");
}

TEST_F(ProjectTabsTest, TheHostsVersionAndMessageBoxesWithAChoice) {
  ASSERT_NE(api.GetAppVersion, nullptr);
  EXPECT_STREQ(api.GetAppVersion(), "7.27/tallywick-host");
  ShowMessageBoxFn box = reinterpret_cast<ShowMessageBoxFn>(SimulatedHost::get_func("MB"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box("info", "t", 0), 1) << "OK only";
  EXPECT_EQ(box("play?", "t", 4), 7) << "yes/no without an answer: No";
  EXPECT_EQ(box("save?", "t", 3), 2) << "yes/no/cancel without an answer: Cancel";
  // The queued answer serves the next box. Unanswered boxes are recorded too, so the count ends at
  // three plus this one.
  host.answer_next_dialog(6);
  EXPECT_EQ(box("play?", "t", 4), 6);
  EXPECT_EQ(host.message_boxes().size(), 4u);
}

}  // namespace
}  // namespace tallywick
