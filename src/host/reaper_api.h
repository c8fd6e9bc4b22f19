#pragma once

#include <string>
#include <vector>

#include "host/reaper_types.h"

namespace tallywick {

// The host functions the extension calls, looked up by name once on load and then copied into
// the poller. Members are named after the host functions and keep the host table's order.
// Every pointer may be null: `valid()` tells whether the required ones are all there; the
// optional ones (GetTrackUIVolPan, Track_GetPeakInfo, GetPlayStateEx, TrackFX_GetOffline,
// TrackFX_GetNamedConfigParm, and the edit functions, the FX identity and the edit check's
// functions after the first 42, which older hosts lack) are tested before each use.
struct ReaperApi {
  using LookupFn = void* (*)(const char* name);

  static constexpr int kFunctionCount = 79;
  static constexpr int kRequiredCount = 37;

  EnumProjectsFn EnumProjects = nullptr;
  CountTracksFn CountTracks = nullptr;
  GetTrackFn GetTrack = nullptr;
  GetMasterTrackFn GetMasterTrack = nullptr;
  GetTrackNameFn GetTrackName = nullptr;
  GetMediaTrackInfo_ValueFn GetMediaTrackInfo_Value = nullptr;
  GetTrackUIVolPanFn GetTrackUIVolPan = nullptr;
  Track_GetPeakInfoFn Track_GetPeakInfo = nullptr;
  SetMediaTrackInfo_ValueFn SetMediaTrackInfo_Value = nullptr;
  GetSetProjectInfoFn GetSetProjectInfo = nullptr;
  GetAudioDeviceInfoFn GetAudioDeviceInfo = nullptr;
  Main_OnCommandFn Main_OnCommand = nullptr;
  GetPlayStateExFn GetPlayStateEx = nullptr;
  GetTrackColorFn GetTrackColor = nullptr;
  ColorFromNativeFn ColorFromNative = nullptr;
  GetTrackNumSendsFn GetTrackNumSends = nullptr;
  GetTrackSendUIVolPanFn GetTrackSendUIVolPan = nullptr;
  GetTrackSendUIMuteFn GetTrackSendUIMute = nullptr;
  GetTrackSendNameFn GetTrackSendName = nullptr;
  SetTrackSendUIVolFn SetTrackSendUIVol = nullptr;
  SetTrackSendUIPanFn SetTrackSendUIPan = nullptr;
  ToggleTrackSendUIMuteFn ToggleTrackSendUIMute = nullptr;
  GetSetTrackSendInfoFn GetSetTrackSendInfo = nullptr;
  TrackFX_GetCountFn TrackFX_GetCount = nullptr;
  TrackFX_AddByNameFn TrackFX_AddByName = nullptr;
  TrackFX_GetFXNameFn TrackFX_GetFXName = nullptr;
  TrackFX_GetEnabledFn TrackFX_GetEnabled = nullptr;
  TrackFX_GetOfflineFn TrackFX_GetOffline = nullptr;
  TrackFX_GetNamedConfigParmFn TrackFX_GetNamedConfigParm = nullptr;
  TrackFX_SetEnabledFn TrackFX_SetEnabled = nullptr;
  TrackFX_GetNumParamsFn TrackFX_GetNumParams = nullptr;
  TrackFX_GetEQParamFn TrackFX_GetEQParam = nullptr;
  TrackFX_GetEQBandEnabledFn TrackFX_GetEQBandEnabled = nullptr;
  TrackFX_SetEQBandEnabledFn TrackFX_SetEQBandEnabled = nullptr;
  TrackFX_SetEQParamFn TrackFX_SetEQParam = nullptr;
  TrackFX_SetNamedConfigParmFn TrackFX_SetNamedConfigParm = nullptr;
  TrackFX_GetParamNameFn TrackFX_GetParamName = nullptr;
  TrackFX_GetParamNormalizedFn TrackFX_GetParamNormalized = nullptr;
  TrackFX_SetParamNormalizedFn TrackFX_SetParamNormalized = nullptr;
  TrackFX_GetFormattedParamValueFn TrackFX_GetFormattedParamValue = nullptr;
  TrackFX_GetParameterStepSizesFn TrackFX_GetParameterStepSizes = nullptr;
  TrackFX_FormatParamValueNormalizedFn TrackFX_FormatParamValueNormalized = nullptr;

  // Edits the way the host's own mixer and control surfaces make them (mixer/host_edits.h).
  SetTrackUIVolumeFn SetTrackUIVolume = nullptr;
  SetTrackUIPanFn SetTrackUIPan = nullptr;
  SetTrackUISwitchFn SetTrackUIMute = nullptr;
  SetTrackUISwitchFn SetTrackUISolo = nullptr;
  SetTrackUISwitchFn SetTrackUIRecArm = nullptr;
  SetTrackUISwitchFn SetTrackUIPolarity = nullptr;
  CSurf_OnVolumeChangeExFn CSurf_OnVolumeChangeEx = nullptr;
  CSurf_OnPanChangeExFn CSurf_OnPanChangeEx = nullptr;
  CSurf_OnSwitchChangeExFn CSurf_OnMuteChangeEx = nullptr;
  CSurf_OnSwitchChangeExFn CSurf_OnSoloChangeEx = nullptr;
  CSurf_OnSwitchChangeExFn CSurf_OnRecArmChangeEx = nullptr;
  CSurf_OnSelectedChangeFn CSurf_OnSelectedChange = nullptr;
  CSurf_FlushUndoFn CSurf_FlushUndo = nullptr;
  CSurf_SetSurfaceLevelFn CSurf_SetSurfaceVolume = nullptr;
  CSurf_SetSurfaceLevelFn CSurf_SetSurfacePan = nullptr;
  CSurf_SetSurfaceFlagFn CSurf_SetSurfaceMute = nullptr;
  CSurf_SetSurfaceFlagFn CSurf_SetSurfaceSelected = nullptr;
  CSurf_SetSurfaceFlagFn CSurf_SetSurfaceSolo = nullptr;
  CSurf_SetSurfaceFlagFn CSurf_SetSurfaceRecArm = nullptr;
  SetOnlyTrackSelectedFn SetOnlyTrackSelected = nullptr;
  SetTrackAutomationModeFn SetTrackAutomationMode = nullptr;
  TrackFX_EndParamEditFn TrackFX_EndParamEdit = nullptr;
  Undo_OnStateChangeEx2Fn Undo_OnStateChangeEx2 = nullptr;
  // Which FX an address holds, across moves (mixer/fx_rows.h).
  TrackFX_GetFXGUIDFn TrackFX_GetFXGUID = nullptr;
  // Which track a console's position named, across moves (mixer/snapshot_targets.h).
  GetTrackGUIDFn GetTrackGUID = nullptr;
  // What the edit check measures with and how it opens and leaves its scratch project
  // (check/edit_check.h).
  Undo_CanUndo2Fn Undo_CanUndo2 = nullptr;
  IsProjectDirtyFn IsProjectDirty = nullptr;
  GetAppVersionFn GetAppVersion = nullptr;
  GetResourcePathFn GetResourcePath = nullptr;
  CSurf_GetTouchStateFn CSurf_GetTouchState = nullptr;
  SelectProjectInstanceFn SelectProjectInstance = nullptr;
  InsertTrackInProjectFn InsertTrackInProject = nullptr;
  GetAllProjectPlayStatesFn GetAllProjectPlayStates = nullptr;
  OnStopButtonExFn OnStopButtonEx = nullptr;
  Main_SaveProjectExFn Main_SaveProjectEx = nullptr;
  // Which tracks follow a moved track through its groups (mixer/control_gestures.h).
  GetSetTrackGroupMembershipFn GetSetTrackGroupMembership = nullptr;
  // Which tracks Touch writes, and which a move can start the touch polling on
  // (mixer/host_edits.h).
  GetGlobalAutomationOverrideFn GetGlobalAutomationOverride = nullptr;

  // Clears every member, then (when `lookup` is not null) asks it for each name in table order.
  void resolve(LookupFn lookup);

  // True when all kRequiredCount required members are non-null.
  bool valid() const;

  // Names of the required members that are null, in table order; for a log line that tells
  // the user which host functions are missing.
  std::vector<std::string> missing_required() const;
  // Names of the optional members that are null, in table order: what an older host lacks.
  std::vector<std::string> missing_optional() const;
};

}  // namespace tallywick
