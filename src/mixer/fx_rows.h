#pragma once

// The rows of a track's FX list as the console sees them. REAPER 7 puts FX inside containers
// (items may be containers again); the list walks into them depth first: a container's row,
// then its items, each named with the names of its containers before its own ("Bus › ReaComp").
// A row's position in the list is the "index" the console addresses it by, while the host
// addresses the FX by a number that changes whenever any top-level FX is inserted or removed.
// So every row remembers which FX it showed: its address then, and an identity the host keeps
// across moves (the FX's GUID, or without it the row's path of positions, the item counts along
// it and the plug-in's names), and a control is applied only where that same FX still is.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/reaper_api.h"

namespace tallywick {

// How long a row whose FX changed is not addressed: a console may still show the FX the row held
// before, until the snapshot with the new list reaches it.
inline constexpr std::chrono::milliseconds kFxRowSettleTime{500};

struct FxRow {
  using TimePoint = std::chrono::steady_clock::time_point;  // the epoch value means "never"

  std::int32_t address = -1;  // the host's FX address when the row was read
  std::string name;           // as the console sees it: the path, within the name field's size
  std::string listed_name;    // the host's name of this FX alone
  std::string plugin_name;    // the plug-in's own name (mixer/fx_plugin_name.h)
  bool has_guid = false;
  Guid guid{};
  std::vector<int> path;    // 0-based positions from the top level down to this FX
  std::vector<int> counts;  // the FX count of the top level, then of each container on the path
  TimePoint changed_at{};   // when this row last began to show another FX
};

bool same_guid(const Guid& a, const Guid& b);

// Reads up to `max_rows` rows of `track`'s chain, depth first, into `out` (emptied first).
void read_fx_rows(const ReaperApi& host, MediaTrack* track, int max_rows, std::vector<FxRow>& out);

// The address of the FX `row` showed, if it is still where the row found it; -1 otherwise.
std::int32_t current_row_address(const ReaperApi& host, MediaTrack* track, const FxRow& row);

// Copies each row's change time from the row at the same position of `before` when it shows the
// same FX; a row that shows another FX (or a new row) changed at `now`.
void carry_row_ages(const std::vector<FxRow>& before, std::vector<FxRow>& after,
                    FxRow::TimePoint now);

// "Bus › Inner › ReaComp" from the containers' path and the FX's own name, within `limit`
// bytes: a path too long keeps the FX's own name and as much of the containers' path as fits,
// cut with "…" (never inside a UTF-8 sequence).
std::string fx_row_name(const std::string& container_path, const std::string& own_name,
                        std::size_t limit);

// Calls `visit(address)` for every FX of the track, depth first, that runs: enabled, online,
// inside containers that run. Stops when `visit` returns true; returns whether it did.
template <typename Visit>
bool for_each_running_fx(const ReaperApi& host, MediaTrack* track, Visit&& visit);

// The items of the container at `address`, in order (empty for a plug-in that is no container,
// or a host without containers). At most kMaxContainerItems.
inline constexpr int kMaxContainerItems = 256;
void container_items(const ReaperApi& host, MediaTrack* track, std::int32_t address,
                     std::vector<std::int32_t>& out);

// Whether the items of the FX at `address` are known: all the items a container counts are
// listed, or it is no container. A slot whose plug-in is named "Container" on a host that does
// not answer "container_count" for it is a container whose items are unknown.
bool container_contents_known(const ReaperApi& host, MediaTrack* track, std::int32_t address);

// How deep the walks go into containers inside containers.
inline constexpr int kMaxContainerDepth = 16;

namespace fx_rows_detail {

template <typename Visit>
bool visit_running(const ReaperApi& host, MediaTrack* track, std::int32_t address, int depth,
                   Visit& visit) {
  if (!host.TrackFX_GetEnabled(track, address) ||
      (host.TrackFX_GetOffline != nullptr && host.TrackFX_GetOffline(track, address))) {
    return false;
  }
  if (visit(address)) return true;
  if (depth >= kMaxContainerDepth) return false;
  std::vector<std::int32_t> items;
  container_items(host, track, address, items);
  for (const std::int32_t item : items) {
    if (visit_running(host, track, item, depth + 1, visit)) return true;
  }
  return false;
}

}  // namespace fx_rows_detail

template <typename Visit>
bool for_each_running_fx(const ReaperApi& host, MediaTrack* track, Visit&& visit) {
  const int count = host.TrackFX_GetCount(track);
  for (int i = 0; i < count; ++i) {
    if (fx_rows_detail::visit_running(host, track, i, 0, visit)) return true;
  }
  return false;
}

}  // namespace tallywick
