/*
 * Builds a project of a chosen size for load tests, deriving every track's settings from its index
 * so that equal counts give equal projects. All tracks are added first; then the last two become
 * buses that some of the others send to.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "sim/project_file.h"

namespace tallywick::sim {
namespace {

constexpr std::array<std::string_view, 8> kFamilies = {"Drums", "Perc",  "Bass",  "Guitar",
                                                       "Keys",  "Synth", "Vocal", "Strings"};
constexpr std::array<int, 8> kColors = {0xC8402E, 0xD9822B, 0xE3C436, 0x5FAE4A,
                                        0x3A8FD1, 0x6A5ACD, 0xB05BB8, 0x7F8C8D};

}  // namespace

std::unique_ptr<Project> make_stress_project(int track_count) {
  auto project = std::make_unique<Project>();
  project->file_name = "/home/mix/Projects/Stress/Stress.rpp";
  project->info["PROJECT_SRATE"] = 48000.0;
  track_count = std::max(track_count, 0);
  for (int i = 0; i < track_count; ++i) {
    const auto family = static_cast<std::size_t>(i) % kFamilies.size();
    // Track 9 is "Perc 2": family 9 % 8 = 1, number 9 / 8 + 1 = 2.
    Track& track =
        project->add_track(std::string(kFamilies[family]) + " " + std::to_string(i / 8 + 1));
    const int color = kColors[family];
    track.set_custom_color((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
    track.volume = 1.0 / (1.0 + (i % 24) * 0.125);
    // Stays within -1 to 1; track 3 gets (111 - 100) / 100 = 0.11.
    track.pan = ((i * 37) % 201 - 100) / 100.0;
    track.automation_mode = i % 5;
    track.peak = {0.02 * (i % 40), 0.02 * ((i + 7) % 40)};
    if (i % 10 == 0) {
      track.hardware_outputs.push_back(HardwareOutput{"Out 3 / Out 4", 0.5, 0.0, false});
    }
  }
  // Two buses need at least one other track as a source.
  if (track_count >= 3) {
    Track* bus_a = project->track(track_count - 2);
    Track* bus_b = project->track(track_count - 1);
    bus_a->name = "Bus A";
    bus_b->name = "Bus B";
    // Stops before the buses, so neither sends to itself: with 18 tracks only 0 and 8 send.
    for (int i = 0; i < track_count - 2; i += 8) {
      Track* source = project->track(i);
      source->sends.push_back(Send{bus_a, 0.25, 0.0, false, 0});
      source->sends.push_back(Send{bus_b, 0.125, -0.5, i % 16 == 0, 0});
    }
  }
  if (track_count > 0) {
    project->track(0)->selected = 1.0;
  }
  return project;
}

}  // namespace tallywick::sim
