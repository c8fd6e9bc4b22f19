#pragma once

// A typed view of a "vu_update" message, read with the same tolerant defaults as the snapshot
// view: a missing or ill-typed member reads as zero, false or empty.

#include <cstdint>
#include <optional>
#include <vector>

#include "json/json_value.h"

namespace tallywick {

struct VuChannelView {
  std::int32_t track_index = 0;
  std::uint32_t mask = 0;
};

struct VuView {
  std::uint64_t revision = 0;
  // The wire writes "none" as 4294967295; it reads back as -1.
  std::int32_t selected_track_index = -1;
  std::uint32_t preamp_mask = 0;
  std::uint32_t dynamics_mask = 0;
  bool reduction_known = false;
  std::vector<VuChannelView> channels;
  bool master = false;
  std::uint32_t master_mask = 0;
  std::uint32_t master_left_mask = 0;
  std::uint32_t master_right_mask = 0;

  // The channel mask of `track_index`, nothing when the update does not meter it.
  std::optional<std::uint32_t> channel_mask(std::int32_t track_index) const;
};

// The view of a whole vu_update message; nothing when it is not one.
std::optional<VuView> read_vu_update(const JsonValue& message);

}  // namespace tallywick
