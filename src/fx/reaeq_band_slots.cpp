/*
 * Translates band types through fixed lookups and reads a band's code and the sample rate from the
 * host. The translations use only their arguments. The host readers test each API pointer before
 * calling it and accept a reply only when it parses completely and lies in range; otherwise they
 * return -1 or move on to the next source, ending at the default rate.
 */
#include "fx/reaeq_band_slots.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "fx/formatted_number.h"
#include "host/reaper_api.h"
#include "model/reaeq_grid.h"

namespace tallywick {
namespace {

constexpr int kConfigBufferSize = 32;
constexpr int kDeviceTextBufferSize = 64;

bool usable_rate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// A base-10 integer that is the whole text, within 0..10.
std::int32_t band_code(const char* text) {
  std::int32_t code = 0;
  const char* p = text;
  if (*p == '\0') return -1;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    code = code * 10 + (*p - '0');
    // Testing after each digit keeps the number small, so a long digit string cannot overflow:
    // "12" passes at 1 and is rejected at 12.
    if (code > 10) return -1;
  }
  return code;
}

}  // namespace

std::int32_t reaeq_visible_band_slot(std::string_view name) {
  if (!name.starts_with("Freq-") && !name.starts_with("Gain-") && !name.starts_with("BW-")) {
    return -1;
  }
  // A matched prefix guarantees a last character. "Gain-6" gives slot 5, while "Gain-" ends in a
  // dash and gives -1.
  const char last = name.back();
  return last >= '1' && last <= '6' ? last - '1' : -1;
}

std::int32_t reaeq_ui_type(std::int32_t host_band_type) {
  switch (host_band_type) {
    case 5: return 0;
    case 0: return 1;
    case 1: return 2;
    case 4: return 3;
    case 3: return 5;
    default: return 4;
  }
}

std::int32_t reaeq_native_type_from_ui(std::int32_t ui_type) {
  switch (ui_type) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 0;
    case 3: return 1;
    case 4: return 8;
    case 5: return 6;
    default: return -1;
  }
}

std::int32_t reaeq_native_type(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                               std::int32_t slot) {
  if (api.TrackFX_GetNamedConfigParm == nullptr || slot < 0 ||
      slot >= static_cast<int>(kReaEqBandCount)) {
    return -1;
  }
  char key[16] = {};
  std::snprintf(key, sizeof key, "BANDTYPE%d", static_cast<int>(slot));
  // One byte longer than the size passed to the host and zero-filled, so the text stays
  // terminated.
  char value[kConfigBufferSize + 1] = {};
  if (!api.TrackFX_GetNamedConfigParm(track, fx, key, value, kConfigBufferSize)) return -1;
  return band_code(value);
}

double reaeq_sample_rate_hz(const ReaperApi& api) {
  // Here the rate test serves as a flag test: a setting of zero skips the project's rate.
  if (api.GetSetProjectInfo != nullptr &&
      usable_rate(api.GetSetProjectInfo(nullptr, "PROJECT_SRATE_USE", 0.0, false))) {
    const double rate = api.GetSetProjectInfo(nullptr, "PROJECT_SRATE", 0.0, false);
    if (usable_rate(rate)) return rate;
  }
  if (api.GetAudioDeviceInfo != nullptr) {
    char text[kDeviceTextBufferSize + 1] = {};
    if (api.GetAudioDeviceInfo("SRATE", text, kDeviceTextBufferSize) && text[0] != '\0') {
      // The whole text is the rate.
      const std::string_view rate_text(text);
      double rate = 0.0;
      if (leading_number(rate_text, rate) == rate_text.size() && usable_rate(rate)) return rate;
    }
  }
  return kDefaultReaEqSampleRateHz;
}

}  // namespace tallywick
