#pragma once

// What one probe of the edit check found, and the texts its details are made of.

#include <cstdint>
#include <string>
#include <vector>

namespace tallywick {

enum class ProbeOutcome { as_expected, differs, could_not_run };

struct ProbeResult {
  std::string name;  // what was probed, e.g. "console move"
  ProbeOutcome outcome = ProbeOutcome::could_not_run;
  std::string detail;  // what was expected and seen, or why it could not run
};

const char* probe_outcome_text(ProbeOutcome outcome);

namespace check {

ProbeResult could_not_run(std::string name, std::string why);
ProbeResult judged(std::string name, bool expected, std::string detail);

std::string quoted(const std::string& text);
// "no undo point", or "N undo points ("oldest", …, "newest")" from points listed newest first.
std::string points_text(const std::vector<std::string>& points);
// "N questions in M host cycles": how often the host asked the surfaces about touch.
std::string questions_text(std::uint64_t questions, int cycles);
// A linear gain in decibels with one decimal, "-inf dB" for silence.
std::string decibels(double gain);
// Every digit of a host value, to show a difference no rounding hides.
std::string exact(double value);
// The same value, bit for bit.
bool same_bits(double a, double b);
// Two host values equal as far as a console can tell.
bool near(double a, double b);

}  // namespace check
}  // namespace tallywick
