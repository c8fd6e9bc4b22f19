// What the host announces to its control surfaces, turned into published snapshots between
// ticks. An announcement names a track and a control (or the track list, the selection, the
// transport, a send, an FX): only that is read again, compared with the published snapshot and
// written into it when it differs. During automation playback the host repeats every automated
// control on every cycle, moved or not, so an unchanged announcement costs at most a lookup and
// a host call or two and publishes nothing. Publishing is held to one per
// kAnnouncedPublishInterval, and reads to a few per interval: a burst costs those reads and a
// mark per control until the tick that follows it reads them all. Main thread only.

#include <algorithm>

#include "mixer/track_poller.h"
#include "model/utf8_text.h"

namespace tallywick {
namespace {

using TimePoint = TrackPoller::TimePoint;

// What to read again of a marked slot.
constexpr std::uint8_t kReadLevel = 1;  // volume and pan, one host call
constexpr std::uint8_t kReadMute = 2;
constexpr std::uint8_t kReadSolo = 4;
constexpr std::uint8_t kReadRecordArm = 8;
constexpr std::uint8_t kReadName = 16;

constexpr int kNameBufferSize = 64;

// Once this many slots are marked within a burst, every slot's level is marked at once: automation
// playback announces every automated track's volume and pan on every cycle, and reading all the
// levels costs the host call per slot that the marks would cost anyway, without a lookup for
// each of the hundreds of announcements.
constexpr std::size_t kMarkedSlotsForAllLevels = 16;

bool is_never(TimePoint time) { return time.time_since_epoch().count() == 0; }

bool flag(const ReaperApi& host, MediaTrack* track, const char* key) {
  return host.GetMediaTrackInfo_Value(track, key) != 0.0;
}

std::int32_t rounded_fraction(double normalized, double scale) {
  return truncate_to_int32(normalized * scale + 0.5);
}

// The fader and pan as the mixer shows them; the stored values when the host cannot say.
void read_level(const ReaperApi& host, MediaTrack* track, double& volume, double& pan) {
  if (host.GetTrackUIVolPan == nullptr || !host.GetTrackUIVolPan(track, &volume, &pan)) {
    volume = host.GetMediaTrackInfo_Value(track, "D_VOL");
    pan = host.GetMediaTrackInfo_Value(track, "D_PAN");
  }
}

}  // namespace

void TrackPoller::set_host_changes_followed(bool followed) {
  host_changes_followed = followed;
  if (!followed) clear_marks(true);
}

void TrackPoller::add_publish_listener(PublishListener listener, void* context) {
  std::lock_guard lock(mutex);
  publish_listeners.emplace_back(listener, context);
}

void TrackPoller::remove_publish_listener(PublishListener listener, void* context) {
  std::lock_guard lock(mutex);
  const auto found = std::find(publish_listeners.begin(), publish_listeners.end(),
                               std::pair<PublishListener, void*>(listener, context));
  if (found != publish_listeners.end()) publish_listeners.erase(found);
}

void TrackPoller::publish_shown(TimePoint now) {
  std::shared_ptr<const MixerSnapshot> value = SnapshotPool::share(snapshot_pool, shown_snapshot);
  std::lock_guard lock(mutex);
  std::swap(published_snapshot, value);
  published_targets = shown_targets;
  held_snapshot.reset();
  held_targets.reset();
  release_locked();
  publish_pending = false;
  last_publish = now;
}

void TrackPoller::release_locked() {
  if (held_snapshot != nullptr) {
    published_snapshot = std::move(held_snapshot);
    published_targets = std::move(held_targets);
    held_snapshot.reset();
    held_targets.reset();
  }
  ++snapshot_revision;
  held_publish = false;
  for (const auto& [listener, context] : publish_listeners) {
    if (listener != nullptr) listener(context);
  }
}

void TrackPoller::hold_publish() {
  publish_pending = true;
  std::shared_ptr<const MixerSnapshot> value = SnapshotPool::share(snapshot_pool, shown_snapshot);
  std::lock_guard lock(mutex);
  // The newest read replaces one held before.
  std::swap(held_snapshot, value);
  held_targets = shown_targets;
  if (held_publish) return;
  held_publish = true;
  held_until = Clock::now() + kAnnouncedPublishInterval;
  // The connections learn of the hold and come back for it when it is due.
  for (const auto& [listener, context] : publish_listeners) {
    if (listener != nullptr) listener(context);
  }
}

void TrackPoller::publish_if_due(TimePoint now) {
  if (!publish_pending) return;
  if (!is_never(last_publish) && now - last_publish < kAnnouncedPublishInterval) return;
  std::lock_guard lock(mutex);
  // A server thread may have let it go already.
  if (held_publish) {
    release_locked();
    last_publish = now;
  }
  publish_pending = false;
}

std::chrono::milliseconds TrackPoller::release_held_publish() {
  std::lock_guard lock(mutex);
  if (!held_publish) return std::chrono::milliseconds(0);
  const TimePoint now = Clock::now();
  if (now >= held_until) {
    release_locked();
    return std::chrono::milliseconds(0);
  }
  // Rounded up: a wait of this long finds it due.
  return std::chrono::ceil<std::chrono::milliseconds>(held_until - now);
}

void TrackPoller::note_host_change(const HostChange& change) {
  note_host_change(change, Clock::now());
}

void TrackPoller::note_host_change(const HostChange& change, TimePoint now) {
  // Nothing is published yet, or nobody is served: the first cycle reads everything anyway.
  if (!host_changes_followed || shown_snapshot.sections.empty()) return;
  if (!marks_nothing(change)) mark_host_change(change);
  if (busy_depth > 0) return;
  // Reads too are limited: automation announces hundreds of controls within a fraction of a
  // millisecond. The first few reads of an interval happen at once (a user's edit is one
  // announcement, or a handful); beyond them, what is announced is only marked and read by the
  // tick that follows the burst or by the first announcement after the interval. Such a burst
  // costs each of its announcements little more than its mark.
  const bool window_over =
      is_never(read_window_start) || now - read_window_start >= kAnnouncedPublishInterval;
  if ((window_over || reads_in_window < kAnnouncedReadsPerInterval) && marked_anything()) {
    if (window_over) {
      read_window_start = now;
      reads_in_window = 0;
    }
    ++reads_in_window;
    read_marked(now);
  }
  if (publish_pending &&
      (is_never(last_publish) || now - last_publish >= kAnnouncedPublishInterval)) {
    publish_if_due(now);
  }
}

bool TrackPoller::marks_nothing(const HostChange& change) const {
  switch (change.kind) {
    case HostChangeKind::track_volume:
    case HostChangeKind::track_pan:
      return marked_all_levels && change.track != master_track;
    case HostChangeKind::fx_enabled:
    case HostChangeKind::fx_param:
    case HostChangeKind::fx_chain:
    case HostChangeKind::fx_preset:
    case HostChangeKind::fx_param_info: {
      // Only the chains of the selected track and the master are shown.
      if (change.track == nullptr) return true;
      if (change.track == master_track) return false;
      const auto position = static_cast<std::size_t>(selected_slot);
      return selected_slot < 0 || position >= slot_tracks.size() ||
             slot_tracks[position] != change.track;
    }
    default:
      return false;
  }
}

ChannelSlot* TrackPoller::published_selected_slot() {
  // Found once per cycle (finish_cycle): announcements come by the hundred per host cycle.
  if (selected_slot < 0 || shown_snapshot.sections.empty()) return nullptr;
  std::vector<ChannelSlot>& channels = shown_snapshot.sections.front().channels;
  const auto position = static_cast<std::size_t>(selected_slot);
  return position < channels.size() ? &channels[position] : nullptr;
}

void TrackPoller::mark_track(MediaTrack* track, std::uint8_t reads) {
  if (track == nullptr) return;
  if (track == master_track) {
    if ((reads & (kReadLevel | kReadMute)) != 0) marked_master = true;
    return;
  }
  // Automation announces the tracks in order, each track's controls together: the search starts
  // where the last one was found, which is mostly the track itself or the one before it.
  const std::size_t count = std::min(slot_tracks.size(), slot_marks.size());
  std::size_t position = slot_hint < count ? slot_hint : 0;
  for (std::size_t step = 0; step < count; ++step) {
    if (slot_tracks[position] == track) {
      slot_hint = position;
      if (slot_marks[position] == 0) marked_slots.push_back(static_cast<std::uint32_t>(position));
      slot_marks[position] |= reads;
      return;
    }
    if (++position == count) position = 0;
  }
  // A track the console does not show (hidden, or beyond the bank): nothing to read.
}

bool TrackPoller::fx_param_unchanged(const std::vector<FxState>& chain,
                                     const HostChange& change) const {
  if (change.index < 0 || change.param < 0 || change.value != change.value) return false;
  // The host announces the FX by its address; the chain lists it at its row.
  const std::int32_t row = fx_row_of_address(change.track, change.index);
  for (const FxState& fx : chain) {
    if (fx.index != row) continue;
    if (fx.is_reaeq) return false;  // the bands and the curve follow the parameter too
    for (const FxParamState& param : fx.params) {
      if (param.index != change.param) continue;
      return param.value_per_mille == rounded_fraction(change.value, 1000.0) &&
             param.value_percent == rounded_fraction(change.value, 100.0);
    }
    return true;  // beyond the parameters the console sees
  }
  // Beyond the FX the console sees; a chain not read yet is read by the next FX cycle.
  return true;
}

void TrackPoller::mark_host_change(const HostChange& change) {
  switch (change.kind) {
    case HostChangeKind::track_volume:
    case HostChangeKind::track_pan:
      mark_track(change.track, kReadLevel);
      if (marked_slots.size() >= kMarkedSlotsForAllLevels) marked_all_levels = true;
      break;
    case HostChangeKind::track_mute:
      mark_track(change.track, kReadMute);
      break;
    case HostChangeKind::track_solo:
      mark_track(change.track, kReadSolo);
      break;
    case HostChangeKind::track_record_arm:
      mark_track(change.track, kReadRecordArm);
      break;
    case HostChangeKind::track_title:
      mark_track(change.track, kReadName);
      break;
    case HostChangeKind::track_selected:
    case HostChangeKind::track_selection:
    case HostChangeKind::track_list:
      // Which track is selected decides whose sends and FX the snapshot carries.
      marked_cycle = true;
      break;
    case HostChangeKind::play_state:
      marked_transport = true;
      break;
    case HostChangeKind::repeat_state:
      break;  // the console does not show it
    case HostChangeKind::send_volume:
    case HostChangeKind::send_pan: {
      const ChannelSlot* selected = published_selected_slot();
      if (selected == nullptr || change.track == nullptr) break;
      const auto position =
          static_cast<std::size_t>(selected - shown_snapshot.sections.front().channels.data());
      if (position < slot_tracks.size() && slot_tracks[position] == change.track) {
        marked_sends = true;
      }
      break;
    }
    case HostChangeKind::receive_volume:
    case HostChangeKind::receive_pan:
      // A receive of `track` is a send of some other track: of the selected one when it sends
      // there.
      if (change.track != nullptr && std::find(send_destinations.begin(), send_destinations.end(),
                                               change.track) != send_destinations.end()) {
        marked_sends = true;
      }
      break;
    case HostChangeKind::fx_enabled:
    case HostChangeKind::fx_param:
    case HostChangeKind::fx_chain:
    case HostChangeKind::fx_preset:
    case HostChangeKind::fx_param_info: {
      // FX chains are read only while the console shows them.
      if (!last_fx_polling_enabled || change.track == nullptr) break;
      const bool param = change.kind == HostChangeKind::fx_param;
      if (change.track == master_track) {
        if (!shown_snapshot.master_selected) break;
        if (param && fx_param_unchanged(shown_snapshot.master_fx_chain, change)) break;
        marked_master_fx = true;
        break;
      }
      ChannelSlot* selected = published_selected_slot();
      if (selected == nullptr) break;
      const auto position =
          static_cast<std::size_t>(selected - shown_snapshot.sections.front().channels.data());
      if (position >= slot_tracks.size() || slot_tracks[position] != change.track) break;
      if (param && fx_param_unchanged(selected->fx_chain, change)) break;
      // One parameter of a plain FX is read alone; anything else reads the chain again.
      const std::int32_t row = param ? fx_row_of_address(change.track, change.index) : -1;
      const bool alone =
          row >= 0 && marked_fx_params.size() < kMaxMarkedFxParams &&
          std::any_of(selected->fx_chain.begin(), selected->fx_chain.end(), [&](const FxState& fx) {
            return fx.index == row && !fx.is_reaeq && change.param >= 0 &&
                   static_cast<std::size_t>(change.param) < fx.params.size();
          });
      if (alone) {
        marked_fx_params.emplace_back(row, change.param);
      } else {
        marked_fx = true;
      }
      break;
    }
  }
}

void TrackPoller::clear_marks(bool fx_read) {
  for (const std::uint32_t position : marked_slots) {
    if (position < slot_marks.size()) slot_marks[position] = 0;
  }
  marked_slots.clear();
  marked_all_levels = false;
  marked_cycle = false;
  marked_transport = false;
  marked_master = false;
  marked_sends = false;
  if (fx_read) {
    marked_fx = false;
    marked_master_fx = false;
    marked_fx_params.clear();
  }
}

void TrackPoller::read_marked(TimePoint now) {
  // The table is written only on this thread (set_api): read here without the lock.
  const ReaperApi& host = api;
  if (!host.valid()) return;

  if (marked_cycle) {
    // A whole cycle at most once per interval; the marks wait for the next announcement or tick.
    if (!is_never(last_announced_cycle) && now - last_announced_cycle < kAnnouncedPublishInterval) {
      return;
    }
    // Another project is current: the tick handles the switch with its new generation.
    if (host.EnumProjects(-1, nullptr, 0) != current_project) return;
    last_announced_cycle = now;
    run_announced_cycle(host, now);
    return;
  }
  if (read_marked_slots(host, now)) {
    if (is_never(last_publish) || now - last_publish >= kAnnouncedPublishInterval) {
      publish_shown(now);
    } else {
      hold_publish();
    }
  }
}

void TrackPoller::run_announced_cycle(const ReaperApi& host, TimePoint now) {
  // The FX chains too while the console shows them: the selection may have moved to a track
  // whose chain no cycle has read.
  const bool fx_due = last_fx_polling_enabled;
  if (fx_due) {
    last_fx_poll = now;
    fx_mapping_cache.clear();
  }
  start_cycle(host, false, fx_due);
  const std::size_t end =
      std::min(working_snapshot.sections.front().channels.size(), visible_tracks.size());
  for (std::size_t position = 0; position < end; ++position) {
    fill_slot(host, position, visible_tracks[position], now);
  }
  finish_cycle(host, now);
}

// Reads what the marks name, writes what differs into the published snapshot; true when
// something did. The marks are cleared.
bool TrackPoller::read_marked_slots(const ReaperApi& host, TimePoint now) {
  bool changed = false;
  std::vector<ChannelSlot>* const channels =
      shown_snapshot.sections.empty() ? nullptr : &shown_snapshot.sections.front().channels;

  if (marked_all_levels) {
    marked_all_levels = false;
    for (std::size_t position = 0; position < slot_marks.size(); ++position) {
      if (slot_marks[position] == 0) marked_slots.push_back(static_cast<std::uint32_t>(position));
      slot_marks[position] |= kReadLevel;
    }
  }
  for (const std::uint32_t position : marked_slots) {
    const std::uint8_t reads = position < slot_marks.size() ? slot_marks[position] : 0;
    if (position < slot_marks.size()) slot_marks[position] = 0;
    if (reads == 0 || channels == nullptr || position >= channels->size() ||
        position >= slot_tracks.size()) {
      continue;
    }
    MediaTrack* const track = slot_tracks[position];
    ChannelSlot& slot = (*channels)[position];
    if (track == nullptr || !slot.assigned) continue;

    if ((reads & kReadLevel) != 0) {
      double volume = 0.0;
      double pan = 0.0;
      read_level(host, track, volume, pan);
      const std::int32_t half_steps = volume_to_half_steps(volume);
      const std::int32_t percent = truncate_to_int32(100.0 * volume);
      const std::int32_t pan_percent = pan_to_percent(pan);
      if (half_steps != slot.volume_half_steps || percent != slot.volume_percent ||
          pan_percent != slot.pan_percent) {
        slot.volume_half_steps = half_steps;
        slot.volume_percent = percent;
        slot.pan_percent = pan_percent;
        changed = true;
      }
    }
    const auto read_flag = [&](std::uint8_t bit, const char* key, bool ChannelSlot::*field) {
      if ((reads & bit) == 0) return;
      const bool value = flag(host, track, key);
      if (value == slot.*field) return;
      slot.*field = value;
      changed = true;
    };
    read_flag(kReadMute, "B_MUTE", &ChannelSlot::muted);
    read_flag(kReadSolo, "I_SOLO", &ChannelSlot::soloed);
    read_flag(kReadRecordArm, "I_RECARM", &ChannelSlot::record_enabled);
    if ((reads & kReadName) != 0) {
      char name[kNameBufferSize] = {};
      if (host.GetTrackName(track, name, kNameBufferSize)) {
        assign_host_text(scratch_name, name, kNameBufferSize);
        if (slot.name != scratch_name) {
          slot.name.swap(scratch_name);
          changed = true;
        }
      }
    }
  }
  marked_slots.clear();

  if (marked_master) {
    marked_master = false;
    if (MediaTrack* const master = master_track) {
      double volume = 0.0;
      double pan = 0.0;
      if (host.GetTrackUIVolPan == nullptr || !host.GetTrackUIVolPan(master, &volume, &pan)) {
        volume = host.GetMediaTrackInfo_Value(master, "D_VOL");
      }
      const std::int32_t half_steps = volume_to_half_steps(volume);
      const bool muted = flag(host, master, "B_MUTE");
      if (half_steps != shown_snapshot.master_volume_half_steps ||
          muted != shown_snapshot.master_muted) {
        shown_snapshot.master_volume_half_steps = half_steps;
        shown_snapshot.master_muted = muted;
        changed = true;
      }
    }
  }

  if (marked_transport) {
    marked_transport = false;
    const TransportState transport = read_transport(host);
    TransportState& shown = shown_snapshot.transport;
    if (transport.playing != shown.playing || transport.paused != shown.paused ||
        transport.recording != shown.recording) {
      shown = transport;
      changed = true;
    }
  }

  if (!marked_sends && !marked_fx && !marked_master_fx && marked_fx_params.empty()) {
    return changed;
  }
  ChannelSlot* const selected = published_selected_slot();
  const std::size_t selected_position =
      selected != nullptr ? static_cast<std::size_t>(selected - channels->data()) : 0;
  MediaTrack* const selected_track = selected != nullptr && selected_position < slot_tracks.size()
                                         ? slot_tracks[selected_position]
                                         : nullptr;

  if (marked_sends) {
    marked_sends = false;
    if (selected_track != nullptr) {
      scratch_sends.clear();
      cycle_send_destinations.clear();
      fill_sends(host, selected_track, selected->track_index, scratch_sends, now);
      send_destinations.assign(cycle_send_destinations.begin(), cycle_send_destinations.end());
      const bool sends_differ = sends_changed(selected->sends, scratch_sends);
      const bool targets_differ =
          stage_targets(host, shown_snapshot, slot_tracks, send_destinations);
      if (sends_differ || targets_differ) {
        if (sends_differ) selected->sends.swap(scratch_sends);
        if (targets_differ) adopt_staged_targets();
        changed = true;
      }
    }
  }

  if (!marked_fx && !marked_fx_params.empty() && selected_track != nullptr &&
      last_fx_polling_enabled) {
    for (const auto& [row, index] : marked_fx_params) {
      bool known = false;
      const FxRow* const shown_row =
          remembered_fx_row(selected->track_index, selected_track, row, known);
      const std::int32_t address = shown_row != nullptr ? shown_row->address : known ? -1 : row;
      FxParamState* shown = nullptr;
      for (FxState& fx : selected->fx_chain) {
        if (fx.index == row && static_cast<std::size_t>(index) < fx.params.size()) {
          shown = &fx.params[static_cast<std::size_t>(index)];
        }
      }
      if (address < 0 || shown == nullptr) continue;
      FxParamState read = *shown;
      read_fx_param_value(host, selected_track, address, read);
      if (read.value_percent != shown->value_percent ||
          read.value_per_mille != shown->value_per_mille ||
          read.display_value != shown->display_value || read.is_db != shown->is_db ||
          read.db_control_value != shown->db_control_value) {
        *shown = std::move(read);
        changed = true;
      }
    }
  }
  marked_fx_params.clear();

  if (marked_fx) {
    marked_fx = false;
    if (selected_track != nullptr && last_fx_polling_enabled) {
      scratch_fx_chain.clear();
      poll_fx_chain(host, selected_track, selected->track_index, kMaxFxPerTrack, now,
                    scratch_fx_chain);
      const bool chain_differs = fx_chain_changed(selected->fx_chain, scratch_fx_chain);
      const bool targets_differ = stage_targets(host, shown_snapshot, slot_tracks,
                                                send_destinations, &scratch_fx_chain);
      if (chain_differs || targets_differ) {
        if (chain_differs) selected->fx_chain.swap(scratch_fx_chain);
        if (targets_differ) adopt_staged_targets();
        changed = true;
      }
    }
  }
  if (marked_master_fx) {
    marked_master_fx = false;
    if (master_track != nullptr && last_fx_polling_enabled && shown_snapshot.master_selected) {
      scratch_fx_chain.clear();
      poll_fx_chain(host, master_track, -1, kMaxFxPerTrack, now, scratch_fx_chain);
      const bool chain_differs =
          fx_chain_changed(shown_snapshot.master_fx_chain, scratch_fx_chain);
      const bool targets_differ = stage_targets(host, shown_snapshot, slot_tracks,
                                                send_destinations, nullptr, &scratch_fx_chain);
      if (chain_differs || targets_differ) {
        if (chain_differs) shown_snapshot.master_fx_chain.swap(scratch_fx_chain);
        if (targets_differ) adopt_staged_targets();
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace tallywick
