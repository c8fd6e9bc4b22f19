/*
 * Holds one typed function pointer per host function, all null until resolve() fills them through
 * SimulatedHost::get_func. A test creates the struct, calls resolve() while its host exists,
 * checks the result and then calls through the members as if they were the host's own functions.
 * Member names double as lookup names, so they must match the host's spelling exactly.
 */
#pragma once

// The simulated host's edit, surface and undo functions, looked up by name with the host's
// signatures, for tests of the simulator itself.

#include <type_traits>

#include "host/reaper_types.h"
#include "sim/simulated_host.h"

namespace tallywick::sim {

struct SimEditApi {
  // These types are the only statement of each signature. The cast in resolve() accepts any type,
  // so a wrong parameter list still compiles and calling through it is undefined behaviour.
  double (*SetTrackUIVolume)(MediaTrack*, double, bool, bool, int) = nullptr;
  double (*SetTrackUIPan)(MediaTrack*, double, bool, bool, int) = nullptr;
  int (*SetTrackUIMute)(MediaTrack*, int, int) = nullptr;
  int (*SetTrackUISolo)(MediaTrack*, int, int) = nullptr;
  int (*SetTrackUIRecArm)(MediaTrack*, int, int) = nullptr;
  int (*SetTrackUIPolarity)(MediaTrack*, int, int) = nullptr;
  double (*CSurf_OnVolumeChangeEx)(MediaTrack*, double, bool, bool) = nullptr;
  double (*CSurf_OnPanChangeEx)(MediaTrack*, double, bool, bool) = nullptr;
  bool (*CSurf_OnMuteChangeEx)(MediaTrack*, int, bool) = nullptr;
  bool (*CSurf_OnSoloChangeEx)(MediaTrack*, int, bool) = nullptr;
  bool (*CSurf_OnRecArmChangeEx)(MediaTrack*, int, bool) = nullptr;
  bool (*CSurf_OnSelectedChange)(MediaTrack*, int) = nullptr;
  void (*CSurf_FlushUndo)(bool) = nullptr;
  void (*CSurf_SetSurfaceVolume)(MediaTrack*, double, IReaperControlSurface*) = nullptr;
  void (*CSurf_SetSurfaceMute)(MediaTrack*, bool, IReaperControlSurface*) = nullptr;
  void (*SetOnlyTrackSelected)(MediaTrack*) = nullptr;
  void (*SetTrackAutomationMode)(MediaTrack*, int) = nullptr;
  int (*GetTrackAutomationMode)(MediaTrack*) = nullptr;
  int (*GetGlobalAutomationOverride)() = nullptr;
  bool (*TrackFX_EndParamEdit)(MediaTrack*, int, int) = nullptr;
  void (*Undo_OnStateChangeEx2)(ReaProject*, const char*, int, int) = nullptr;
  void (*Undo_BeginBlock2)(ReaProject*) = nullptr;
  void (*Undo_EndBlock2)(ReaProject*, const char*, int) = nullptr;

  // Looks every function up in the current host; true when all are there.
  bool resolve() {
    // Turns false at the first missing function and stays false, whatever is found later.
    bool all = true;
    auto get = [&all](auto& pointer, const char* name) {
      // decltype(pointer) is a reference type here, so the reference is removed to get the
      // function pointer type to cast to.
      pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
          SimulatedHost::get_func(name));
      // The lookup above has already run, so one missing function does not keep the rest from
      // being filled in.
      all = all && pointer != nullptr;
    };
// Passes the member and its name as text: TALLYWICK_SIM_GET(SetTrackUIPan) becomes
// get(SetTrackUIPan, "SetTrackUIPan"). A new member needs its own line below; without one it stays
// null and the result does not show it.
#define TALLYWICK_SIM_GET(name) get(name, #name)
    TALLYWICK_SIM_GET(SetTrackUIVolume);
    TALLYWICK_SIM_GET(SetTrackUIPan);
    TALLYWICK_SIM_GET(SetTrackUIMute);
    TALLYWICK_SIM_GET(SetTrackUISolo);
    TALLYWICK_SIM_GET(SetTrackUIRecArm);
    TALLYWICK_SIM_GET(SetTrackUIPolarity);
    TALLYWICK_SIM_GET(CSurf_OnVolumeChangeEx);
    TALLYWICK_SIM_GET(CSurf_OnPanChangeEx);
    TALLYWICK_SIM_GET(CSurf_OnMuteChangeEx);
    TALLYWICK_SIM_GET(CSurf_OnSoloChangeEx);
    TALLYWICK_SIM_GET(CSurf_OnRecArmChangeEx);
    TALLYWICK_SIM_GET(CSurf_OnSelectedChange);
    TALLYWICK_SIM_GET(CSurf_FlushUndo);
    TALLYWICK_SIM_GET(CSurf_SetSurfaceVolume);
    TALLYWICK_SIM_GET(CSurf_SetSurfaceMute);
    TALLYWICK_SIM_GET(SetOnlyTrackSelected);
    TALLYWICK_SIM_GET(SetTrackAutomationMode);
    TALLYWICK_SIM_GET(GetTrackAutomationMode);
    TALLYWICK_SIM_GET(GetGlobalAutomationOverride);
    TALLYWICK_SIM_GET(TrackFX_EndParamEdit);
    TALLYWICK_SIM_GET(Undo_OnStateChangeEx2);
    TALLYWICK_SIM_GET(Undo_BeginBlock2);
    TALLYWICK_SIM_GET(Undo_EndBlock2);
#undef TALLYWICK_SIM_GET
    // On false, the members that were not found are null and must not be called.
    return all;
  }
};

}  // namespace tallywick::sim
