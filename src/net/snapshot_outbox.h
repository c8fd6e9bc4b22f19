#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mixer/snapshot_targets.h"
#include "protocol/protocol.h"

namespace tallywick {

// Per-connection queue of mixer snapshots: numbers them, keeps at most one unacknowledged
// snapshot on the wire and lets a newer snapshot replace an older one that has not been sent.
// Used by one connection thread only; it does no I/O itself, sending goes through `send`.
class SnapshotOutbox {
 public:
  struct PendingSnapshot {
    std::uint64_t snapshot_id = 0;
    std::string message;
    std::uint64_t revision = 0;
    // The detail a console's request asked for, when this snapshot answers one.
    std::optional<SnapshotDetailMode> answers_request;
    // What its positions named in the host.
    HeldTargets targets;
  };

  enum class AckResult { accepted = 0, rejected = 1, accepted_after_drop = 2 };

  // Returns true when the message was sent.
  using SendFunction = std::function<bool(std::string_view)>;

  std::uint64_t next_snapshot_id();
  // A newer snapshot replaces the one waiting behind the snapshot in flight. `answers_request`
  // marks the answer to a console's request for that detail.
  bool enqueue(std::uint64_t snapshot_id, std::uint64_t revision, std::string message,
               const SendFunction& send,
               std::optional<SnapshotDetailMode> answers_request = std::nullopt,
               HeldTargets targets = {});
  AckResult acknowledge(std::uint64_t snapshot_id);
  // The targets of the snapshots the console may hold: the last one it acknowledged and the
  // one in flight; null where there is none (or it was sent without targets).
  std::array<const HeldTargets*, 2> held_targets() const;
  bool send_next(const SendFunction& send);
  void discard_unsent(std::uint64_t revision);
  // Drops the snapshot waiting behind the one in flight; the revision queued falls back to what
  // the console holds or is being sent, so a push is due again once the poller has moved past it.
  void drop_waiting();
  void reset();
  void reset_last_queued_revision();
  std::uint64_t last_queued_revision() const;
  // The detail of the request answered by the snapshot waiting behind the one in flight, if that
  // snapshot answers one.
  std::optional<SnapshotDetailMode> waiting_answer() const;
  // Requests whose answers were thrown away unsent since the last call (by a newer snapshot of
  // another kind, a discard or a reset), oldest first: they are still to be answered.
  std::vector<SnapshotDetailMode> take_dropped_answers();
  // An empty string with the storage of the last acknowledged message, for the next message to
  // be written into: a connection that keeps pushing snapshots reuses one buffer.
  std::string take_spare_buffer();

 private:
  void erase_behind_front();
  // Empties the queue from `first` on, noting the requests whose answers go with it.
  void erase_from(std::deque<PendingSnapshot>::iterator first);

  std::uint64_t next_id = 1;
  std::uint64_t in_flight_id = 0;  // 0: nothing in flight
  std::uint64_t queued_revision = 0;
  std::deque<PendingSnapshot> queue;  // oldest first; the in-flight snapshot is the front
  bool dropped_unsent = false;
  std::vector<SnapshotDetailMode> dropped_answers;
  HeldTargets acknowledged;
  std::string spare;
};

}  // namespace tallywick
