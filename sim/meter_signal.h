#pragma once

// What a track plays, for its meters: a deterministic function of the host's time.
//
//   fixed    the track's `peak` values exactly, always (tests pin meters with it)
//   silence  nothing
//   tone     a steady level
//   swell    a level that rises and falls once per period (0.1 to 1.0 times `level`)
//   burst    a hit at the start of every period that decays over `duty` of it, then silence
//   mix      the sum of what feeds the track: the master sums the tracks that reach it, any
//            other track sums its receives (a bus or effect return)
//
// Except for fixed and mix, a track sounds only while the transport plays or records, or while
// it is armed for recording (input monitoring). `balance` takes level off one side: -1 leaves
// only the left channel, 1 only the right.

#include <optional>
#include <string_view>

#include "sim/fx_plugin.h"

namespace tallywick::sim {

struct MeterSignal {
  enum class Kind { fixed, silence, tone, swell, burst, mix };

  Kind kind = Kind::fixed;
  double level = 0.5;    // linear peak
  double period = 2.0;   // seconds (swell, burst)
  double duty = 0.25;    // burst: the part of each period the hit takes to decay
  double offset = 0.0;   // seconds added to the host time, so tracks do not move in step
  double balance = 0.0;  // -1 ... 1
};

// The signal's own peaks at host time `now`; silence for fixed and mix, which have no source.
StereoPeak signal_peak(const MeterSignal& signal, double now);

std::string_view signal_kind_name(MeterSignal::Kind kind);
std::optional<MeterSignal::Kind> signal_kind_from_name(std::string_view name);

}  // namespace tallywick::sim
