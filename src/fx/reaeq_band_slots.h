#pragma once

// The three band-type numberings around the host's EQ (the host API's EQ band type, ReaEQ's own
// "BANDTYPE" code and the console's band type), the band slot a ReaEQ parameter name carries,
// and the sample rate the EQ curve is computed at.

#include <cstdint>
#include <string_view>

#include "host/reaper_types.h"

namespace tallywick {

struct ReaperApi;

inline constexpr double kDefaultReaEqSampleRateHz = 48000.0;

// 0..5 from the digit 1..6 that ends a "Freq-", "Gain-" or "BW-" name; -1 otherwise.
std::int32_t reaeq_visible_band_slot(std::string_view name);
// Console type of a host EQ band type: 0 low-pass, 1 high-pass, 2 low shelf, 3 high shelf,
// 4 band (also every unlisted type), 5 notch.
std::int32_t reaeq_ui_type(std::int32_t host_band_type);
// ReaEQ's code for a console type; -1 outside 0..5.
std::int32_t reaeq_native_type_from_ui(std::int32_t ui_type);
// The "BANDTYPE<slot>" code (0..10) of a band slot 0..5; -1 when unknown.
std::int32_t reaeq_native_type(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                               std::int32_t slot);
// The project's own sample rate when it uses one, else the audio device's, else 48 kHz.
double reaeq_sample_rate_hz(const ReaperApi& api);

}  // namespace tallywick
