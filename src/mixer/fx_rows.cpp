/*
 * Flattens a track's FX chain, containers included, into rows, and later decides whether a row
 * still points at the FX it was read from. read_fx_rows drives RowWalk::visit, which recurses with
 * item_count and item_address; both parse the host's text answers through named_integer, so a host
 * without that call gives a flat list. current_row_address retraces a recorded path with the same
 * helpers, so its counts are clamped as they were in the walk and stay comparable.
 */
#include "mixer/fx_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "fx/formatted_number.h"
#include "mixer/fx_plugin_name.h"
#include "model/utf8_text.h"

namespace tallywick {
namespace {

constexpr std::string_view kPathSeparator = " \u203A ";  // " › "
constexpr std::string_view kEllipsis = "\u2026";         // "…"
constexpr int kNumberBufferSize = 32;
// The plug-in name the host gives a container.
constexpr std::string_view kContainerPluginName = "Container";

// A named value that must be one whole decimal integer.
bool named_integer(const ReaperApi& host, MediaTrack* track, std::int32_t fx, const char* key,
                   int& out) {
  if (host.TrackFX_GetNamedConfigParm == nullptr) return false;
  char text[kNumberBufferSize + 1] = {};
  if (!host.TrackFX_GetNamedConfigParm(track, fx, key, text, kNumberBufferSize)) return false;
  const char* const end = text + strnlen(text, kNumberBufferSize);
  int value = 0;
  const auto parsed = std::from_chars(text, end, value);
  // The whole text must be consumed: "3.5" stops at the point and is refused, as are an empty text
  // and a number too large for int. `out` is left untouched then.
  if (parsed.ec != std::errc{} || parsed.ptr != end || parsed.ptr == text) return false;
  out = value;
  return true;
}

// The address of item `item` of the container at `container`, or -1.
std::int32_t item_address(const ReaperApi& host, MediaTrack* track, std::int32_t container,
                          int item) {
  char key[40] = {};
  std::snprintf(key, sizeof key, "container_item.%d", item);
  int address = -1;
  if (!named_integer(host, track, container, key, address) || address < 0) return -1;
  return address;
}

// The item count of the container at `address`; 0 for anything else.
int item_count(const ReaperApi& host, MediaTrack* track, std::int32_t address) {
  int count = 0;
  if (!named_integer(host, track, address, "container_count", count)) return 0;
  // A negative count becomes 0 and 300 becomes 256, which bounds the item loops whatever the host
  // answers.
  return std::clamp(count, 0, kMaxContainerItems);
}


std::string listed_name(const ReaperApi& host, MediaTrack* track, std::int32_t fx) {
  char name[kFxTextBufferSize + 1] = {};
  if (!host.TrackFX_GetFXName(track, fx, name, kFxTextBufferSize)) return {};
  return host_text(name, kFxTextBufferSize);
}

// State of one depth-first walk. `path` and `counts` are shared by all levels and have equal
// length on entry to `visit`; each push is undone on both ways out, so siblings start from the
// same prefix. The second item of a 4-item container that sits third among 5 top-level FX gets
// path {2, 1} and counts {5, 4}.
struct RowWalk {
  const ReaperApi& host;
  MediaTrack* track;
  std::size_t max_rows;
  std::vector<FxRow>& out;

  // Reads the FX at `address` and, if it is a container, its items; false once the list is
  // full.
  bool visit(std::int32_t address, std::vector<int>& path, std::vector<int>& counts,
             const std::string& container_path) {
    if (out.size() >= max_rows) return false;
    FxRow& row = out.emplace_back();
    row.address = address;
    row.listed_name = listed_name(host, track, address);
    row.name = fx_row_name(container_path, row.listed_name,
                           static_cast<std::size_t>(kFxTextBufferSize) - 1);
    row.plugin_name = fx_plugin_name(host, track, address);
    if (host.TrackFX_GetFXGUID != nullptr) {
      if (const Guid* guid = host.TrackFX_GetFXGUID(track, address)) {
        row.has_guid = true;
        row.guid = *guid;
      }
    }
    row.path = path;
    row.counts = counts;
    // The path has length 1 at the top level, so an FX inside 16 containers (length 17) still gets
    // its row but is not opened. The result tells the two stops apart: a full list ends the whole
    // walk, the depth limit only this branch.
    if (out.size() >= max_rows || path.size() > static_cast<std::size_t>(kMaxContainerDepth)) {
      return out.size() < max_rows;
    }

    const int items = item_count(host, track, address);
    if (items == 0) return true;
    // The row may move when the list grows; what the items need is copied first.
    const std::string inner_path =
        container_path.empty() ? row.listed_name
                               : container_path + std::string(kPathSeparator) + row.listed_name;
    counts.push_back(items);
    for (int item = 0; item < items; ++item) {
      const std::int32_t item_fx = item_address(host, track, address, item);
      // A skipped item leaves a gap: later items keep their real positions in `path`, which
      // current_row_address hands back to item_address.
      if (item_fx < 0) continue;
      path.push_back(item);
      const bool more = visit(item_fx, path, counts, inner_path);
      path.pop_back();
      if (!more) {
        counts.pop_back();
        return false;
      }
    }
    counts.pop_back();
    return true;
  }
};

}  // namespace

bool same_guid(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string fx_row_name(const std::string& container_path, const std::string& own_name,
                        std::size_t limit) {
  if (container_path.empty()) return std::string(utf8_prefix(own_name, limit));
  std::string name = container_path;
  name += kPathSeparator;
  name += own_name;
  if (name.size() <= limit) return name;
  const std::size_t tail = kEllipsis.size() + kPathSeparator.size() + own_name.size();
  // This test also keeps `limit - tail` below from wrapping around. Sizes are in bytes: with
  // "Drums Bus", "ReaComp" and a limit of 20, the full name needs 21, the tail takes 3 + 5 + 7 =
  // 15, and the 5 bytes left give "Drums… › ReaComp".
  if (tail >= limit) return std::string(utf8_prefix(own_name, limit));
  std::string shortened(utf8_prefix(container_path, limit - tail));
  shortened += kEllipsis;
  shortened += kPathSeparator;
  shortened += own_name;
  return shortened;
}

void container_items(const ReaperApi& host, MediaTrack* track, std::int32_t address,
                     std::vector<std::int32_t>& out) {
  out.clear();
  const int items = item_count(host, track, address);
  for (int item = 0; item < items; ++item) {
    const std::int32_t item_fx = item_address(host, track, address, item);
    if (item_fx >= 0) out.push_back(item_fx);
  }
}

bool container_contents_known(const ReaperApi& host, MediaTrack* track, std::int32_t address) {
  int count = 0;
  if (!named_integer(host, track, address, "container_count", count)) {
    return fx_plugin_name(host, track, address) != kContainerPluginName;
  }
  count = std::clamp(count, 0, kMaxContainerItems);
  for (int item = 0; item < count; ++item) {
    // container_items drops an item without an address; here a single one makes the contents
    // unknown.
    if (item_address(host, track, address, item) < 0) return false;
  }
  return true;
}

void read_fx_rows(const ReaperApi& host, MediaTrack* track, int max_rows, std::vector<FxRow>& out) {
  out.clear();
  if (track == nullptr || max_rows < 1) return;
  const int count = host.TrackFX_GetCount(track);
  RowWalk walk{host, track, static_cast<std::size_t>(max_rows), out};
  std::vector<int> path;
  // The top-level count goes in first, so counts[k] is the size of the list that path[k] indexes.
  std::vector<int> counts{count};
  for (int i = 0; i < count; ++i) {
    path.assign(1, i);
    if (!walk.visit(i, path, counts, std::string())) break;
  }
}

std::int32_t current_row_address(const ReaperApi& host, MediaTrack* track, const FxRow& row) {
  if (track == nullptr || row.address < 0) return -1;
  if (row.has_guid && host.TrackFX_GetFXGUID != nullptr) {
    // The host's own identity answers it whole: the same FX is at the address, or it is not.
    const Guid* guid = host.TrackFX_GetFXGUID(track, row.address);
    return guid != nullptr && same_guid(*guid, row.guid) ? row.address : -1;
  }
  // Without it: the same path leads to the same address through containers that hold as many
  // items as before, and the FX there has the same names.
  if (row.path.empty() || row.counts.size() != row.path.size()) return -1;
  if (host.TrackFX_GetCount(track) != row.counts[0]) return -1;
  std::int32_t address = row.path[0];
  for (std::size_t level = 1; level < row.path.size(); ++level) {
    // A recorded count below the top level is at least 1, so an FX that no longer is a container
    // reads as 0 and is refused here.
    if (item_count(host, track, address) != row.counts[level]) return -1;
    address = item_address(host, track, address, row.path[level]);
    if (address < 0) return -1;
  }
  if (address != row.address) return -1;
  if (listed_name(host, track, address) != row.listed_name ||
      fx_plugin_name(host, track, address) != row.plugin_name) {
    return -1;
  }
  return address;
}

void carry_row_ages(const std::vector<FxRow>& before, std::vector<FxRow>& after,
                    FxRow::TimePoint now) {
  for (std::size_t k = 0; k < after.size(); ++k) {
    FxRow& row = after[k];
    bool same = false;
    if (k < before.size()) {
      const FxRow& old = before[k];
      // With GUIDs on both sides the address is ignored, so a row keeps its age when only the
      // host's numbering shifted. Rows are compared by position alone: inserting an FX at the
      // front shifts the others down, and they all count as changed.
      same = old.has_guid && row.has_guid
                 ? same_guid(old.guid, row.guid)
                 : old.address == row.address && old.path == row.path && old.counts == row.counts &&
                       old.listed_name == row.listed_name && old.plugin_name == row.plugin_name;
    }
    row.changed_at = same ? before[k].changed_at : now;
  }
}

}  // namespace tallywick
