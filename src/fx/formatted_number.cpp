#include "fx/formatted_number.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/reaper_api.h"

namespace tallywick {
namespace {

// Parses the leading number; false when no character was consumed.
bool leading_number(const char* text, double& value) {
  char* end = nullptr;
  const double parsed = std::strtod(text, &end);
  if (end == text) return false;
  value = parsed;
  return true;
}

}  // namespace

double formatted_number(const char* text, double fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  double value = 0.0;
  return leading_number(text, value) ? value : fallback;
}

bool formatted_number_at(const ReaperApi& api, MediaTrack* track, int fx, int param,
                         double normalized, double& value) {
  if (api.TrackFX_FormatParamValueNormalized == nullptr) return false;
  // A not-a-number position is not a place on the parameter's range; 0 is.
  const double x = std::isnan(normalized) ? 0.0 : std::fmin(std::fmax(normalized, 0.0), 1.0);
  char buffer[kFxTextBufferSize + 1] = {};
  if (!api.TrackFX_FormatParamValueNormalized(track, fx, param, x, buffer, kFxTextBufferSize)) {
    return false;
  }
  if (std::strcmp(buffer, "-inf") == 0) {
    value = -120.0;
    return true;
  }
  return leading_number(buffer, value);
}

}  // namespace tallywick
