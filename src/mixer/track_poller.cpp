#include "mixer/track_poller.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "mixer/track_color.h"
#include "model/utf8_text.h"

namespace tallywick {
namespace {

using TimePoint = TrackPoller::TimePoint;

constexpr const char* kLiveSessionId = "live";
// The host asks the surfaces about touch about 30 times a second while it asks at all: a
// question within this long means it still does.
constexpr std::chrono::milliseconds kTouchQuestionWindow{1000};
constexpr int kNameBufferSize = 64;

bool is_never(TimePoint time) { return time.time_since_epoch().count() == 0; }

// A host flag counts as set unless it reads exactly 0; not-a-number counts as set.
bool flag(const ReaperApi& host, MediaTrack* track, const char* key) {
  return host.GetMediaTrackInfo_Value(track, key) != 0.0;
}

void assign_text(std::string& out, const char (&buffer)[kNameBufferSize]) {
  assign_host_text(out, buffer, kNameBufferSize);
}

// The name a placeholder slot at 0-based position `position` of a section starting at track 0
// carries; kept when the host cannot name the track.
void assign_placeholder_name(std::string& out, std::size_t position) {
  if (position == 0) {
    out.assign("Base Drum");
  } else {
    out.assign("Track ");
    out.append(std::to_string(position + 1));
  }
}

// Empties a snapshot to its defaults while keeping the storage of its lists and strings, so a
// cycle that reuses it does not allocate again.
void reset_keeping_storage(MixerSnapshot& snapshot) {
  snapshot.session_id.clear();
  snapshot.revision = 0;
  snapshot.project_generation = 0;
  snapshot.transport = TransportState{};
  snapshot.master_volume_half_steps = MixerSnapshot{}.master_volume_half_steps;
  snapshot.master_muted = false;
  snapshot.master_selected = false;
  snapshot.master_fx_chain.clear();
}

}  // namespace

void TrackPoller::set_api(const ReaperApi& new_api) {
  std::lock_guard lock(mutex);
  api = new_api;
  fx_mapping_cache.clear();
}

void TrackPoller::set_fx_polling_enabled(bool enabled) { fx_polling_enabled.store(enabled); }

MixerSnapshot TrackPoller::current_snapshot(std::uint64_t& revision_out) const {
  MixerSnapshot copy;
  current_snapshot(copy, revision_out);
  return copy;
}

void TrackPoller::current_snapshot(MixerSnapshot& out, std::uint64_t& revision_out) const {
  std::shared_ptr<const MixerSnapshot> shared;
  {
    std::lock_guard lock(mutex);
    revision_out = snapshot_revision;
    shared = published_snapshot;
  }
  // Immutable: copied outside the lock.
  if (shared != nullptr) {
    out = *shared;
  } else {
    out = MixerSnapshot{};
  }
}

bool TrackPoller::has_snapshot() const {
  std::lock_guard lock(mutex);
  return published_snapshot != nullptr;
}

std::uint64_t TrackPoller::read_counter(std::uint64_t TrackPoller::*counter) const {
  std::lock_guard lock(mutex);
  return this->*counter;
}

std::uint64_t TrackPoller::request_fx_read() {
  std::lock_guard lock(mutex);
  // Counted before the request is raised: a read that takes it can only complete after.
  fx_read_requested.store(true);
  return fx_reads;
}

std::uint64_t TrackPoller::fx_read_cycles() const { return read_counter(&TrackPoller::fx_reads); }

std::uint64_t TrackPoller::queued_controls() const {
  return read_counter(&TrackPoller::controls_queued);
}

std::uint64_t TrackPoller::shown_controls() const {
  return read_counter(&TrackPoller::controls_shown);
}

std::uint64_t TrackPoller::cycles() const { return read_counter(&TrackPoller::snapshot_cycles); }

std::uint64_t TrackPoller::revision() const {
  return read_counter(&TrackPoller::snapshot_revision);
}

std::uint64_t TrackPoller::project_generation() const {
  return read_counter(&TrackPoller::generation);
}

bool TrackPoller::has_queued_commands() const {
  std::lock_guard lock(mutex);
  return !pending_controls.empty() || !pending_transport_actions.empty();
}

void TrackPoller::poll_main_thread() { poll_main_thread(Clock::now()); }

void TrackPoller::poll_main_thread(TimePoint now) {
  // Announcements made while the tick edits the host only mark; they are read at its end.
  {
    const BusyScope busy(busy_depth);
    tick(now);
  }
  if (marked_anything()) read_marked(now);
  publish_if_due(now);
}

void TrackPoller::tick(TimePoint now) {
  const bool fx_due = take_fx_due(now);

  ReaperApi host;
  {
    std::lock_guard lock(mutex);
    host = api;
  }
  if (!host.valid()) return;

  ReaProject* const project = host.EnumProjects(-1, nullptr, 0);
  const bool switched = project_known && project != current_project;
  if (!project_known) {
    project_known = true;
    std::lock_guard lock(mutex);
    generation = 1;
  } else if (switched) {
    // The moves on the old project end there, before its queue is dropped.
    gestures.end_all(host);
    reset_for_project_switch();
  }
  current_project = project;

  // The host asks before each of its runs, but two ticks need not have a run between them: by
  // clock, not tick by tick.
  if (touch_questions != touch_questions_at_tick) last_touch_question = now;
  touch_questions_at_tick = touch_questions;
  // It stops asking when playback stops or another project becomes current, and a new playback
  // needs a new start.
  if (switched || (host.GetPlayStateEx != nullptr &&
                   (host.GetPlayStateEx(project) & kPlayStatePlaying) == 0)) {
    last_touch_question = TimePoint{};
  }
  host_asks_touch = !is_never(last_touch_question) && now - last_touch_question < kTouchQuestionWindow;
  // Before this tick's values: a value after a quiet time starts a new move.
  gestures.end_quiet(host, now);
  apply_pending_controls(host, now);
  apply_pending_transport_actions(host);
  // The user may close or switch the project as soon as the tick returns.
  commit_held_surface_undo(host);
  expire_suppressions(now);
  poll_vu_main_thread(host, now);

  if (!switched && !fx_due && !is_never(last_poll) && now - last_poll < kPollInterval) return;
  last_poll = now;

  // A whole cycle in this tick: the section is sized from the visible list, so every slot is
  // filled before the cycle ends.
  start_cycle(host, switched, fx_due);
  const std::size_t end =
      std::min(working_snapshot.sections.front().channels.size(), visible_tracks.size());
  for (std::size_t position = 0; position < end; ++position) {
    fill_slot(host, position, visible_tracks[position], now);
  }
  finish_cycle(host, now);
}

bool TrackPoller::take_fx_due(TimePoint now) {
  const bool enabled = fx_polling_enabled.load();
  if (enabled != last_fx_polling_enabled) {
    last_fx_polling_enabled = enabled;
    last_fx_poll = TimePoint{};
  }
  const bool refresh = fx_refresh_requested.exchange(false);
  const bool requested = fx_read_requested.exchange(false);
  const bool due =
      requested ||
      (enabled && (refresh || is_never(last_fx_poll) || now - last_fx_poll >= kFxPollInterval));
  if (due) {
    last_fx_poll = now;
    fx_mapping_cache.clear();
  }
  return due;
}

TransportState TrackPoller::read_transport(const ReaperApi& host) {
  const int state = host.GetPlayStateEx != nullptr ? host.GetPlayStateEx(nullptr) : 0;
  TransportState transport;
  transport.playing = (state & kPlayStatePlaying) != 0;
  transport.paused = (state & kPlayStatePaused) != 0;
  transport.recording = (state & kPlayStateRecording) != 0;
  return transport;
}

void TrackPoller::reset_for_project_switch() {
  fx_mapping_cache.clear();
  remembered_fx_rows.clear();
  suppressed_controls.clear();
  previous_snapshot = MixerSnapshot{};
  {
    std::lock_guard lock(mutex);
    ++generation;
    pending_controls.clear();
    controls_taken = controls_queued;  // dropped with the project they were meant for
    pending_transport_actions.clear();
    vu_track_indices.clear();
    vu_include_master = false;
    vu_include_selected = false;
    vu_subscription_changed = true;
    vu_state = VuState{};
    ++vu_revision;
  }
  last_poll = TimePoint{};
}

void TrackPoller::start_cycle(const ReaperApi& host, bool switched, bool fx_due) {
  {
    std::lock_guard lock(mutex);
    if (switched) {
      previous_snapshot = MixerSnapshot{};
    } else {
      previous_snapshot = shown_snapshot;
    }
    reset_keeping_storage(working_snapshot);
    working_snapshot.session_id.assign(kLiveSessionId);
    working_snapshot.project_generation = generation;

    working_snapshot.transport = read_transport(host);

    master_track = host.GetMasterTrack(nullptr);
    if (MediaTrack* const master = master_track) {
      // The fader as the mixer shows it, as for every channel: D_VOL is only the trim while an
      // envelope plays or is written.
      double volume = 0.0;
      double pan = 0.0;
      if (host.GetTrackUIVolPan == nullptr || !host.GetTrackUIVolPan(master, &volume, &pan)) {
        volume = host.GetMediaTrackInfo_Value(master, "D_VOL");
      }
      working_snapshot.master_volume_half_steps = volume_to_half_steps(volume);
      working_snapshot.master_muted = flag(host, master, "B_MUTE");
      working_snapshot.master_selected = flag(host, master, "I_SELECTED");
    }
  }

  collect_visible_tracks(host);

  const auto count = static_cast<std::int32_t>(std::min(visible_tracks.size(), kMaxChannelSlots));
  working_snapshot.sections.resize(1);
  BankSectionState& section = working_snapshot.sections.front();
  section.section = 1;
  section.channel_count = count;
  section.track_offset = 0;
  section.channels.resize(static_cast<std::size_t>(count));

  cycle_fx_due = fx_due;
  cycle_tracks.assign(static_cast<std::size_t>(count), nullptr);
  cycle_send_destinations.clear();
  // This cycle reads everything announced so far (FX chains only when it reads them).
  clear_marks(fx_due);
}

void TrackPoller::collect_visible_tracks(const ReaperApi& host) {
  visible_tracks.clear();
  build_selected_track_index = -1;
  const int count = host.CountTracks(nullptr);
  for (int index = 0; index < count; ++index) {
    MediaTrack* const track = host.GetTrack(nullptr, index);
    if (track == nullptr || !flag(host, track, "B_SHOWINMIXER")) continue;
    visible_tracks.push_back(index);
    // Only the first selected visible track is shown selected, whatever the host selects.
    if (build_selected_track_index < 0 && flag(host, track, "I_SELECTED")) {
      build_selected_track_index = index;
    }
  }
}

void TrackPoller::fill_slot(const ReaperApi& host, std::size_t position, std::int32_t host_index,
                            TimePoint now) {
  // Slots are reused from earlier cycles: every field is written here, with the placeholder
  // values of a fresh section where the host gives nothing.
  ChannelSlot& slot = working_snapshot.sections.front().channels[position];
  slot.channel = static_cast<std::int32_t>(position + 1);
  slot.track_index = host_index;
  slot.track_number = host_index + 1;
  slot.sends.clear();
  slot.fx_chain.clear();

  MediaTrack* const track = host.GetTrack(nullptr, host_index);
  cycle_tracks[position] = track;
  if (track == nullptr) {
    slot.assigned = false;
    slot.name.clear();
    slot.volume_percent = 50;
    slot.volume_half_steps = 0;
    slot.pan_percent = 0;
    slot.muted = false;
    slot.soloed = false;
    slot.selected = false;
    slot.automation_mode = 0;
    slot.automation_label.assign(automation_mode_label(0));
    slot.inverted = false;
    slot.record_enabled = false;
    slot.color_set = false;
    slot.color_rgb = 0;
    slot.main_send_enabled = true;
    return;
  }

  slot.assigned = true;
  char name[kNameBufferSize] = {};
  if (host.GetTrackName(track, name, kNameBufferSize)) {
    assign_text(slot.name, name);
  } else {
    assign_placeholder_name(slot.name, position);
  }

  // The fader as the mixer shows it; the stored values only when the host cannot say.
  double volume = 0.0;
  double pan = 0.0;
  if (host.GetTrackUIVolPan == nullptr || !host.GetTrackUIVolPan(track, &volume, &pan)) {
    volume = host.GetMediaTrackInfo_Value(track, "D_VOL");
    pan = host.GetMediaTrackInfo_Value(track, "D_PAN");
  }
  slot.volume_half_steps = volume_to_half_steps(volume);
  slot.volume_percent = truncate_to_int32(100.0 * volume);
  slot.pan_percent = pan_to_percent(pan);

  slot.muted = flag(host, track, "B_MUTE");
  slot.soloed = flag(host, track, "I_SOLO");
  // The selected index was found through this track's "I_SELECTED" in this very cycle.
  slot.selected = host_index == build_selected_track_index;
  slot.automation_mode = truncate_to_int32(host.GetMediaTrackInfo_Value(track, "I_AUTOMODE"));
  slot.automation_label.assign(automation_mode_label(slot.automation_mode));
  slot.inverted = flag(host, track, "B_PHASE");
  slot.record_enabled = flag(host, track, "I_RECARM");

  const int native = host.GetTrackColor(track);
  slot.color_set = native != 0;
  slot.color_rgb = slot.color_set ? track_color_rgb(host, native) : 0;
  slot.main_send_enabled = flag(host, track, "B_MAINSEND");

  if (!slot.selected) return;
  fill_sends(host, track, host_index, slot.sends, now);
  if (cycle_fx_due) poll_fx_chain(host, track, host_index, kMaxFxPerTrack, now, slot.fx_chain);
}

void TrackPoller::fill_sends(const ReaperApi& host, MediaTrack* track, std::int32_t host_index,
                             std::vector<SendState>& sends, TimePoint now) {
  const int count =
      std::clamp(host.GetTrackNumSends(track, 0), 0, static_cast<int>(kMaxSendsPerChannel));
  if (count == 0) return;
  // The host's "UI" send functions number the hardware outputs first; send j sits at
  // hardware_outputs + j there, while the send info call and the console count sends only.
  const int hardware_outputs = std::clamp(host.GetTrackNumSends(track, 1), 0,
                                          std::numeric_limits<int>::max() - count);
  sends.reserve(static_cast<std::size_t>(count));
  const auto first_destination = static_cast<std::ptrdiff_t>(cycle_send_destinations.size());
  for (int index = 0; index < count; ++index) {
    const int ui_index = hardware_outputs + index;
    SendState& send = sends.emplace_back();
    send.index = index;

    char name[kNameBufferSize] = {};
    if (host.GetTrackSendName(track, ui_index, name, kNameBufferSize)) assign_text(send.name, name);

    double level = 1.0;
    double pan = 0.0;
    host.GetTrackSendUIVolPan(track, ui_index, &level, &pan);
    send.volume_half_steps = volume_to_half_steps(level);
    send.pan_percent = pan_to_percent(pan);

    bool muted = false;
    host.GetTrackSendUIMute(track, ui_index, &muted);
    send.active = !muted;

    void* const destination = host.GetSetTrackSendInfo(track, 0, index, "P_DESTTRACK", nullptr);
    cycle_send_destinations.push_back(static_cast<MediaTrack*>(destination));
    if (destination != nullptr) {
      const int native = host.GetTrackColor(static_cast<MediaTrack*>(destination));
      send.color_set = native != 0;
      send.color_rgb = send.color_set ? track_color_rgb(host, native) : 0;
    }

    // Which of the track's sends to that destination this is.
    const auto occurrence = static_cast<std::int32_t>(
        std::count(cycle_send_destinations.begin() + first_destination,
                   cycle_send_destinations.end() - 1, cycle_send_destinations.back()));
    const EchoTarget target{track, static_cast<MediaTrack*>(destination), occurrence, false,
                            Guid{}};
    send.no_new_value =
        is_control_suppressed(host_index, "send_gain", index, -1, -1, false, now, target) ||
        is_control_suppressed(host_index, "send_pan", index, -1, -1, false, now, target) ||
        is_control_suppressed(host_index, "send_active", index, -1, -1, false, now, target);
  }
}

void TrackPoller::finish_cycle(const ReaperApi& host, TimePoint now) {
  if (cycle_fx_due && working_snapshot.master_selected) {
    if (MediaTrack* const master = host.GetMasterTrack(nullptr)) {
      poll_fx_chain(host, master, -1, kMaxFxPerTrack, now, working_snapshot.master_fx_chain);
    }
  }
  if (!cycle_fx_due) carry_fx_chains_over();
  // Positions that now name other tracks, sends or FX are a change even where every shown value
  // stayed the same: the console's next controls must be resolved against them.
  const bool targets_changed =
      stage_targets(host, working_snapshot, cycle_tracks, cycle_send_destinations);
  if (targets_changed) adopt_staged_targets();
  // The echo flags (no_new_value) are no change, yet the published state must carry the current
  // ones: a snapshot asked for after a suppression ended must not still show it. So the newest
  // read is always published; only a change moves the revision. The old shown state becomes the
  // next cycle's working storage.
  const bool changed = snapshot_changed(shown_snapshot, working_snapshot) || targets_changed;
  std::swap(shown_snapshot, working_snapshot);
  std::shared_ptr<const MixerSnapshot> value = SnapshotPool::share(snapshot_pool, shown_snapshot);

  {
    std::lock_guard lock(mutex);
    std::swap(published_snapshot, value);  // the old one is let go outside the lock
    published_targets = shown_targets;
    // A change already read from an announcement and held back by the publish interval is in
    // this read too, and goes out now.
    held_snapshot.reset();
    held_targets.reset();
    ++snapshot_cycles;
    if (cycle_fx_due) ++fx_reads;
    controls_shown = controls_taken;
    if (changed || held_publish) {
      release_locked();
      last_publish = now;
    }
    publish_pending = false;
  }

  visible_tracks.clear();
  // Where announcements find their tracks until the next cycle.
  slot_tracks.assign(cycle_tracks.begin(), cycle_tracks.end());
  send_destinations.assign(cycle_send_destinations.begin(), cycle_send_destinations.end());
  slot_marks.assign(slot_tracks.size(), 0);
  marked_slots.clear();
  slot_hint = 0;
  selected_slot = -1;
  const std::vector<ChannelSlot>& channels = shown_snapshot.sections.front().channels;
  for (std::size_t position = 0; position < channels.size(); ++position) {
    if (channels[position].selected) {
      selected_slot = static_cast<std::ptrdiff_t>(position);
      break;
    }
  }
}

void TrackPoller::carry_fx_chains_over() {
  // A chain is carried only to the track it was read from: after a track was inserted, deleted
  // or moved, another track may be selected at the same index.
  std::vector<ChannelSlot>& channels = working_snapshot.sections.front().channels;
  for (std::size_t position = 0; position < channels.size(); ++position) {
    ChannelSlot& slot = channels[position];
    if (!slot.selected || position >= cycle_tracks.size()) continue;
    for (const BankSectionState& section : previous_snapshot.sections) {
      for (std::size_t old_position = 0; old_position < section.channels.size(); ++old_position) {
        const ChannelSlot& old_slot = section.channels[old_position];
        if (old_slot.selected && old_slot.track_index == slot.track_index &&
            old_position < slot_tracks.size() &&
            slot_tracks[old_position] == cycle_tracks[position]) {
          slot.fx_chain = old_slot.fx_chain;
        }
      }
    }
  }
  if (working_snapshot.master_selected && previous_snapshot.master_selected) {
    working_snapshot.master_fx_chain = previous_snapshot.master_fx_chain;
  }
}

}  // namespace tallywick
