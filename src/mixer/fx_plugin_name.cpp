/*
 * Asks the host for the plug-in's own name first, falls back to the slot's listed name, and
 * classifies a name by case-sensitive substring search.
 */
#include "mixer/fx_plugin_name.h"

#include <cstring>

namespace tallywick {
namespace {

constexpr int kNameBufferSize = 256;

// The host may fill the whole buffer without a terminator; never read past it.
std::string bounded(const char (&buffer)[kNameBufferSize + 1]) {
  return std::string(buffer, strnlen(buffer, kNameBufferSize));
}

}  // namespace

std::string fx_plugin_name(const ReaperApi& host, MediaTrack* track, int fx) {
  char name[kNameBufferSize + 1] = {};
  if (host.TrackFX_GetNamedConfigParm != nullptr &&
      host.TrackFX_GetNamedConfigParm(track, fx, "fx_name", name, kNameBufferSize) &&
      name[0] != '\0') {
    return bounded(name);
  }
  // The first query may have written bytes before it failed; clearing them keeps them from
  // trailing a fallback name the host leaves without a terminator.
  std::memset(name, 0, sizeof name);
  if (host.TrackFX_GetFXName != nullptr &&
      host.TrackFX_GetFXName(track, fx, name, kNameBufferSize)) {
    return bounded(name);
  }
  return {};
}

bool is_reaeq_name(const std::string& plugin_name) {
  return plugin_name.find("ReaEQ") != std::string::npos;
}

bool is_reacomp_name(const std::string& plugin_name) {
  return plugin_name.find("ReaComp") != std::string::npos;
}

}  // namespace tallywick
