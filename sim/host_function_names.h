#pragma once

// The functions the simulated host offers by name: the 42 of the extension's host API table,
// in its order, the message functions the extension's entry looks up, then the functions that
// edit the way the host's own user interface and control surfaces do (sim/host_edit_functions.cpp),
// then those about projects, their tabs and the host itself (sim/project_tab_functions.cpp), then
// those about track groups (sim/track_group_functions.cpp), then those about the extension
// state (sim/extension_state_functions.cpp).

#include <cstddef>
#include <optional>
#include <string_view>

namespace tallywick::sim {

enum class HostFunction {
  EnumProjects,
  CountTracks,
  GetTrack,
  GetMasterTrack,
  GetTrackName,
  GetMediaTrackInfo_Value,
  GetTrackUIVolPan,
  Track_GetPeakInfo,
  SetMediaTrackInfo_Value,
  GetSetProjectInfo,
  GetAudioDeviceInfo,
  Main_OnCommand,
  GetPlayStateEx,
  GetTrackColor,
  ColorFromNative,
  GetTrackNumSends,
  GetTrackSendUIVolPan,
  GetTrackSendUIMute,
  GetTrackSendName,
  SetTrackSendUIVol,
  SetTrackSendUIPan,
  ToggleTrackSendUIMute,
  GetSetTrackSendInfo,
  TrackFX_GetCount,
  TrackFX_AddByName,
  TrackFX_GetFXName,
  TrackFX_GetEnabled,
  TrackFX_GetOffline,
  TrackFX_GetNamedConfigParm,
  TrackFX_SetEnabled,
  TrackFX_GetNumParams,
  TrackFX_GetEQParam,
  TrackFX_GetEQBandEnabled,
  TrackFX_SetEQBandEnabled,
  TrackFX_SetEQParam,
  TrackFX_SetNamedConfigParm,
  TrackFX_GetParamName,
  TrackFX_GetParamNormalized,
  TrackFX_SetParamNormalized,
  TrackFX_GetFormattedParamValue,
  TrackFX_GetParameterStepSizes,
  TrackFX_FormatParamValueNormalized,
  TrackFX_GetFXGUID,
  GetTrackGUID,
  MB,
  ShowMessageBox,
  ShowConsoleMsg,
  SetTrackUIVolume,
  SetTrackUIPan,
  SetTrackUIMute,
  SetTrackUISolo,
  SetTrackUIRecArm,
  SetTrackUIPolarity,
  CSurf_OnVolumeChangeEx,
  CSurf_OnPanChangeEx,
  CSurf_OnMuteChangeEx,
  CSurf_OnSoloChangeEx,
  CSurf_OnRecArmChangeEx,
  CSurf_OnSelectedChange,
  CSurf_FlushUndo,
  CSurf_SetSurfaceVolume,
  CSurf_SetSurfacePan,
  CSurf_SetSurfaceMute,
  CSurf_SetSurfaceSelected,
  CSurf_SetSurfaceSolo,
  CSurf_SetSurfaceRecArm,
  SetOnlyTrackSelected,
  SetTrackAutomationMode,
  GetTrackAutomationMode,
  GetGlobalAutomationOverride,
  TrackFX_EndParamEdit,
  Undo_OnStateChangeEx2,
  Undo_BeginBlock2,
  Undo_EndBlock2,
  Undo_CanUndo2,
  IsProjectDirty,
  GetAppVersion,
  GetResourcePath,
  CSurf_GetTouchState,
  SelectProjectInstance,
  InsertTrackInProject,
  GetAllProjectPlayStates,
  OnStopButtonEx,
  Main_SaveProjectEx,
  GetSetTrackGroupMembership,
  SetExtState,
  GetExtState,
  HasExtState,
  DeleteExtState,
};

inline constexpr std::size_t kHostFunctionCount =
    static_cast<std::size_t>(HostFunction::DeleteExtState) + 1;
// The first of the edit functions; every function from here up to the project functions is one
// of them.
inline constexpr HostFunction kFirstEditFunction = HostFunction::SetTrackUIVolume;
// The first of the functions about projects, their tabs and the host itself
// (sim/project_tab_functions.cpp); every function from here on is one of them.
inline constexpr HostFunction kFirstProjectFunction = HostFunction::Undo_CanUndo2;
// The first of the functions about track groups (sim/track_group_functions.cpp); every function
// from here up to the extension state functions is one of them.
inline constexpr HostFunction kFirstGroupFunction = HostFunction::GetSetTrackGroupMembership;
// The first of the functions about the extension state (sim/extension_state_functions.cpp);
// every function from here on is one of them.
inline constexpr HostFunction kFirstExtensionStateFunction = HostFunction::SetExtState;

std::string_view host_function_name(HostFunction function);
std::optional<HostFunction> host_function_by_name(std::string_view name);

}  // namespace tallywick::sim
