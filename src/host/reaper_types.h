#pragma once

// The host's C interface as this extension sees it: opaque handles, the plug-in record, the
// custom-action record and the signature of every host function we look up by name.
//
// The handle and record types live in the global namespace because they name the host's own
// structures; we only ever hold pointers to them, so declaring them ourselves is enough and
// keeps us independent of any SDK header. On Linux and macOS the window and instance handles
// are plain pointers; on Windows they are the system's handle types, declared the way
// <windows.h> declares them, so that this header and <windows.h> can meet in one file.

struct ReaProject;
struct MediaTrack;
struct KbdSectionInfo;
// A control surface: a C++ object the host calls through its table of virtual functions
// (host/hidden_control_surface.h).
struct IReaperControlSurface;

#ifdef _WIN32
struct HWND__;
struct HINSTANCE__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
#else
using HWND = void*;
using HINSTANCE = void*;
#endif

// Passed to ReaperPluginEntry on load; null on unload. Field order is the host's ABI.
struct reaper_plugin_info_t {
  int caller_version;
  HWND hwnd_main;
  int (*Register)(const char* name, void* payload);
  void* (*GetFunc)(const char* name);
};

// Payload of Register("custom_action", ...). Field order is the host's ABI.
struct custom_action_register_t {
  int uniqueSectionId;  // 0 = main action section
  const char* idStr;
  const char* name;
  void* extra;
};

namespace tallywick {

inline constexpr int kReaperCallerVersion = 0x20E;

// Callbacks the extension hands to Register.
using HookCommandFn = bool (*)(int command, int flag);
using HookCommand2Fn = bool (*)(KbdSectionInfo* section, int command, int val, int valhw,
                                int relmode, HWND hwnd);
using TimerFn = void (*)();

// Host functions, in the order of ReaperApi.
using EnumProjectsFn = ReaProject* (*)(int idx, char* fn_out, int fn_out_size);
using CountTracksFn = int (*)(ReaProject* project);
using GetTrackFn = MediaTrack* (*)(ReaProject* project, int index);
using GetMasterTrackFn = MediaTrack* (*)(ReaProject* project);
using GetTrackNameFn = bool (*)(MediaTrack* track, char* buf, int buf_size);
using GetMediaTrackInfo_ValueFn = double (*)(MediaTrack* track, const char* key);
using GetTrackUIVolPanFn = bool (*)(MediaTrack* track, double* volume, double* pan);
using Track_GetPeakInfoFn = double (*)(MediaTrack* track, int channel);
using SetMediaTrackInfo_ValueFn = bool (*)(MediaTrack* track, const char* key, double value);
using GetSetProjectInfoFn = double (*)(ReaProject* project, const char* key, double value,
                                       bool is_set);
using GetAudioDeviceInfoFn = bool (*)(const char* attribute, char* buf, int buf_size);
using Main_OnCommandFn = void (*)(int command, int flag);
using GetPlayStateExFn = int (*)(ReaProject* project);
using GetTrackColorFn = int (*)(MediaTrack* track);
using ColorFromNativeFn = void (*)(int native, int* r, int* g, int* b);
using GetTrackNumSendsFn = int (*)(MediaTrack* track, int category);
using GetTrackSendUIVolPanFn = bool (*)(MediaTrack* track, int send_index, double* volume,
                                        double* pan);
using GetTrackSendUIMuteFn = bool (*)(MediaTrack* track, int send_index, bool* mute);
using GetTrackSendNameFn = bool (*)(MediaTrack* track, int send_index, char* buf, int buf_size);
using SetTrackSendUIVolFn = bool (*)(MediaTrack* track, int send_index, double volume, int isend);
using SetTrackSendUIPanFn = bool (*)(MediaTrack* track, int send_index, double pan, int isend);
using ToggleTrackSendUIMuteFn = bool (*)(MediaTrack* track, int send_index);
using GetSetTrackSendInfoFn = void* (*)(MediaTrack* track, int category, int send_index,
                                        const char* key, void* new_value);
using TrackFX_GetCountFn = int (*)(MediaTrack* track);
using TrackFX_AddByNameFn = int (*)(MediaTrack* track, const char* name, bool record_chain,
                                    int instantiate);
using TrackFX_GetFXNameFn = bool (*)(MediaTrack* track, int fx, char* buf, int buf_size);
using TrackFX_GetEnabledFn = bool (*)(MediaTrack* track, int fx);
using TrackFX_GetOfflineFn = bool (*)(MediaTrack* track, int fx);
using TrackFX_GetNamedConfigParmFn = bool (*)(MediaTrack* track, int fx, const char* key, char* buf,
                                              int buf_size);
using TrackFX_SetEnabledFn = void (*)(MediaTrack* track, int fx, bool enabled);
using TrackFX_GetNumParamsFn = int (*)(MediaTrack* track, int fx);
using TrackFX_GetEQParamFn = bool (*)(MediaTrack* track, int fx, int param, int* band_type,
                                      int* band_index, int* param_type, double* normalized);
using TrackFX_GetEQBandEnabledFn = bool (*)(MediaTrack* track, int fx, int band_type,
                                            int band_index);
using TrackFX_SetEQBandEnabledFn = bool (*)(MediaTrack* track, int fx, int band_type,
                                            int band_index, bool enable);
using TrackFX_SetEQParamFn = bool (*)(MediaTrack* track, int fx, int band_type, int band_index,
                                      int param_type, double value, bool is_normalized);
using TrackFX_SetNamedConfigParmFn = bool (*)(MediaTrack* track, int fx, const char* key,
                                              const char* value);
using TrackFX_GetParamNameFn = bool (*)(MediaTrack* track, int fx, int param, char* buf,
                                        int buf_size);
using TrackFX_GetParamNormalizedFn = double (*)(MediaTrack* track, int fx, int param);
using TrackFX_SetParamNormalizedFn = bool (*)(MediaTrack* track, int fx, int param, double value);
using TrackFX_GetFormattedParamValueFn = bool (*)(MediaTrack* track, int fx, int param, char* buf,
                                                  int buf_size);
using TrackFX_GetParameterStepSizesFn = bool (*)(MediaTrack* track, int fx, int param, double* step,
                                                 double* small_step, double* large_step,
                                                 bool* is_toggle);
using TrackFX_FormatParamValueNormalizedFn = bool (*)(MediaTrack* track, int fx, int param,
                                                      double value, char* buf, int buf_size);

// Edits the way the host's own surfaces make them (every one may be missing on an older host).
using SetTrackUIVolumeFn = double (*)(MediaTrack* track, double volume, bool relative, bool done,
                                      int igngroupflags);
using SetTrackUIPanFn = double (*)(MediaTrack* track, double pan, bool relative, bool done,
                                   int igngroupflags);
// Mute, solo, record arm and polarity: value < 0 toggles; the new value, -1 on error.
using SetTrackUISwitchFn = int (*)(MediaTrack* track, int value, int igngroupflags);
using CSurf_OnVolumeChangeExFn = double (*)(MediaTrack* track, double volume, bool relative,
                                            bool allow_gang);
using CSurf_OnPanChangeExFn = double (*)(MediaTrack* track, double pan, bool relative,
                                         bool allow_gang);
// Mute, solo and record arm as a hardware surface sets them; value -1 toggles.
using CSurf_OnSwitchChangeExFn = bool (*)(MediaTrack* track, int value, bool allow_gang);
using CSurf_OnSelectedChangeFn = bool (*)(MediaTrack* track, int selected);
using CSurf_FlushUndoFn = void (*)(bool force);
using CSurf_SetSurfaceLevelFn = void (*)(MediaTrack* track, double value,
                                         IReaperControlSurface* ignore);
using CSurf_SetSurfaceFlagFn = void (*)(MediaTrack* track, bool value,
                                        IReaperControlSurface* ignore);
using SetOnlyTrackSelectedFn = void (*)(MediaTrack* track);
using SetTrackAutomationModeFn = void (*)(MediaTrack* track, int mode);
using TrackFX_EndParamEditFn = bool (*)(MediaTrack* track, int fx, int param);
using Undo_OnStateChangeEx2Fn = void (*)(ReaProject* project, const char* description, int which,
                                         int trackparm);

// The host's 16-byte identity record, as GetTrackGUID and TrackFX_GetFXGUID hand it out.
struct Guid {
  unsigned int data1;
  unsigned short data2;
  unsigned short data3;
  unsigned char data4[8];
};
// The FX's identity, kept across moves; the pointer is the host's and is read at once. Null for
// an FX that does not exist.
using TrackFX_GetFXGUIDFn = Guid* (*)(MediaTrack* track, int fx);
// The track's identity for the project's life; the pointer is the host's and is read at once.
using GetTrackGUIDFn = Guid* (*)(MediaTrack* track);

// What the edit check asks of the host (check/edit_check.h); every one may be missing.
// The newest undo point's description, or null when there is none.
using Undo_CanUndo2Fn = const char* (*)(ReaProject* project);
// Nonzero when the project needs saving (always 0 when the user turned the prompt off).
using IsProjectDirtyFn = int (*)(ReaProject* project);
using GetAppVersionFn = const char* (*)();
using GetResourcePathFn = const char* (*)();
// Asks the registered surfaces, as the host does, whether a track's volume (0) or pan (1) is
// touched.
using CSurf_GetTouchStateFn = bool (*)(MediaTrack* track, int is_pan);
using SelectProjectInstanceFn = void (*)(ReaProject* project);
// flags & 1: the user's default envelopes and FX.
using InsertTrackInProjectFn = void (*)(ReaProject* project, int index, int flags);
// The play state bits of every open project together (1 playing, 2 paused, 4 recording), except
// `ignore`'s (null: none left out).
using GetAllProjectPlayStatesFn = int (*)(ReaProject* ignore);
// Stops one project's playback or recording, current or not (null: the current one).
using OnStopButtonExFn = void (*)(ReaProject* project);
// Saves one project to a file (options 0: a plain save to that file).
using Main_SaveProjectExFn = void (*)(ReaProject* project, const char* filename, int options);

// The track's 32 group bits (bit g: group g) for `group`, e.g. "VOLUME_LEAD", "VOLUME_FOLLOW",
// "PAN_LEAD", "PAN_FOLLOW"; a `setmask` of 0 only reads.
using GetSetTrackGroupMembershipFn = unsigned int (*)(MediaTrack* track, const char* group,
                                                      unsigned int setmask, unsigned int setvalue);
// -1 (none) or the automation mode every track is in now (5: bypass).
using GetGlobalAutomationOverrideFn = int (*)();

// GetPlayStateEx's bits.
inline constexpr int kPlayStatePlaying = 1;
inline constexpr int kPlayStatePaused = 2;
inline constexpr int kPlayStateRecording = 4;
// Automation modes: I_AUTOMODE, GetTrackAutomationMode, GetGlobalAutomationOverride.
inline constexpr int kAutomationTrim = 0;
inline constexpr int kAutomationRead = 1;
inline constexpr int kAutomationTouch = 2;
inline constexpr int kAutomationOverrideBypass = 5;  // GetGlobalAutomationOverride only

// Looked up by the extension's entry, not part of ReaperApi.
using ShowMessageBoxFn = int (*)(const char* text, const char* title, int type);
using ShowConsoleMsgFn = void (*)(const char* text);
// The host's extension state: texts kept under a section and key of the extension's own;
// `persist` keeps them across restarts (plugin/console_lock_setting.h).
using SetExtStateFn = void (*)(const char* section, const char* key, const char* value,
                               bool persist);
using GetExtStateFn = const char* (*)(const char* section, const char* key);
using HasExtStateFn = bool (*)(const char* section, const char* key);
using DeleteExtStateFn = void (*)(const char* section, const char* key, bool persist);

}  // namespace tallywick
