#pragma once

// The bridge between the host and the network server. The host's main-thread timer calls
// poll_main_thread while a console session is connected; each tick applies queued work, keeps
// the echo suppressions and meters fresh and, at most every kPollInterval, reads the project's
// mixer into a MixerSnapshot that is published (revision + 1) when it differs from the last
// one. Between ticks, what the host announces to its control surfaces (note_host_change) is read
// again at once, alone, and published when it changed, so a change made in the host reaches the
// console without waiting for the timer; the timer's full read stays, for what the host never
// announces. Server threads only use the locked readers, the atomic FX switch and the publish
// listeners; they never reach the host.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fx/fx_mapping_cache.h"
#include "host/hidden_control_surface.h"
#include "host/host_change.h"
#include "host/reaper_api.h"
#include "mixer/control_gestures.h"
#include "mixer/control_kinds.h"
#include "mixer/fx_rows.h"
#include "mixer/mutex_constinit.h"
#include "mixer/snapshot_pool.h"
#include "mixer/snapshot_targets.h"
#include "model/channel_control.h"
#include "model/mixer_state.h"

namespace tallywick {

inline constexpr std::chrono::milliseconds kPollInterval{25};
inline constexpr std::chrono::milliseconds kFxPollInterval{100};
inline constexpr std::size_t kMaxChannelSlots = 128;
inline constexpr std::size_t kMaxSendsPerChannel = 16;
inline constexpr int kMaxFxPerTrack = 8;
// How long snapshots mark a console's own send or FX change "no new value" after it was applied.
inline constexpr std::chrono::milliseconds kControlEchoSuppressDuration{500};
inline constexpr std::chrono::milliseconds kVuPollInterval{50};
// Between ticks, announced changes publish at most this often; what comes in between goes out
// with the next announcement after it, or with the next tick.
inline constexpr std::chrono::milliseconds kAnnouncedPublishInterval{4};
// Announcements read at once per interval; more within it are marked for the next read.
inline constexpr int kAnnouncedReadsPerInterval = 4;

// What an echo suppression follows when positions move under it: the track, the send's
// destination, the FX. A part left unknown (null, no GUID) compares by position.
struct EchoTarget {
  const MediaTrack* track = nullptr;
  const MediaTrack* send_destination = nullptr;
  std::int32_t send_occurrence = 0;
  bool has_fx_guid = false;
  Guid fx_guid{};
};

class TrackPoller {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;  // the epoch value means "never"

  // A channel control queued by a connection thread, with the target its console's snapshots
  // named at its position (mixer/snapshot_targets.h): the tick applies it there, wherever that
  // is now, or drops it.
  struct PendingControl : ChannelControl {
    PendingControl() = default;
    PendingControl(const ChannelControl& control) : ChannelControl(control) {}  // NOLINT
    ControlTarget target;
  };

  // While a suppression lives, snapshots mark the addressed send or FX parameter as
  // "no new value" so a console does not jump back to a not-yet-settled host value.
  // Identity: the first six fields, with `target` in place of positions where it is known.
  struct SuppressedControl {
    std::int32_t track_index = -1;
    std::string control;
    std::int32_t send_index = -1;
    std::int32_t fx_index = -1;
    std::int32_t fx_param_index = -1;
    bool is_db = false;
    TimePoint deadline{};
    EchoTarget target;
  };

  // Constant-initialisable where the standard library allows it (see mixer/mutex_constinit.h):
  // the process-wide poller must be usable before any constructor of the module has run.
  TALLYWICK_MUTEX_CONSTEXPR TrackPoller() = default;
  TrackPoller(const TrackPoller&) = delete;
  TrackPoller& operator=(const TrackPoller&) = delete;

  // Main thread (the extension, once, before its timer runs): the FX mapping cache it clears
  // belongs to the tick. Copies the host table under the lock.
  void set_api(const ReaperApi& new_api);
  // Any thread, lock-free. The connection loop enables FX reads while the console wants them.
  void set_fx_polling_enabled(bool enabled);

  // Any thread, for an answer at a detail the subscription does not poll: the next cycle reads
  // the FX chains (the selected track's and the master's) whether FX polling is on or not.
  // Returns fx_read_cycles() as it is now: once it has moved past the returned value, the
  // published snapshot holds chains read after the request.
  std::uint64_t request_fx_read();
  // Any thread. How many cycles that read the FX chains have completed.
  std::uint64_t fx_read_cycles() const;

  // Main thread only: one tick at the steady clock's now, or at `now` (tests drive time).
  void poll_main_thread();
  void poll_main_thread(TimePoint now);

  // Any thread. The copy's session_id is "live" once a cycle has published and its revision
  // field is 0; `revision_out` receives the revision it was published under.
  MixerSnapshot current_snapshot(std::uint64_t& revision_out) const;
  // The same copy assigned into `out`, whose strings and lists keep their storage: a caller
  // that keeps one record copies a snapshot of the same shape without allocating.
  void current_snapshot(MixerSnapshot& out, std::uint64_t& revision_out) const;
  // The published snapshot itself, shared and immutable (null before the first cycle), with what
  // each of its positions named in the host: what a connection keeps while its console may hold
  // that state. Nothing is copied.
  void current_snapshot(std::shared_ptr<const MixerSnapshot>& out, std::uint64_t& revision_out,
                        std::shared_ptr<const SnapshotTargets>& targets_out) const;
  bool has_snapshot() const;
  // Any thread. How many snapshot cycles have completed, changed or not: a connection waits for
  // it to move on when it needs the host read afresh (a session attaching after the mixer went
  // unread, a control that may change nothing).
  std::uint64_t cycles() const;
  std::uint64_t revision() const;
  std::uint64_t project_generation() const;

  // Main thread only: the hidden control surface's listener. A change the host announced. Outside
  // a tick and outside the console's own edits (the host calls the surfaces back from inside
  // them), what it names is read again now (a track's strip, the selected track's sends or FX
  // chain, the transport; the track list or the selection: a whole cycle), compared with the
  // published snapshot and published when it differs; reads and publishes each at most every
  // kAnnouncedPublishInterval, what comes in between only marked and read by the next one or by
  // the next tick. Inside a tick or an edit an announcement is only marked, and read when the
  // tick is over unless its own cycle read it anyway. Ignored until the first cycle and while
  // not followed.
  void note_host_change(const HostChange& change);
  void note_host_change(const HostChange& change, TimePoint now);
  // Main thread only. Announcements are followed while the timer polls (a console is served);
  // otherwise they are dropped unread, as the timer reads nothing then either.
  void set_host_changes_followed(bool followed);

  // Any thread. Called after every publish (a new revision), with the poller's lock held: it
  // must only signal, never call back into the poller. Registered until removed; removal waits
  // for a call in progress.
  using PublishListener = void (*)(void* context);
  void add_publish_listener(PublishListener listener, void* context);
  void remove_publish_listener(PublishListener listener, void* context);
  // Any thread (the connection loop, between its waits). A change read from an announcement
  // within kAnnouncedPublishInterval of the previous publish is held back (the listeners are
  // told of the hold); once the interval is over on the steady clock, this publishes it if the
  // main thread has not yet (with no announcement or tick to come, it would otherwise wait for
  // the timer). Returns how long until a held publish is due, 0 when none is held.
  std::chrono::milliseconds release_held_publish();

  // Change detection; suppression flags (no_new_value) never count as a change.
  static bool snapshot_changed(const MixerSnapshot& a, const MixerSnapshot& b);
  static bool sends_changed(const std::vector<SendState>& a, const std::vector<SendState>& b);
  static bool fx_chain_changed(const std::vector<FxState>& a, const std::vector<FxState>& b);

  // Any thread. Validates a console's channel control against the control vocabulary
  // (mixer/control_kinds.h) and queues it for the next tick; false when it is refused. A newer
  // move of a merging control replaces the waiting one's value.
  bool queue_control(const ChannelControl& control);
  // The same, for a control resolved against the console's snapshots: the tick applies it to
  // `target` wherever that is then, and drops it when the target is gone.
  bool queue_control(const ChannelControl& control, const ControlTarget& target);

  // Any thread. How many controls queue_control has accepted (merged ones included), and how
  // many of them the published snapshot shows: a control counts as shown once the cycle after
  // the tick that applied it (or dropped it) has finished. A connection that queued the n-th
  // control knows the host's answer to it is published once shown_controls() reaches n.
  std::uint64_t queued_controls() const;
  std::uint64_t shown_controls() const;

  // Any thread. Queues one of the five transport action names (case-sensitive) for the next
  // tick; false, without touching the queue, for any other name.
  bool queue_transport_action(std::string_view action);

  // Any thread. True while queued controls or transport actions wait for a tick. The host's
  // timer ticks for them even after the console that sent them has gone, so an acknowledged
  // command is never left behind for whichever console connects next.
  bool has_queued_commands() const;

  // Any thread. The channels (indices outside 0...127 dropped, sorted, unique), the master and
  // the selected track's preamp and gain reduction to meter; an empty list with false, false
  // stops metering. A change forces the next tick to meter and publish.
  void set_vu_subscription(std::vector<std::int32_t> track_indices, bool master, bool selected);
  // Any thread. The latest meter state; `revision_out` receives the VU revision.
  VuState current_vu_state(std::uint64_t& revision_out) const;
  // Any thread. The VU revision alone, so that a reader copies the state only once it moved on.
  std::uint64_t vu_state_revision() const;

  // Main thread only. Records or extends the echo suppression of a send or FX control; other
  // control names are ignored. With `target`, the suppression follows that send or FX to where
  // it is read next, should positions move meanwhile.
  void suppress_control_echo(const PendingControl& control, TimePoint deadline,
                             const EchoTarget& target = {});
  bool is_control_suppressed(std::int32_t track_index, std::string_view control,
                             std::int32_t send_index, std::int32_t fx_index,
                             std::int32_t fx_param_index, bool is_db, TimePoint now,
                             const EchoTarget& target = {}) const;

  // Main thread only. Ends every open console move now, each with its last value (its undo
  // point, the end of its touch): the console left, or the extension is unloading.
  void end_gestures();
  // Main thread only. True while a console move waits for its end.
  bool has_open_gestures() const;
  // Main thread only. True while the console moves `track`'s fader (is_pan 0) or pan (1), or a
  // fader or pan that `track` follows: the answer of the extension's control surface to the
  // host's touch question.
  bool is_touched(const MediaTrack* track, int is_pan) const;
  // Main thread only. is_touched, as the extension's control surface answers the host, counted:
  // a tick that finds the host asked since the tick before knows its touch polling runs.
  bool answer_touch_question(const MediaTrack* track, int is_pan);
  // Main thread, before the timer runs: the extension's registered surface, which must not be
  // told of the console's own edits, and which hears the track the host last named touched.
  void set_own_surface(HiddenControlSurface* surface);

  // Main thread only. The track's ReaEQ, inserted before its first ReaComp or at the end of its
  // chain when it has none, using the poller's host table; see ensure_reaeq in
  // mixer/reaeq_bands.h.
  int ensure_reaeq(MediaTrack* track);

 private:
  // Stages of the tick that the control queue, transport, metering and FX reading fill in.
  // `now` is the tick's time: echo suppressions run on the same clock as their expiry.
  void apply_pending_controls(const ReaperApi& host, TimePoint now);
  void apply_pending_transport_actions(const ReaperApi& host);
  void poll_vu_main_thread(const ReaperApi& host, TimePoint now);
  void poll_fx_chain(const ReaperApi& host, MediaTrack* track, std::int32_t track_index, int max_fx,
                     TimePoint now, std::vector<FxState>& out);
  // Which FX each row of a track's list showed (mixer/fx_rows.h), kept from its last reading.
  void remember_fx_rows(std::int32_t track_index, MediaTrack* track, std::vector<FxRow>& rows,
                        TimePoint now);
  // The row `row_index` of the list last read for `track_index`; null when there is no such
  // row or the index now names another track. `known`: whether a list was read for the index.
  const FxRow* remembered_fx_row(std::int32_t track_index, const MediaTrack* track,
                                 std::int32_t row_index, bool& known) const;
  // The row that showed the FX at `address` on `track`, -1 when none did; `address` itself
  // while no list of the track was read.
  std::int32_t fx_row_of_address(const MediaTrack* track, std::int32_t address) const;
  // The host address an FX control acts on: the FX its row showed, if the row still holds it
  // and has held it long enough for the console to have seen it. -1 refuses the control.
  std::int32_t control_fx_address(const ReaperApi& host, MediaTrack* track,
                                  const PendingControl& control, TimePoint now) const;

  void queue_pending_control(PendingControl control, const ControlKindInfo& kind);
  // The control's track now, with its index and send index rewritten to where its target is;
  // null when the target is gone and the control is dropped.
  MediaTrack* resolve_control_now(const ReaperApi& host, PendingControl& control) const;
  // The identities behind a snapshot's positions, into staged_targets: `tracks` holds the track
  // of each slot, `destinations` the selected slot's send destinations; a chain passed replaces
  // the snapshot's (a read about to be published with them). True when they differ from the
  // shown ones, which adopt_staged_targets then replaces.
  bool stage_targets(const ReaperApi& host, const MixerSnapshot& snapshot,
                     const std::vector<MediaTrack*>& tracks,
                     const std::vector<MediaTrack*>& destinations,
                     const std::vector<FxState>* selected_chain = nullptr,
                     const std::vector<FxState>* master_chain = nullptr);
  void adopt_staged_targets();
  void apply_channel_control(const ReaperApi& host, MediaTrack* track,
                             const PendingControl& control, const ControlKindInfo& kind,
                             TimePoint now);
  void apply_send_control(const ReaperApi& host, MediaTrack* track, const PendingControl& control,
                          const ControlKindInfo& kind, TimePoint now);
  // The FX-slot controls and "reaeq_open"; also decides their echo suppression.
  void apply_fx_control(const ReaperApi& host, MediaTrack* track, const PendingControl& control,
                        const ControlKindInfo& kind, TimePoint now);
  // A "reaeq_param" write; false when the band, its parameter or its Q cannot be resolved and
  // the control is dropped.
  // The host index of the ReaEQ band the control names (its slot and host band type), read now,
  // with the band's parameter of `param_type` (-1: any) in `param_out`; -1, logged, when that
  // slot's band no longer has that type.
  std::int32_t live_reaeq_band(const ReaperApi& host, MediaTrack* track,
                               const PendingControl& control, std::int32_t fx,
                               std::int32_t param_type, std::int32_t& param_out);
  bool apply_reaeq_param(const ReaperApi& host, MediaTrack* track, const PendingControl& control,
                         std::int32_t fx, const ControlKindInfo& kind, TimePoint now);

  // Console edits the way the host's own surfaces make them (mixer/control_edits.cpp): a
  // channel control with its value in host units, a send's level or pan move, and the
  // gesture of an FX parameter just written.
  void edit_channel(const ReaperApi& host, MediaTrack* track, const PendingControl& control,
                    const ControlKindInfo& kind, double value, TimePoint now);
  void edit_send_level(const ReaperApi& host, MediaTrack* track, const PendingControl& control,
                       const GestureTarget& send, int ui_index, double value, TimePoint now);
  void note_fx_move(const ReaperApi& host, MediaTrack* track, const PendingControl& control,
                    int host_fx, int host_param, TimePoint now);
  // Commits the undo point a surface setter of this tick holds, before the tick returns.
  void commit_held_surface_undo(const ReaperApi& host);

  // Announced changes (mixer/host_change_reads.cpp).
  void mark_host_change(const HostChange& change);
  // True when marking `change` would add nothing: the common announcements of automation
  // playback, told apart cheaply.
  bool marks_nothing(const HostChange& change) const;
  void mark_track(MediaTrack* track, std::uint8_t reads);
  bool fx_param_unchanged(const std::vector<FxState>& chain, const HostChange& change) const;
  void read_marked(TimePoint now);
  void clear_marks(bool fx_read);
  bool read_marked_slots(const ReaperApi& host, TimePoint now);
  void run_announced_cycle(const ReaperApi& host, TimePoint now);
  // The main thread's: shown_snapshot and shown_targets published whole, under a new revision.
  void publish_shown(TimePoint now);
  // With the lock held: a held snapshot becomes the published one, revision + 1, the listeners
  // told.
  // One of the counters shared with the server threads, read under the lock.
  std::uint64_t read_counter(std::uint64_t TrackPoller::*counter) const;
  void release_locked();
  void hold_publish();
  void publish_if_due(TimePoint now);
  ChannelSlot* published_selected_slot();

  // Counts a stretch during which announcements only mark, exceptions included.
  class BusyScope {
   public:
    explicit BusyScope(int& depth) : depth_(depth) { ++depth_; }
    ~BusyScope() { --depth_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    int& depth_;
  };
  bool marked_anything() const {
    return !marked_slots.empty() || marked_all_levels || marked_cycle || marked_transport ||
           marked_master || marked_sends || marked_fx || marked_master_fx ||
           !marked_fx_params.empty();
  }
  // One parameter's value and display as the chain read gives them (mixer/fx_chain_poll.cpp);
  // its name, toggle and echo flag are left as they are.
  void read_fx_param_value(const ReaperApi& host, MediaTrack* track, std::int32_t address,
                           FxParamState& param) const;

  void tick(TimePoint now);
  bool take_fx_due(TimePoint now);
  void reset_for_project_switch();
  void expire_suppressions(TimePoint now);
  // Playing, paused and recording as the host tells them now (all false without GetPlayStateEx).
  static TransportState read_transport(const ReaperApi& host);
  void start_cycle(const ReaperApi& host, bool switched, bool fx_due);
  void collect_visible_tracks(const ReaperApi& host);
  void fill_slot(const ReaperApi& host, std::size_t position, std::int32_t host_index,
                 TimePoint now);
  void fill_sends(const ReaperApi& host, MediaTrack* track, std::int32_t host_index,
                  std::vector<SendState>& sends, TimePoint now);
  void finish_cycle(const ReaperApi& host, TimePoint now);
  void carry_fx_chains_over();

  // Shared with the server threads: read and written only while `mutex` is held.
  mutable std::mutex mutex;
  ReaperApi api;  // the tick works on a copy taken at its start
  // Immutable, replaced whole: what connections send and resolve controls against.
  std::shared_ptr<const MixerSnapshot> published_snapshot;
  std::shared_ptr<const SnapshotTargets> published_targets;
  // A newer state read from an announcement and held back by the publish interval.
  std::shared_ptr<const MixerSnapshot> held_snapshot;
  std::shared_ptr<const SnapshotTargets> held_targets;
  std::uint64_t snapshot_revision = 0;
  std::uint64_t snapshot_cycles = 0;
  std::uint64_t fx_reads = 0;         // completed cycles that read the FX chains
  std::uint64_t controls_queued = 0;  // see queued_controls()
  std::uint64_t controls_taken = 0;   // of those, taken from the queue by a tick
  std::uint64_t controls_shown = 0;   // see shown_controls()
  std::uint64_t generation = 0;       // the project generation; a host project switch adds one
  std::vector<PendingControl> pending_controls;
  std::vector<std::string> pending_transport_actions;
  VuState vu_state;
  std::uint64_t vu_revision = 0;
  std::vector<std::int32_t> vu_track_indices;
  bool vu_include_master = false;
  bool vu_include_selected = false;
  bool vu_subscription_changed = false;  // forces the next VU poll to publish
  std::vector<std::pair<PublishListener, void*>> publish_listeners;
  bool held_publish = false;  // a change is in held_snapshot, its publish held back
  TimePoint held_until{};     // on the steady clock, whatever time the main thread is given

  // Set from any thread, without the lock.
  std::atomic<bool> fx_polling_enabled{false};
  std::atomic<bool> fx_refresh_requested{false};  // a queued control asks for an FX read now
  std::atomic<bool> fx_read_requested{false};     // an answer needs one read, polling or not

  // The main thread's own: only the tick (and set_api, before the timer runs) touches these, so
  // they need no lock.
  FxMappingCache fx_mapping_cache;
  SnapshotTargets staged_targets;              // built beside the shown ones, kept for its storage
  std::vector<PendingControl> taken_controls;  // the tick's, swapped with pending_controls
  // The newest state as this thread read it: published as it stands, or held back, or about to
  // be. Published copies are taken from it whole, so a server thread never sees half a read.
  MixerSnapshot shown_snapshot;
  std::shared_ptr<const SnapshotTargets> shown_targets;
  std::shared_ptr<SnapshotPool> snapshot_pool;
  struct RememberedFxRows {
    std::int32_t track_index = -1;
    MediaTrack* track = nullptr;
    std::vector<FxRow> rows;
  };
  // Per track index whose FX list was read, which FX its rows showed; until a project switch.
  std::vector<RememberedFxRows> remembered_fx_rows;
  std::vector<SuppressedControl> suppressed_controls;
  ReaProject* current_project = nullptr;  // the project the previous tick saw
  bool project_known = false;
  bool last_fx_polling_enabled = false;
  TimePoint last_fx_poll{};
  TimePoint last_poll{};
  TimePoint last_vu_poll{};
  // The console's moves not yet ended (mixer/control_gestures.h).
  ControlGestures gestures;
  IReaperControlSurface* own_surface = nullptr;
  const HiddenControlSurface* own_surface_heard = nullptr;  // the same, for what it was told
  bool surface_undo_held = false;             // a surface setter of this tick left its point held
  std::uint64_t touch_questions = 0;          // answer_touch_question calls
  std::uint64_t touch_questions_at_tick = 0;  // ... when the previous tick began
  TimePoint last_touch_question{};            // the tick that found the host had asked
  bool host_asks_touch = false;               // it asked within kTouchQuestionWindow
  // The snapshot cycle in progress. A cycle reads every visible track and ends in the tick that
  // starts it; these live across ticks only to keep their storage.
  bool cycle_fx_due = false;
  std::int32_t build_selected_track_index = -1;
  MixerSnapshot previous_snapshot;
  MixerSnapshot working_snapshot;
  std::vector<std::int32_t> visible_tracks;
  std::vector<MediaTrack*> cycle_tracks;             // the track of each slot being filled
  std::vector<MediaTrack*> cycle_send_destinations;  // of the selected slot's sends

  // Announced changes: read into shown_snapshot, then published (or held back) whole.
  bool host_changes_followed = false;
  int busy_depth = 0;  // inside a tick or the console's own edits: announcements only mark
  std::vector<MediaTrack*> slot_tracks;        // the track of each published slot
  std::vector<MediaTrack*> send_destinations;  // where the published selected slot sends go
  MediaTrack* master_track = nullptr;          // as the last cycle found it
  std::size_t slot_hint = 0;                   // where the last track lookup found its track
  std::ptrdiff_t selected_slot = -1;           // the published selected slot, -1 for none
  std::vector<std::uint8_t> slot_marks;        // per published slot: what to read again
  std::vector<std::uint32_t> marked_slots;     // the slots with marks, each once
  bool marked_all_levels = false;              // every slot's volume and pan
  bool marked_cycle = false;
  bool marked_transport = false;
  bool marked_master = false;
  bool marked_sends = false;
  bool marked_fx = false;         // the selected track's chain
  bool marked_master_fx = false;  // the selected master's chain
  // Parameters of the selected track's chain to read alone: (row, parameter).
  static constexpr std::size_t kMaxMarkedFxParams = 8;
  std::vector<std::pair<std::int32_t, std::int32_t>> marked_fx_params;
  bool publish_pending = false;  // this thread held a publish back (held_publish may be over)
  TimePoint last_publish{};
  TimePoint last_announced_cycle{};
  TimePoint read_window_start{};
  int reads_in_window = 0;
  std::vector<SendState> scratch_sends;
  std::string scratch_name;  // a track name read again for an announcement
  std::vector<FxState> scratch_fx_chain;
};

// True when two ReaEQ band lists differ in a field the console sees (index through q, the
// curve flag and curve); filter_type and bandwidth stay internal. A not-a-number never equals.
bool reaeq_bands_changed(const std::vector<ReaEqBandState>& a,
                         const std::vector<ReaEqBandState>& b);

}  // namespace tallywick
