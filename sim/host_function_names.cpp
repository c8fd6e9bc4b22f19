/*
 * Translates between HostFunction values and the host's spelling of their names, in both
 * directions. One constant array serves both: a value's number is its index, so value to name is a
 * direct lookup and name to value is a search that turns the index found back into the enumerator.
 * Nothing here changes at run time, so calls need no order.
 */
#include "sim/host_function_names.h"

#include <array>

namespace tallywick::sim {
namespace {

// Must follow the declaration order of HostFunction. Too many names fail to compile, but two
// swapped names, or one left out, still compile: a missing name shifts those after it down by one
// and leaves an empty view at the end.
constexpr std::array<std::string_view, kHostFunctionCount> kNames = {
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
    "TrackFX_GetFXGUID",
    "GetTrackGUID",
    "MB",
    "ShowMessageBox",
    "ShowConsoleMsg",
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
    "GetTrackAutomationMode",
    "GetGlobalAutomationOverride",
    "TrackFX_EndParamEdit",
    "Undo_OnStateChangeEx2",
    "Undo_BeginBlock2",
    "Undo_EndBlock2",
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
    "SetExtState",
    "GetExtState",
    "HasExtState",
    "DeleteExtState",
};

}  // namespace

// The value must be below kHostFunctionCount, as the index is not checked. The view points into a
// string literal, so it stays valid for the whole run.
std::string_view host_function_name(HostFunction function) {
  return kNames[static_cast<std::size_t>(function)];
}

std::optional<HostFunction> host_function_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // Whole names are compared, case included: "GetTrack" passes "EnumProjects" and "CountTracks"
    // and matches at 2, never at "GetTrackName".
    if (kNames[i] == name) {
      return static_cast<HostFunction>(i);
    }
  }
  return std::nullopt;
}

}  // namespace tallywick::sim
