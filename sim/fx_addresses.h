#pragma once

// How the host addresses an FX. A top-level FX is its 0-based chain position. An FX inside a
// container (sim/fx_container.h) is 0x2000000 plus a mixed-radix number of 1-based positions:
// the top-level container's position, plus the item's position times (the top-level FX count
// + 1), plus, one level deeper, the next position times (top-level count + 1) times (that
// container's item count + 1), and so on:
//
//   [EQ, Bus{Comp, EQ}]: Bus is 1; Comp is 0x2000000 + 2 + 1 * 3; the inner EQ 0x2000000 + 2 + 2 * 3
//
// So inserting or removing any top-level FX changes every address inside containers, and a
// change inside a container changes the addresses below it.

#include <optional>
#include <vector>

#include "sim/session.h"

namespace tallywick::sim {

inline constexpr int kContainerAddressBase = 0x2000000;

// An FX found by its address: its slot and its path of 0-based positions from the top level.
struct FxLocation {
  FxSlot* slot = nullptr;
  std::vector<int> path;
};

// The FX at `address` on `track`, or nothing (no such FX, or an address that is not one).
std::optional<FxLocation> locate_fx(Track& track, int address);

// The address of the FX at `path`, or nothing when no FX is there (or the number overflows).
std::optional<int> fx_address(Track& track, const std::vector<int>& path);

}  // namespace tallywick::sim
