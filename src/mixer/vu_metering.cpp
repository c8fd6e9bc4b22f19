// VU metering: the console subscribes to channels, the master and the selected track's preamp
// and gain reduction; the main thread reads the host's peak meters at most every
// kVuPollInterval, quantises them into masks and publishes a new VU revision only when a mask
// changed, so silence costs no traffic.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "fx/formatted_number.h"
#include "mixer/fx_rows.h"
#include "mixer/track_poller.h"
#include "mixer/vu_meter.h"

namespace tallywick {
namespace {

using TimePoint = TrackPoller::TimePoint;

constexpr std::string_view kCompressorName = "ReaComp (Cockos)";
constexpr int kFxNameBufferSize = 128;
constexpr int kReductionBufferSize = 64;
constexpr double kActiveReductionDb = 1e-9;

bool is_never(TimePoint time) { return time.time_since_epoch().count() == 0; }

// A host flag counts as set unless it reads exactly 0; not-a-number counts as set.
bool flag(const ReaperApi& host, MediaTrack* track, const char* key) {
  return host.GetMediaTrackInfo_Value(track, key) != 0.0;
}

// The host may fill a buffer without terminating it; never read past its end.
std::string_view bounded_text(const char* buffer, std::size_t size) {
  const void* terminator = std::memchr(buffer, '\0', size);
  return {buffer, terminator != nullptr ? static_cast<std::size_t>(
                                              static_cast<const char*>(terminator) - buffer)
                                        : size};
}

// The louder channel; a channel reading not-a-number does not hide the other one.
double louder(double left, double right) {
  if (std::isnan(left)) return right;
  if (std::isnan(right)) return left;
  return std::max(left, right);
}

double stereo_peak(const ReaperApi& host, MediaTrack* track) {
  const double left = host.Track_GetPeakInfo(track, 0);
  const double right = host.Track_GetPeakInfo(track, 1);
  return louder(left, right);
}

// The whole text must be one finite number.
std::optional<double> parse_reduction(std::string_view text) {
  char terminated[kReductionBufferSize + 1] = {};
  std::memcpy(terminated, text.data(), std::min(text.size(), sizeof terminated - 1));
  const std::string_view number(terminated);  // up to the first NUL
  double value = 0.0;
  const std::size_t length = leading_number(number, value);
  if (length == 0 || length != number.size() || !std::isfinite(value)) return std::nullopt;
  return std::fabs(value);
}

// The gain reduction of `fx`, when it reports one that reads as a whole finite number.
std::optional<double> reported_reduction(const ReaperApi& host, MediaTrack* track,
                                         std::int32_t fx) {
  char reduction[kReductionBufferSize] = {};
  if (!host.TrackFX_GetNamedConfigParm(track, fx, "GainReduction_dB", reduction,
                                       kReductionBufferSize)) {
    return std::nullopt;
  }
  return parse_reduction(bounded_text(reduction, sizeof reduction));
}

// The gain reduction in dB (positive) of the track's first running FX, at any depth of its
// containers, that reports one: the first ReaComp that does, else the first other plug-in
// that does (compressors of other makers report it too on REAPER 7).
std::optional<double> compressor_reduction(const ReaperApi& host, MediaTrack* track) {
  if (host.TrackFX_GetNamedConfigParm == nullptr || host.TrackFX_GetOffline == nullptr) {
    return std::nullopt;
  }
  if (host.GetMediaTrackInfo_Value(track, "I_FXEN") == 0.0) return std::nullopt;  // FX bypassed
  std::optional<double> other;
  std::optional<double> reacomp;
  for_each_running_fx(host, track, [&](std::int32_t fx) {
    char name[kFxNameBufferSize] = {};
    const bool named =
        host.TrackFX_GetNamedConfigParm(track, fx, "fx_name", name, kFxNameBufferSize);
    if (named && bounded_text(name, sizeof name).find(kCompressorName) != std::string_view::npos) {
      reacomp = reported_reduction(host, track, fx);
      return reacomp.has_value();
    }
    if (!other) other = reported_reduction(host, track, fx);
    return false;
  });
  return reacomp ? reacomp : other;
}

bool same_vu_state(const VuState& a, const VuState& b) {
  return a.selected_track_index == b.selected_track_index && a.preamp_mask == b.preamp_mask &&
         a.dynamics_mask == b.dynamics_mask && a.reduction_known == b.reduction_known &&
         a.master == b.master && a.master_mask == b.master_mask &&
         a.master_left_mask == b.master_left_mask && a.master_right_mask == b.master_right_mask &&
         a.master_solo_mask == b.master_solo_mask &&
         std::equal(a.channels.begin(), a.channels.end(), b.channels.begin(), b.channels.end(),
                    [](const VuChannelState& x, const VuChannelState& y) {
                      return x.track_index == y.track_index && x.mask == y.mask;
                    });
}

}  // namespace

void TrackPoller::set_vu_subscription(std::vector<std::int32_t> track_indices, bool master,
                                      bool selected) {
  std::erase_if(track_indices, [](std::int32_t index) { return index < 0 || index > 127; });
  std::sort(track_indices.begin(), track_indices.end());
  track_indices.erase(std::unique(track_indices.begin(), track_indices.end()),
                      track_indices.end());

  std::lock_guard lock(mutex);
  if (track_indices == vu_track_indices && master == vu_include_master &&
      selected == vu_include_selected) {
    return;
  }
  vu_track_indices = std::move(track_indices);
  vu_include_master = master;
  vu_include_selected = selected;
  vu_subscription_changed = true;
}

VuState TrackPoller::current_vu_state(std::uint64_t& revision_out) const {
  std::lock_guard lock(mutex);
  revision_out = vu_revision;
  return vu_state;
}

std::uint64_t TrackPoller::vu_state_revision() const {
  std::lock_guard lock(mutex);
  return vu_revision;
}

void TrackPoller::poll_vu_main_thread(const ReaperApi& host, TimePoint now) {
  if (host.Track_GetPeakInfo == nullptr) return;

  std::vector<std::int32_t> indices;
  bool master = false;
  bool selected = false;
  bool changed = false;
  {
    std::lock_guard lock(mutex);
    changed = vu_subscription_changed;
    vu_subscription_changed = false;
    master = vu_include_master;
    selected = vu_include_selected;
    if (vu_track_indices.empty() && !master && !selected && !changed) return;
    // Between two meter reads only a new subscription is worth the copy.
    if (!changed && !is_never(last_vu_poll) && now - last_vu_poll < kVuPollInterval) return;
    indices = vu_track_indices;
  }
  last_vu_poll = now;

  VuState state;
  MediaTrack* const master_track = host.GetMasterTrack(nullptr);
  const bool master_is_selected =
      master_track != nullptr && flag(host, master_track, "I_SELECTED");

  // With the master selected, no track's preamp or compressor is the selected one's.
  if (selected && !master_is_selected) {
    const int track_count = host.CountTracks(nullptr);
    for (int index = 0; index < track_count; ++index) {
      MediaTrack* const track = host.GetTrack(nullptr, index);
      if (track == nullptr || !flag(host, track, "B_SHOWINMIXER") ||
          !flag(host, track, "I_SELECTED")) {
        continue;
      }
      state.selected_track_index = index;
      state.preamp_mask = vu_meter::preamp_meter_mask(stereo_peak(host, track));
      const std::optional<double> reduction = compressor_reduction(host, track);
      state.reduction_known = reduction.has_value();
      state.dynamics_mask = reduction ? vu_meter::dynamics_meter_mask(*reduction) : 0;
      break;
    }
  }

  state.channels.reserve(indices.size());
  for (const std::int32_t index : indices) {
    MediaTrack* const track = host.GetTrack(nullptr, index);
    if (track == nullptr || !flag(host, track, "B_SHOWINMIXER")) continue;
    bool compressor_active = false;
    if (index == state.selected_track_index) {
      compressor_active = (state.dynamics_mask & 0x80u) != 0;
    } else {
      const std::optional<double> reduction = compressor_reduction(host, track);
      compressor_active = reduction && *reduction > kActiveReductionDb;
    }
    std::uint8_t mask = vu_meter::channel_strip_mask(stereo_peak(host, track));
    if (compressor_active) mask |= 0x80u;
    state.channels.push_back({index, mask});
  }

  if (master && master_track != nullptr) {
    const double left = host.Track_GetPeakInfo(master_track, 0);
    const double right = host.Track_GetPeakInfo(master_track, 1);
    state.master = true;
    state.master_mask = vu_meter::channel_strip_mask(louder(left, right));
    state.master_left_mask = vu_meter::main_meter_mask(left);
    state.master_right_mask = vu_meter::main_meter_mask(right);
  }

  std::lock_guard lock(mutex);
  if (changed || !same_vu_state(vu_state, state)) {
    vu_state = std::move(state);
    ++vu_revision;
    vu_state.revision = vu_revision;
  }
}

}  // namespace tallywick
