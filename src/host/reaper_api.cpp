/*
 * Fills a struct of host function pointers by name and reports which ones the host did not supply.
 * All four methods walk one list that pairs each name with its member and a required flag; they
 * differ only in the lambda they hand to it. resolve() has to come first, because until then all
 * members are null, valid() is false and the missing lists name everything. Nothing is cached, so
 * the other three judge the pointers as they are at the time of the call.
 */
#include "host/reaper_api.h"

#include <type_traits>

namespace tallywick {
namespace {

// Calls visit(name, required, member) for every member in table order, so resolving,
// validating and naming the members cannot drift apart.
template <typename Api, typename Visit>
void for_each_function(Api& api, Visit&& visit) {
  // Api is deduced as ReaperApi or const ReaperApi, so the same list gives resolve() writable
  // members and the checks read-only ones. A new host function needs its line here as well as its
  // member: without the line it would stay null and no check would report it.
  visit("EnumProjects", true, api.EnumProjects);
  visit("CountTracks", true, api.CountTracks);
  visit("GetTrack", true, api.GetTrack);
  visit("GetMasterTrack", true, api.GetMasterTrack);
  visit("GetTrackName", true, api.GetTrackName);
  visit("GetMediaTrackInfo_Value", true, api.GetMediaTrackInfo_Value);
  // With false the name is still looked up, but a null result leaves valid() true, so callers must
  // test the member before calling it.
  visit("GetTrackUIVolPan", false, api.GetTrackUIVolPan);
  visit("Track_GetPeakInfo", false, api.Track_GetPeakInfo);
  visit("SetMediaTrackInfo_Value", true, api.SetMediaTrackInfo_Value);
  visit("GetSetProjectInfo", true, api.GetSetProjectInfo);
  visit("GetAudioDeviceInfo", true, api.GetAudioDeviceInfo);
  visit("Main_OnCommand", true, api.Main_OnCommand);
  visit("GetPlayStateEx", false, api.GetPlayStateEx);
  visit("GetTrackColor", true, api.GetTrackColor);
  visit("ColorFromNative", true, api.ColorFromNative);
  visit("GetTrackNumSends", true, api.GetTrackNumSends);
  visit("GetTrackSendUIVolPan", true, api.GetTrackSendUIVolPan);
  visit("GetTrackSendUIMute", true, api.GetTrackSendUIMute);
  visit("GetTrackSendName", true, api.GetTrackSendName);
  visit("SetTrackSendUIVol", true, api.SetTrackSendUIVol);
  visit("SetTrackSendUIPan", true, api.SetTrackSendUIPan);
  visit("ToggleTrackSendUIMute", true, api.ToggleTrackSendUIMute);
  visit("GetSetTrackSendInfo", true, api.GetSetTrackSendInfo);
  visit("TrackFX_GetCount", true, api.TrackFX_GetCount);
  visit("TrackFX_AddByName", true, api.TrackFX_AddByName);
  visit("TrackFX_GetFXName", true, api.TrackFX_GetFXName);
  visit("TrackFX_GetEnabled", true, api.TrackFX_GetEnabled);
  visit("TrackFX_GetOffline", false, api.TrackFX_GetOffline);
  visit("TrackFX_GetNamedConfigParm", false, api.TrackFX_GetNamedConfigParm);
  visit("TrackFX_SetEnabled", true, api.TrackFX_SetEnabled);
  visit("TrackFX_GetNumParams", true, api.TrackFX_GetNumParams);
  visit("TrackFX_GetEQParam", true, api.TrackFX_GetEQParam);
  visit("TrackFX_GetEQBandEnabled", true, api.TrackFX_GetEQBandEnabled);
  visit("TrackFX_SetEQBandEnabled", true, api.TrackFX_SetEQBandEnabled);
  visit("TrackFX_SetEQParam", true, api.TrackFX_SetEQParam);
  visit("TrackFX_SetNamedConfigParm", true, api.TrackFX_SetNamedConfigParm);
  visit("TrackFX_GetParamName", true, api.TrackFX_GetParamName);
  visit("TrackFX_GetParamNormalized", true, api.TrackFX_GetParamNormalized);
  visit("TrackFX_SetParamNormalized", true, api.TrackFX_SetParamNormalized);
  visit("TrackFX_GetFormattedParamValue", true, api.TrackFX_GetFormattedParamValue);
  visit("TrackFX_GetParameterStepSizes", true, api.TrackFX_GetParameterStepSizes);
  visit("TrackFX_FormatParamValueNormalized", true, api.TrackFX_FormatParamValueNormalized);
  // From here to the end every entry is optional: 37 of them, which with the five among the first
  // 42 makes 42 optional and 37 required.
  visit("SetTrackUIVolume", false, api.SetTrackUIVolume);
  visit("SetTrackUIPan", false, api.SetTrackUIPan);
  // The four switch setters share one pointer type, so a name paired with the wrong member would
  // compile and call the wrong function. The same holds for the CSurf_ groups below.
  visit("SetTrackUIMute", false, api.SetTrackUIMute);
  visit("SetTrackUISolo", false, api.SetTrackUISolo);
  visit("SetTrackUIRecArm", false, api.SetTrackUIRecArm);
  visit("SetTrackUIPolarity", false, api.SetTrackUIPolarity);
  visit("CSurf_OnVolumeChangeEx", false, api.CSurf_OnVolumeChangeEx);
  visit("CSurf_OnPanChangeEx", false, api.CSurf_OnPanChangeEx);
  visit("CSurf_OnMuteChangeEx", false, api.CSurf_OnMuteChangeEx);
  visit("CSurf_OnSoloChangeEx", false, api.CSurf_OnSoloChangeEx);
  visit("CSurf_OnRecArmChangeEx", false, api.CSurf_OnRecArmChangeEx);
  visit("CSurf_OnSelectedChange", false, api.CSurf_OnSelectedChange);
  visit("CSurf_FlushUndo", false, api.CSurf_FlushUndo);
  visit("CSurf_SetSurfaceVolume", false, api.CSurf_SetSurfaceVolume);
  visit("CSurf_SetSurfacePan", false, api.CSurf_SetSurfacePan);
  visit("CSurf_SetSurfaceMute", false, api.CSurf_SetSurfaceMute);
  visit("CSurf_SetSurfaceSelected", false, api.CSurf_SetSurfaceSelected);
  visit("CSurf_SetSurfaceSolo", false, api.CSurf_SetSurfaceSolo);
  visit("CSurf_SetSurfaceRecArm", false, api.CSurf_SetSurfaceRecArm);
  visit("SetOnlyTrackSelected", false, api.SetOnlyTrackSelected);
  visit("SetTrackAutomationMode", false, api.SetTrackAutomationMode);
  visit("TrackFX_EndParamEdit", false, api.TrackFX_EndParamEdit);
  visit("Undo_OnStateChangeEx2", false, api.Undo_OnStateChangeEx2);
  visit("TrackFX_GetFXGUID", false, api.TrackFX_GetFXGUID);
  visit("GetTrackGUID", false, api.GetTrackGUID);
  visit("Undo_CanUndo2", false, api.Undo_CanUndo2);
  visit("IsProjectDirty", false, api.IsProjectDirty);
  visit("GetAppVersion", false, api.GetAppVersion);
  visit("GetResourcePath", false, api.GetResourcePath);
  visit("CSurf_GetTouchState", false, api.CSurf_GetTouchState);
  visit("SelectProjectInstance", false, api.SelectProjectInstance);
  visit("InsertTrackInProject", false, api.InsertTrackInProject);
  visit("GetAllProjectPlayStates", false, api.GetAllProjectPlayStates);
  visit("OnStopButtonEx", false, api.OnStopButtonEx);
  visit("Main_SaveProjectEx", false, api.Main_SaveProjectEx);
  visit("GetSetTrackGroupMembership", false, api.GetSetTrackGroupMembership);
  visit("GetGlobalAutomationOverride", false, api.GetGlobalAutomationOverride);
}

}  // namespace

void ReaperApi::resolve(LookupFn lookup) {
  *this = ReaperApi{};
  // The members were cleared just before, so a null lookup leaves the struct empty, and a second
  // resolve() keeps no pointer from the first.
  if (lookup == nullptr) {
    return;
  }
  // The lambda is generic because the members have different pointer types. decltype(member) is a
  // reference, which has to be stripped to name the type to cast to. The cast checks nothing: the
  // signature in reaper_types.h must match the host's function, or the call itself goes wrong. A
  // name the host answers with null leaves a null member.
  for_each_function(*this, [lookup](const char* name, bool, auto& member) {
    // The host hands out functions as untyped pointers; POSIX guarantees the round trip.
    member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(lookup(name));
  });
}

// The walk cannot stop early, so the flag starts true and one missing required member turns it
// false for good.
bool ReaperApi::valid() const {
  bool all_present = true;
  for_each_function(*this, [&all_present](const char*, bool required, const auto& member) {
    if (required && member == nullptr) {
      all_present = false;
    }
  });
  return all_present;
}

// Uses the same test as valid(), so the list is empty exactly when valid() is true. The names are
// copied into strings the caller owns.
std::vector<std::string> ReaperApi::missing_required() const {
  std::vector<std::string> missing;
  for_each_function(*this, [&missing](const char* name, bool required, const auto& member) {
    if (required && member == nullptr) {
      missing.emplace_back(name);
    }
  });
  return missing;
}

// The counterpart for entries marked false; no name appears in both lists. On a struct that was
// never resolved, this one returns 42 names and missing_required() 37. A non-empty result does not
// make the struct invalid.
std::vector<std::string> ReaperApi::missing_optional() const {
  std::vector<std::string> missing;
  for_each_function(*this, [&missing](const char* name, bool required, const auto& member) {
    if (!required && member == nullptr) {
      missing.emplace_back(name);
    }
  });
  return missing;
}

}  // namespace tallywick
