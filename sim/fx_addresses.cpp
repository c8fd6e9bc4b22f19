/*
 * Translates between the single number that names an FX and the path of positions leading to it.
 * locate_fx peels positions off the number, lowest digit first, and fx_address adds them up again
 * with the same radix at each level. Both walk the live chains, so an address holds only while the
 * chains along its path keep their sizes.
 */
#include "sim/fx_addresses.h"

#include <climits>
#include <cstdint>

#include "sim/fx_container.h"

namespace tallywick::sim {
namespace {

// The chain inside the slot, or null when it is no container.
std::vector<FxSlot>* chain_inside(FxSlot& slot) {
  FxContainer* container = as_container(slot);
  return container != nullptr ? &container->items() : nullptr;
}

}  // namespace

std::optional<FxLocation> locate_fx(Track& track, int address) {
  if (address < 0) return std::nullopt;
  if (address < kContainerAddressBase) {
    if (static_cast<std::size_t>(address) >= track.fx.size()) return std::nullopt;
    return FxLocation{&track.fx[static_cast<std::size_t>(address)], {address}};
  }
  std::int64_t rest = static_cast<std::int64_t>(address) - kContainerAddressBase;
  std::vector<FxSlot>* chain = &track.fx;
  FxLocation found;
  while (true) {
    // Digits run from 1 to the chain's size, so a nonzero one is a valid index once 1 is taken
    // off. With two FX on top and two in the second, 8 gives 8 % 3 = 2 and rest 2, then 2 % 3 = 2:
    // path {1, 1}.
    const auto radix = static_cast<std::int64_t>(chain->size()) + 1;
    const std::int64_t position = rest % radix;  // 1-based; 0 names no FX
    rest /= radix;
    if (position == 0) return std::nullopt;
    FxSlot& slot = (*chain)[static_cast<std::size_t>(position - 1)];
    found.path.push_back(static_cast<int>(position - 1));
    if (rest == 0) {
      // A container address names an item: a lone top-level position is no such address.
      if (found.path.size() < 2) return std::nullopt;
      found.slot = &slot;
      return found;
    }
    chain = chain_inside(slot);
    if (chain == nullptr) return std::nullopt;
  }
}

std::optional<int> fx_address(Track& track, const std::vector<int>& path) {
  if (path.empty()) return std::nullopt;
  std::vector<FxSlot>* chain = &track.fx;
  std::int64_t address = kContainerAddressBase;
  std::int64_t weight = 1;
  for (std::size_t level = 0; level < path.size(); ++level) {
    const int position = path[level];
    if (chain == nullptr || position < 0 || static_cast<std::size_t>(position) >= chain->size()) {
      return std::nullopt;
    }
    address += static_cast<std::int64_t>(position + 1) * weight;
    if (address > INT_MAX) return std::nullopt;
    weight *= static_cast<std::int64_t>(chain->size()) + 1;
    if (level + 1 < path.size()) {
      chain = chain_inside((*chain)[static_cast<std::size_t>(position)]);
      // The next digit is at least 1, so a weight this large already puts the address out of
      // range; stopping here also keeps the 64-bit products from overflowing.
      if (weight > INT_MAX) return std::nullopt;
    }
  }
  return path.size() == 1 ? path[0] : static_cast<int>(address);
}

}  // namespace tallywick::sim
