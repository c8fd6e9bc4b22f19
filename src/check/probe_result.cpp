/*
 * Turns a probe's findings into the texts and ProbeResult values the judge functions return. Each
 * result is built either by could_not_run, where nothing could be told, or by judged, where a
 * single bool picks between as expected and differs. The number helpers are stateless; same_bits
 * decides whether a stored value was left alone, and exact prints it so that the difference shows.
 */
#include "check/probe_result.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tallywick {

const char* probe_outcome_text(ProbeOutcome outcome) {
  switch (outcome) {
    case ProbeOutcome::as_expected:
      return "as expected";
    case ProbeOutcome::differs:
      return "differs";
    // Leaves the switch for the shared return below, so a value outside the enumerators also reads
    // as "could not run".
    case ProbeOutcome::could_not_run:
      break;
  }
  return "could not run";
}

namespace check {

ProbeResult could_not_run(std::string name, std::string why) {
  return ProbeResult{std::move(name), ProbeOutcome::could_not_run, std::move(why)};
}

ProbeResult judged(std::string name, bool expected, std::string detail) {
  return ProbeResult{std::move(name), expected ? ProbeOutcome::as_expected : ProbeOutcome::differs,
                     std::move(detail)};
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Points {"B", "A"}, newest first, give: 2 undo points ("A", "B").
std::string points_text(const std::vector<std::string>& points) {
  if (points.empty()) return "no undo point";
  std::string text =
      std::to_string(points.size()) + (points.size() == 1 ? " undo point" : " undo points");
  text += " (";
  // Undone newest first; told oldest first.
  for (auto point = points.rbegin(); point != points.rend(); ++point) {
    if (point != points.rbegin()) text += ", ";
    text += quoted(*point);
  }
  return text + ")";
}

std::string questions_text(std::uint64_t questions, int cycles) {
  return std::to_string(questions) + (questions == 1 ? " question" : " questions") + " in " +
         std::to_string(cycles) + " host cycles";
}

std::string decibels(double gain) {
  // Written as a negated comparison so that not-a-number takes this branch along with zero and
  // negative gains, and log10 sees positive values only. A gain of 0.5 gives "-6.0 dB".
  if (!(gain > 0.0)) return "-inf dB";
  char text[32] = {};
  std::snprintf(text, sizeof text, "%.1f dB", 20.0 * std::log10(gain));
  return text;
}

std::string exact(double value) {
  char text[40] = {};
  // 17 significant digits are enough to tell any two different doubles apart; 0.1 prints as
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool same_bits(double a, double b) {
  // Unlike ==, this tells 0.0 from -0.0 and finds a not-a-number equal to itself when the bits
  // match.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// False when either value is not-a-number, and also for two equal infinities, whose difference is
// not-a-number.
bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

}  // namespace check
}  // namespace tallywick
