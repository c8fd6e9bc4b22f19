/*
 * Checks how ReaperApi::resolve() fills its table of host function pointers from a lookup by name.
 * A fake lookup records the names it is asked for and gives each known name its own address, so
 * the tests can compare the request order and the raw slots with kTableOrder. The rest covers the
 * split into required and optional names, which decides valid() and the two missing lists. The
 * lookup's state is global, so it has to be reset before each test.
 */
#include "host/reaper_api.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tallywick {
namespace {

// The order is part of the test: position i here must match the i-th lookup, the i-th pointer in
// ReaperApi and fake_functions[i]. The optional edit functions must stay at the end, since
// kOptional takes them by counting back from there.
constexpr std::array<std::string_view, ReaperApi::kFunctionCount> kTableOrder = {
    "EnumProjects",
    "CountTracks",
    "GetTrack",
    "GetMasterTrack",
    "GetTrackName",
    "GetMediaTrackInfo_Value",
    "GetTrackUIVolPan",
    "Track_GetPeakInfo",
    "SetMediaTrackInfo_Value",
    "GetSetProjectInfo",
    "GetAudioDeviceInfo",
    "Main_OnCommand",
    "GetPlayStateEx",
    "GetTrackColor",
    "ColorFromNative",
    "GetTrackNumSends",
    "GetTrackSendUIVolPan",
    "GetTrackSendUIMute",
    "GetTrackSendName",
    "SetTrackSendUIVol",
    "SetTrackSendUIPan",
    "ToggleTrackSendUIMute",
    "GetSetTrackSendInfo",
    "TrackFX_GetCount",
    "TrackFX_AddByName",
    "TrackFX_GetFXName",
    "TrackFX_GetEnabled",
    "TrackFX_GetOffline",
    "TrackFX_GetNamedConfigParm",
    "TrackFX_SetEnabled",
    "TrackFX_GetNumParams",
    "TrackFX_GetEQParam",
    "TrackFX_GetEQBandEnabled",
    "TrackFX_SetEQBandEnabled",
    "TrackFX_SetEQParam",
    "TrackFX_SetNamedConfigParm",
    "TrackFX_GetParamName",
    "TrackFX_GetParamNormalized",
    "TrackFX_SetParamNormalized",
    "TrackFX_GetFormattedParamValue",
    "TrackFX_GetParameterStepSizes",
    "TrackFX_FormatParamValueNormalized",
    "SetTrackUIVolume",
    "SetTrackUIPan",
    "SetTrackUIMute",
    "SetTrackUISolo",
    "SetTrackUIRecArm",
    "SetTrackUIPolarity",
    "CSurf_OnVolumeChangeEx",
    "CSurf_OnPanChangeEx",
    "CSurf_OnMuteChangeEx",
    "CSurf_OnSoloChangeEx",
    "CSurf_OnRecArmChangeEx",
    "CSurf_OnSelectedChange",
    "CSurf_FlushUndo",
    "CSurf_SetSurfaceVolume",
    "CSurf_SetSurfacePan",
    "CSurf_SetSurfaceMute",
    "CSurf_SetSurfaceSelected",
    "CSurf_SetSurfaceSolo",
    "CSurf_SetSurfaceRecArm",
    "SetOnlyTrackSelected",
    "SetTrackAutomationMode",
    "TrackFX_EndParamEdit",
    "Undo_OnStateChangeEx2",
    "TrackFX_GetFXGUID",
    "GetTrackGUID",
    "Undo_CanUndo2",
    "IsProjectDirty",
    "GetAppVersion",
    "GetResourcePath",
    "CSurf_GetTouchState",
    "SelectProjectInstance",
    "InsertTrackInProject",
    "GetAllProjectPlayStates",
    "OnStopButtonEx",
    "Main_SaveProjectEx",
    "GetSetTrackGroupMembership",
    "GetGlobalAutomationOverride"};

// The table ends with the edit functions, the FX and track identities, the edit check's functions and the
// group membership and the automation override, which older hosts lack; all of them are optional.
constexpr std::size_t kEditFunctionCount = 37;
// These stand among required names further up the table, so they are listed by hand. Keep them in
// table order, because missing_optional() is compared with kOptional element by element.
constexpr std::array<std::string_view, 5> kOptionalReaders = {
    "GetTrackUIVolPan", "Track_GetPeakInfo", "GetPlayStateEx", "TrackFX_GetOffline",
    "TrackFX_GetNamedConfigParm"};

// Every optional name in table order: the five readers, then the edit functions.
const std::vector<std::string> kOptional = [] {
  std::vector<std::string> names(kOptionalReaders.begin(), kOptionalReaders.end());
  // With the 79 names above, the last 37 start at index 42, SetTrackUIVolume. A name added to the
  // tail needs kEditFunctionCount raised too, or the first edit function would drop out of the
  // list.
  names.insert(names.end(), kTableOrder.end() - kEditFunctionCount, kTableOrder.end());
  return names;
}();

bool is_optional(std::string_view name) {
  for (const std::string& optional : kOptional) {
    if (optional == name) return true;
  }
  return false;
}

// A fake host: every known name yields a distinct address (never called); `missing` yields null.
std::vector<std::string> asked;
std::string missing;
// Element i stands for the function at position i, so the address found in a slot tells which name
// was resolved into it.
std::array<char, ReaperApi::kFunctionCount> fake_functions;

// A plain function pointer carries no context, so the lookup works on globals. The name is
// recorded before the null check, so asked also lists a lookup that fails.
void* fake_lookup(const char* name) {
  asked.emplace_back(name);
  if (name == missing) return nullptr;
  for (std::size_t i = 0; i < kTableOrder.size(); ++i) {
    if (kTableOrder[i] == name) return &fake_functions[i];
  }
  return nullptr;
}

// The table is kFunctionCount pointers in a row; reading it as such shows which name landed in
// which slot.
std::array<void*, ReaperApi::kFunctionCount> slots(const ReaperApi& api) {
  // These checks fail the build if ReaperApi gains another data member, a virtual function or
  // padding, any of which would make the copy below misread the slots.
  static_assert(std::is_standard_layout_v<ReaperApi>);
  static_assert(sizeof(ReaperApi) == ReaperApi::kFunctionCount * sizeof(void*));
  std::array<void*, ReaperApi::kFunctionCount> result;
  std::memcpy(result.data(), &api, sizeof api);
  return result;
}

// Clears what an earlier test left in the globals; without this, asked would keep growing and the
// count and order checks would fail.
class ReaperApiTest : public testing::Test {
 protected:
  void SetUp() override {
    asked.clear();
    missing.clear();
  }
};

TEST_F(ReaperApiTest, ResolvesEveryNameInTableOrderIntoItsOwnMember) {
  ReaperApi api;
  api.resolve(&fake_lookup);
  // A fatal check, because the loop below indexes asked by table position and would run past its
  // end if lookups were skipped.
  ASSERT_EQ(asked.size(), kTableOrder.size());
  const auto resolved = slots(api);
  for (std::size_t i = 0; i < kTableOrder.size(); ++i) {
    EXPECT_EQ(asked[i], kTableOrder[i]);
    EXPECT_EQ(resolved[i], &fake_functions[i]) << kTableOrder[i];
  }
  EXPECT_TRUE(api.valid());
  EXPECT_TRUE(api.missing_required().empty());
  EXPECT_TRUE(api.missing_optional().empty());
  // With 5 readers and 37 edit functions optional, 42 of the 79 names may be absent, which leaves
  // 37 required.
  EXPECT_EQ(ReaperApi::kFunctionCount - static_cast<int>(kOptional.size()),
            ReaperApi::kRequiredCount);
}

TEST_F(ReaperApiTest, NullLookupClearsAnEarlierTable) {
  ReaperApi api;
  // Fills the table first, so the null slots below must come from the second call.
  api.resolve(&fake_lookup);
  api.resolve(nullptr);
  for (void* slot : slots(api)) EXPECT_EQ(slot, nullptr);
  EXPECT_FALSE(api.valid());
  EXPECT_EQ(api.missing_required().size(), static_cast<std::size_t>(ReaperApi::kRequiredCount));
  EXPECT_EQ(api.missing_optional(), kOptional) << "every optional name, in table order";
}

TEST_F(ReaperApiTest, DefaultTableIsAllNullAndConstantInitialised) {
  // constinit makes the build fail if the default constructor cannot run at compile time, and it
  // needs static storage, hence the static local.
  static constinit ReaperApi api;
  for (void* slot : slots(api)) EXPECT_EQ(slot, nullptr);
  EXPECT_FALSE(api.valid());
}

// Each name taken away in turn: only a required one makes the table invalid, and it is the one
// reported missing.
class MissingFunction : public testing::TestWithParam<std::string_view> {};

TEST_P(MissingFunction, OnlyRequiredOnesInvalidateTheTable) {
  // This suite does not derive from ReaperApiTest, so it resets the globals itself.
  asked.clear();
  missing = GetParam();
  ReaperApi api;
  api.resolve(&fake_lookup);
  // Cleared as soon as the lookups are done, so the withheld name cannot leak into a later test.
  missing.clear();
  EXPECT_EQ(asked.size(), kTableOrder.size()) << "a missing name must not stop the lookups";
  const bool optional = is_optional(GetParam());
  // Without GetPlayStateEx the table stays valid; without GetTrack it does not.
  EXPECT_EQ(api.valid(), optional);
  const std::vector<std::string> just_this{std::string(GetParam())};
  if (optional) {
    EXPECT_TRUE(api.missing_required().empty());
    EXPECT_EQ(api.missing_optional(), just_this);
  } else {
    EXPECT_EQ(api.missing_required(), just_this);
    EXPECT_TRUE(api.missing_optional().empty());
  }
}

// Runs one case per table name and puts the function's name in the test name, so a failure shows
// which function was withheld. Test names allow only letters, digits and underscores, which a new
// table entry must respect.
INSTANTIATE_TEST_SUITE_P(EachName, MissingFunction, testing::ValuesIn(kTableOrder),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tallywick
