#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace tallywick {

// Per-connection queue of mixer snapshots: numbers them, keeps at most one unacknowledged
// snapshot on the wire and lets a newer snapshot replace an older one that has not been sent.
// Used by one connection thread only; it does no I/O itself, sending goes through `send`.
class SnapshotOutbox {
 public:
  struct PendingSnapshot {
    std::uint64_t snapshot_id = 0;
    std::string message;
  };

  enum class AckResult { accepted = 0, rejected = 1, accepted_after_drop = 2 };

  // Returns true when the message was sent.
  using SendFunction = std::function<bool(std::string_view)>;

  std::uint64_t next_snapshot_id();
  bool enqueue(std::uint64_t snapshot_id, std::uint64_t revision, std::string message,
               const SendFunction& send);
  AckResult acknowledge(std::uint64_t snapshot_id);
  bool send_next(const SendFunction& send);
  void discard_unsent(std::uint64_t revision);
  void reset();
  void reset_last_queued_revision();
  std::uint64_t last_queued_revision() const;
  // An empty string with the storage of the last acknowledged message, for the next message to
  // be written into: a connection that keeps pushing snapshots reuses one buffer.
  std::string take_spare_buffer();

 private:
  void erase_behind_front();

  std::uint64_t next_id = 1;
  std::uint64_t in_flight_id = 0;  // 0: nothing in flight
  std::uint64_t queued_revision = 0;
  std::deque<PendingSnapshot> queue;  // oldest first; the in-flight snapshot is the front
  bool dropped_unsent = false;
  std::string spare;
};

}  // namespace tallywick
