/*
 * Creates plug-ins from a full name or a part of one. instantiate_fx tries the exact name first,
 * then walks installed_fx_names and builds the first entry that contains the text. The two JS
 * entries are GenericFx objects described here by parameter tables; the others have classes of
 * their own.
 */
#include "sim/fx_catalogue.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "sim/dynamics_plugins.h"
#include "sim/fx_container.h"
#include "sim/reaeq_plugin.h"

namespace tallywick::sim {
namespace {

constexpr std::string_view kReverseTrim = "JS: Reverse Trim";
constexpr std::string_view kChannelMixer = "JS: 64-Channel Mixer";
constexpr int kMixerChannels = 64;

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  const auto found =
      std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        // tolower is undefined for negative values, which a plain char can hold, hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return found != text.end();
}

// Compares exactly, case included. A name listed in installed_fx_names needs a branch here too, or
// a partial match on it yields null.
std::unique_ptr<FxPlugin> make_by_full_name(std::string_view name) {
  if (name == ReaEq::kName) return std::make_unique<ReaEq>();
  if (name == ReaComp::kName) return std::make_unique<ReaComp>();
  if (name == ReaGate::kName) return std::make_unique<ReaGate>();
  if (name == GlueCompressor::kName) return std::make_unique<GlueCompressor>();
  if (name == FxContainer::kName) return std::make_unique<FxContainer>();
  if (name == kReverseTrim) return make_reverse_trim();
  if (name == kChannelMixer) return make_channel_mixer();
  return nullptr;
}

}  // namespace

const std::vector<std::string_view>& installed_fx_names() {
  static const std::vector<std::string_view> names = {
      ReaEq::kName, ReaComp::kName, ReaGate::kName,    GlueCompressor::kName,
      kReverseTrim, kChannelMixer,  FxContainer::kName};
  return names;
}

std::unique_ptr<FxPlugin> make_reverse_trim() {
  // The range runs downwards, which the linear formula allows: the starting 0.2 displays 12 + 0.2
  // * (-48 - 12) = 0 dB.
  return std::make_unique<GenericFx>(
      std::string(kReverseTrim),
      std::vector<GenericFx::Param>{{"Trim", 0.2, 12.0, -48.0, "dB", false},
                                    {"Invert", 0.0, 0.0, 1.0, "", true}});
}

std::unique_ptr<FxPlugin> make_channel_mixer() {
  std::vector<GenericFx::Param> params;
  // Indices follow the order of insertion: gains take 0 to 63, pans 64 to 127, mutes 128 to 191. A
  // gain starts at -60 + 60/72 * 72 = 0 dB.
  for (int i = 1; i <= kMixerChannels; ++i) {
    params.push_back({"Gain " + std::to_string(i), 60.0 / 72.0, -60.0, 12.0, "dB", false});
  }
  for (int i = 1; i <= kMixerChannels; ++i) {
    params.push_back({"Pan " + std::to_string(i), 0.5, -100.0, 100.0, "%", false});
  }
  for (int i = 1; i <= kMixerChannels; ++i) {
    params.push_back({"Mute " + std::to_string(i), 0.0, 0.0, 1.0, "", true});
  }
  return std::make_unique<GenericFx>(std::string(kChannelMixer), std::move(params));
}

std::unique_ptr<FxPlugin> instantiate_fx(std::string_view name) {
  // An empty text is contained in every name and would otherwise create the first entry.
  if (name.empty()) return nullptr;
  if (auto exact = make_by_full_name(name)) return exact;
  for (std::string_view full_name : installed_fx_names()) {
    // Order decides between several matches: "comp" gives ReaComp, listed before the Glue
    // Compressor.
    if (contains_ignoring_case(full_name, name)) return make_by_full_name(full_name);
  }
  return nullptr;
}

}  // namespace tallywick::sim
