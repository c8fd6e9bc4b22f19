// Change detection between two snapshots: what the console can see counts, echo-suppression
// flags and the fields the connection loop fills in do not.

#include "mixer/track_poller.h"

namespace tallywick {
namespace {

// Joins the comparisons with ||, so the first difference found ends the test and the send and FX
// lists are walked only when all plain fields match. A field missing from this list can differ
// without being reported, so a new one that the console shows has to be added here.
bool slot_changed(const ChannelSlot& a, const ChannelSlot& b) {
  return a.assigned != b.assigned || a.track_index != b.track_index ||
         a.track_number != b.track_number || a.name != b.name ||
         a.volume_percent != b.volume_percent || a.volume_half_steps != b.volume_half_steps ||
         a.pan_percent != b.pan_percent || a.muted != b.muted || a.soloed != b.soloed ||
         a.selected != b.selected || a.inverted != b.inverted ||
         a.record_enabled != b.record_enabled || a.automation_mode != b.automation_mode ||
         a.automation_label != b.automation_label || a.color_set != b.color_set ||
         a.color_rgb != b.color_rgb || a.main_send_enabled != b.main_send_enabled ||
         TrackPoller::sends_changed(a.sends, b.sends) ||
         TrackPoller::fx_chain_changed(a.fx_chain, b.fx_chain);
}

// The value is held in several forms and each is compared, so a change that shows in just one of
// them, such as the display text, is enough.
bool param_changed(const FxParamState& a, const FxParamState& b) {
  return a.index != b.index || a.name != b.name || a.value_percent != b.value_percent ||
         a.value_per_mille != b.value_per_mille || a.db_control_value != b.db_control_value ||
         a.display_value != b.display_value || a.is_db != b.is_db || a.is_toggle != b.is_toggle;
}

// Compares the FX's own fields, its response curve and its bands before the parameters, which are
// walked last and one by one.
bool fx_changed(const FxState& a, const FxState& b) {
  if (a.index != b.index || a.name != b.name || a.is_reaeq != b.is_reaeq ||
      a.enabled != b.enabled || a.reaeq_response_valid != b.reaeq_response_valid ||
      a.response_x != b.response_x || a.response_y != b.response_y ||
      reaeq_bands_changed(a.reaeq_bands, b.reaeq_bands) || a.params.size() != b.params.size()) {
    return true;
  }
  // The size test above has already returned for lists of unequal length, so i is valid in both.
  for (std::size_t i = 0; i < a.params.size(); ++i) {
    if (param_changed(a.params[i], b.params[i])) return true;
  }
  return false;
}

// Frequency, gain and Q are compared by plain equality with no tolerance, so even the smallest
// step counts as a change.
bool band_changed(const ReaEqBandState& a, const ReaEqBandState& b) {
  return a.index != b.index || a.enabled != b.enabled || a.enabled_known != b.enabled_known ||
         a.band_type != b.band_type || a.band_index != b.band_index || a.type != b.type ||
         !(a.frequency_hz == b.frequency_hz) || !(a.gain_db == b.gain_db) || !(a.q == b.q) ||
         a.curve_valid != b.curve_valid || a.curve_y != b.curve_y;
}

}  // namespace

// Compares by position, not by identity: channels A, B against B, A differ at index 0 although the
// same tracks are present. The result is the same whichever snapshot comes first.
bool TrackPoller::snapshot_changed(const MixerSnapshot& a, const MixerSnapshot& b) {
  if (a.project_generation != b.project_generation || a.sections.size() != b.sections.size()) {
    return true;
  }
  for (std::size_t s = 0; s < a.sections.size(); ++s) {
    const std::vector<ChannelSlot>& left = a.sections[s].channels;
    const std::vector<ChannelSlot>& right = b.sections[s].channels;
    // Must stay ahead of the inner loop, which indexes right with the bounds of left.
    if (left.size() != right.size()) return true;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (slot_changed(left[i], right[i])) return true;
    }
  }
  // Reached only when every channel matches, so the transport and master fields alone decide the
  // result here.
  return a.transport.playing != b.transport.playing || a.transport.paused != b.transport.paused ||
         a.transport.recording != b.transport.recording ||
         a.master_volume_half_steps != b.master_volume_half_steps ||
         a.master_muted != b.master_muted || a.master_selected != b.master_selected ||
         fx_chain_changed(a.master_fx_chain, b.master_fx_chain);
}

// Sends are matched by position. Removing the first of three changes the size from 3 to 2 and
// returns before any element is read.
bool TrackPoller::sends_changed(const std::vector<SendState>& a, const std::vector<SendState>& b) {
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const SendState& x = a[i];
    const SendState& y = b[i];
    if (x.index != y.index || x.name != y.name || x.volume_half_steps != y.volume_half_steps ||
        x.pan_percent != y.pan_percent || x.active != y.active || x.color_set != y.color_set ||
        x.color_rgb != y.color_rgb) {
      return true;
    }
  }
  return false;
}

// Serves both the channel slots and the master chain, so an FX field added to fx_changed takes
// effect for both.
bool TrackPoller::fx_chain_changed(const std::vector<FxState>& a, const std::vector<FxState>& b) {
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fx_changed(a[i], b[i])) return true;
  }
  return false;
}

// Lies outside the unnamed namespace, yet fx_changed calls it further up, so its declaration has
// to come from the header.
bool reaeq_bands_changed(const std::vector<ReaEqBandState>& a,
                         const std::vector<ReaEqBandState>& b) {
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (band_changed(a[i], b[i])) return true;
  }
  return false;
}

}  // namespace tallywick
