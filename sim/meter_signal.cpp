/*
 * Computes a track's left and right peaks from its signal settings and the host time, with no
 * stored state, so equal times give equal levels. signal_peak gets one level from level_at and
 * then applies the balance.
 */
#include "sim/meter_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tallywick::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// A burst falls by this many nepers over its decay, about 35 dB.
constexpr double kBurstDecay = 4.0;

constexpr std::array<std::pair<MeterSignal::Kind, std::string_view>, 6> kNames = {{
    {MeterSignal::Kind::fixed, "fixed"},
    {MeterSignal::Kind::silence, "silence"},
    {MeterSignal::Kind::tone, "tone"},
    {MeterSignal::Kind::swell, "swell"},
    {MeterSignal::Kind::burst, "burst"},
    {MeterSignal::Kind::mix, "mix"},
}};

double level_at(const MeterSignal& signal, double now) {
  const double t = now + signal.offset;
  const double period = signal.period > 0.0 ? signal.period : 1.0;
  switch (signal.kind) {
    case MeterSignal::Kind::tone:
      return signal.level;
    case MeterSignal::Kind::swell:
      return signal.level * (0.55 + 0.45 * std::sin(kTwoPi * t / period));
    case MeterSignal::Kind::burst: {
      // floor keeps this within the period for negative times too: t = -0.5 with period 2 gives
      // 1.5.
      const double into = t - period * std::floor(t / period);
      const double decay = period * std::clamp(signal.duty, 0.01, 1.0);
      // With period 2 and duty 0.25 the decay lasts 0.5 s, so 0.25 s in, the factor is exp(-2),
      // about 0.135.
      return into < decay ? signal.level * std::exp(-kBurstDecay * into / decay) : 0.0;
    }
    case MeterSignal::Kind::fixed:
    case MeterSignal::Kind::silence:
    case MeterSignal::Kind::mix:
      return 0.0;
  }
  return 0.0;
}

}  // namespace

StereoPeak signal_peak(const MeterSignal& signal, double now) {
  const double level = level_at(signal, now);
  // Clamping would not bring NaN into range, so it counts as centred.
  const double balance = std::isnan(signal.balance) ? 0.0 : std::clamp(signal.balance, -1.0, 1.0);
  return StereoPeak{level * (balance > 0.0 ? 1.0 - balance : 1.0),
                    level * (balance < 0.0 ? 1.0 + balance : 1.0)};
}

std::string_view signal_kind_name(MeterSignal::Kind kind) {
  for (const auto& [entry, name] : kNames) {
    if (entry == kind) return name;
  }
  return "fixed";
}

std::optional<MeterSignal::Kind> signal_kind_from_name(std::string_view name) {
  for (const auto& [kind, entry] : kNames) {
    if (entry == name) return kind;
  }
  return std::nullopt;
}

}  // namespace tallywick::sim
