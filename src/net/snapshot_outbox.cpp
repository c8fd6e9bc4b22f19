/*
 * Paces snapshots by the client's acknowledgements: enqueue appends and tries to send, send_next
 * sends the front only while nothing is in flight, and acknowledge removes it. Acknowledging does
 * not send what waits, so the caller runs send_next afterwards. The sent snapshot stays at the
 * front until then, which is why the dropping methods first check whether something is in flight.
 */
#include "net/snapshot_outbox.h"

#include <utility>

namespace tallywick {

std::uint64_t SnapshotOutbox::next_snapshot_id() { return next_id++; }

bool SnapshotOutbox::enqueue(std::uint64_t snapshot_id, std::uint64_t revision, std::string message,
                             const SendFunction& send,
                             std::optional<SnapshotDetailMode> answers_request,
                             HeldTargets targets) {
  // Only the newest snapshot waits behind the one in flight: a slow client gets the latest
  // state, not a backlog.
  if (in_flight_id != 0 && queue.size() > 1) {
    // A newer answer at the same detail answers the same request.
    if (answers_request && queue.back().answers_request == answers_request) {
      // With the mark cleared, erase_from does not report this request as unanswered; the snapshot
      // being queued answers it.
      queue.back().answers_request.reset();
    }
    erase_behind_front();
    dropped_unsent = true;
  }
  queue.push_back(PendingSnapshot{snapshot_id, std::move(message), revision, answers_request,
                                  std::move(targets)});
  queued_revision = revision;
  return send_next(send);
}

// False only when `send` fails. The snapshot then stays at the front with nothing in flight, so a
// later call tries it again.
bool SnapshotOutbox::send_next(const SendFunction& send) {
  if (in_flight_id != 0 || queue.empty()) {
    return true;
  }
  const PendingSnapshot& front = queue.front();
  if (!send(front.message)) {
    return false;
  }
  in_flight_id = front.snapshot_id;
  return true;
}

SnapshotOutbox::AckResult SnapshotOutbox::acknowledge(std::uint64_t snapshot_id) {
  // Only the id in flight is accepted; a repeated or late acknowledgement changes nothing.
  if (in_flight_id == 0 || queue.empty() || snapshot_id != in_flight_id ||
      snapshot_id != queue.front().snapshot_id) {
    return AckResult::rejected;
  }
  // Both are moved out before pop_front destroys the entry.
  spare = std::move(queue.front().message);
  acknowledged = std::move(queue.front().targets);
  queue.pop_front();
  in_flight_id = 0;
  if (dropped_unsent) {
    // The client never saw the dropped state; a zero revision makes a fresh snapshot due.
    dropped_unsent = false;
    queued_revision = 0;
    return AckResult::accepted_after_drop;
  }
  return AckResult::accepted;
}

// The pointers lead into this object, so use them before the next call that changes the queue or
// the acknowledged targets.
std::array<const HeldTargets*, 2> SnapshotOutbox::held_targets() const {
  const auto held = [](const HeldTargets& targets) {
    return targets.targets != nullptr ? &targets : nullptr;
  };
  return {held(acknowledged),
          in_flight_id != 0 && !queue.empty() ? held(queue.front().targets) : nullptr};
}

// A snapshot in flight is kept because its acknowledgement is still to come; otherwise the whole
// queue goes.
void SnapshotOutbox::discard_unsent(std::uint64_t revision) {
  if (in_flight_id != 0 && !queue.empty()) {
    erase_behind_front();
  } else {
    erase_from(queue.begin());
  }
  dropped_unsent = false;
  queued_revision = revision;
}

void SnapshotOutbox::drop_waiting() {
  if (in_flight_id == 0 || queue.size() < 2) return;
  erase_behind_front();
  dropped_unsent = false;
  // With revision 7 in flight and 9 waiting, this goes back to 7.
  queued_revision = queue.front().revision;
}

void SnapshotOutbox::reset() {
  // Must run before in_flight_id is cleared: erase_from compares against it to tell a sent front
  // from an unsent one. Ids go on counting and dropped answers stay to be taken.
  erase_from(queue.begin());
  in_flight_id = 0;
  queued_revision = 0;
  acknowledged = HeldTargets{};
  dropped_unsent = false;
}

void SnapshotOutbox::reset_last_queued_revision() { queued_revision = 0; }

std::uint64_t SnapshotOutbox::last_queued_revision() const { return queued_revision; }

std::optional<SnapshotDetailMode> SnapshotOutbox::waiting_answer() const {
  if (in_flight_id == 0 || queue.size() < 2) return std::nullopt;
  return queue.back().answers_request;
}

std::vector<SnapshotDetailMode> SnapshotOutbox::take_dropped_answers() {
  std::vector<SnapshotDetailMode> answers;
  answers.swap(dropped_answers);
  return answers;
}

std::string SnapshotOutbox::take_spare_buffer() {
  std::string buffer = std::move(spare);
  // A moved-from string has unspecified contents, so the member is set to a known empty one.
  spare = std::string();
  buffer.clear();
  return buffer;
}

// Needs a non-empty queue; the callers check that first.
void SnapshotOutbox::erase_behind_front() { erase_from(queue.begin() + 1); }

void SnapshotOutbox::erase_from(std::deque<PendingSnapshot>::iterator first) {
  for (auto entry = first; entry != queue.end(); ++entry) {
    // The front of a reset was sent: its request is answered.
    const bool sent = entry == queue.begin() && in_flight_id == entry->snapshot_id;
    if (entry->answers_request && !sent) dropped_answers.push_back(*entry->answers_request);
  }
  queue.erase(first, queue.end());
}

}  // namespace tallywick
