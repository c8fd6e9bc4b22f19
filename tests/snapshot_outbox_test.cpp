#include "net/snapshot_outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallywick {
namespace {

using AckResult = SnapshotOutbox::AckResult;

// Records what the outbox puts on the wire; `accept` decides whether the "socket" takes it.
struct RecordingSender {
  std::vector<std::string> sent;
  bool accept = true;

  SnapshotOutbox::SendFunction function() {
    return [this](std::string_view message) {
      if (!accept) {
        return false;
      }
      sent.emplace_back(message);
      return true;
    };
  }
};

class SnapshotOutboxTest : public ::testing::Test {
 protected:
  // Numbers a snapshot and queues a message naming its id and revision.
  bool push(std::uint64_t revision) {
    const std::uint64_t id = outbox.next_snapshot_id();
    return outbox.enqueue(id, revision, "snapshot " + std::to_string(id), sender.function());
  }

  SnapshotOutbox outbox;
  RecordingSender sender;
};

TEST_F(SnapshotOutboxTest, EnqueueOnIdleOutboxSendsAtOnceAndReturnsTheSendResult) {
  EXPECT_TRUE(push(7));
  EXPECT_EQ(sender.sent, std::vector<std::string>{"snapshot 1"});
  EXPECT_EQ(outbox.last_queued_revision(), 7u);

  SnapshotOutbox failing;
  sender.accept = false;
  const std::uint64_t id = failing.next_snapshot_id();
  EXPECT_FALSE(failing.enqueue(id, 3, "lost", sender.function()));
  // A failed send leaves nothing in flight: an ack for it is refused.
  EXPECT_EQ(failing.acknowledge(id), AckResult::rejected);
}

TEST_F(SnapshotOutboxTest, OnlyOneSnapshotIsInFlightAndItsAckLetsTheNextGo) {
  push(1);
  push(2);
  EXPECT_EQ(sender.sent.size(), 1u);  // the second waits for the first's ack

  EXPECT_EQ(outbox.acknowledge(1), AckResult::accepted);
  EXPECT_EQ(sender.sent.size(), 1u);  // acknowledging alone sends nothing
  EXPECT_TRUE(outbox.send_next(sender.function()));
  EXPECT_EQ(sender.sent, (std::vector<std::string>{"snapshot 1", "snapshot 2"}));
  EXPECT_EQ(outbox.acknowledge(2), AckResult::accepted);
  EXPECT_TRUE(outbox.send_next(sender.function()));  // nothing left: still true
  EXPECT_EQ(sender.sent.size(), 2u);
}

TEST_F(SnapshotOutboxTest, ThirdEnqueueDropsTheWaitingSecondAndTheAckReportsTheDrop) {
  push(1);
  push(2);
  push(3);
  EXPECT_EQ(outbox.last_queued_revision(), 3u);

  EXPECT_EQ(outbox.acknowledge(1), AckResult::accepted_after_drop);
  EXPECT_EQ(outbox.last_queued_revision(), 0u);
  outbox.send_next(sender.function());
  EXPECT_EQ(sender.sent, (std::vector<std::string>{"snapshot 1", "snapshot 3"}));
  // The drop was reported once; the next ack is a plain one.
  EXPECT_EQ(outbox.acknowledge(3), AckResult::accepted);
}

TEST_F(SnapshotOutboxTest, AcknowledgementsThatDoNotNameTheSnapshotInFlightAreRejected) {
  EXPECT_EQ(outbox.acknowledge(0), AckResult::rejected);
  EXPECT_EQ(outbox.acknowledge(1), AckResult::rejected);  // nothing in flight yet

  push(1);
  push(2);
  EXPECT_EQ(outbox.acknowledge(0), AckResult::rejected);
  EXPECT_EQ(outbox.acknowledge(2), AckResult::rejected);  // queued, not yet sent
  EXPECT_EQ(outbox.acknowledge(1), AckResult::accepted);
  EXPECT_EQ(outbox.acknowledge(1), AckResult::rejected);  // older than anything in flight
}

TEST_F(SnapshotOutboxTest, DiscardUnsentKeepsTheSnapshotInFlightOnly) {
  push(1);
  push(2);
  outbox.discard_unsent(9);
  EXPECT_EQ(outbox.last_queued_revision(), 9u);
  EXPECT_EQ(outbox.acknowledge(1), AckResult::accepted);
  outbox.send_next(sender.function());
  EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(SnapshotOutboxTest, DiscardUnsentClearsTheDropFlag) {
  push(1);
  push(2);
  push(3);
  outbox.discard_unsent(4);
  EXPECT_EQ(outbox.acknowledge(1), AckResult::accepted);
  EXPECT_EQ(outbox.last_queued_revision(), 4u);
}

TEST_F(SnapshotOutboxTest, DiscardUnsentWithNothingInFlightEmptiesTheQueueIncludingAFailedSend) {
  sender.accept = false;
  EXPECT_FALSE(push(1));
  outbox.discard_unsent(2);
  sender.accept = true;
  EXPECT_TRUE(outbox.send_next(sender.function()));
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(SnapshotOutboxTest, FailedSendStaysQueuedForTheNextSendAttempt) {
  sender.accept = false;
  EXPECT_FALSE(push(1));
  sender.accept = true;
  EXPECT_TRUE(outbox.send_next(sender.function()));
  EXPECT_EQ(sender.sent, std::vector<std::string>{"snapshot 1"});
  EXPECT_EQ(outbox.acknowledge(1), AckResult::accepted);
}

TEST_F(SnapshotOutboxTest, ResetForgetsEverythingButTheNumbering) {
  push(5);
  push(6);
  push(7);
  outbox.reset();
  EXPECT_EQ(outbox.last_queued_revision(), 0u);
  EXPECT_EQ(outbox.acknowledge(1), AckResult::rejected);
  EXPECT_EQ(outbox.next_snapshot_id(), 4u);

  push(8);  // id 5, sent at once since nothing is in flight after the reset
  EXPECT_EQ(sender.sent.back(), "snapshot 5");
  EXPECT_EQ(outbox.acknowledge(5), AckResult::accepted);
}

TEST_F(SnapshotOutboxTest, ResetLastQueuedRevisionTouchesOnlyTheRevision) {
  push(5);
  outbox.reset_last_queued_revision();
  EXPECT_EQ(outbox.last_queued_revision(), 0u);
  EXPECT_EQ(outbox.acknowledge(1), AckResult::accepted);
}

}  // namespace
}  // namespace tallywick

namespace tallywick {
namespace {

TEST(SnapshotOutboxBuffer, AnAcknowledgedMessageLendsItsStorageToTheNextOne) {
  SnapshotOutbox outbox;
  const SnapshotOutbox::SendFunction send = [](std::string_view) { return true; };
  EXPECT_TRUE(outbox.take_spare_buffer().empty());
  const std::string message(50'000, 'x');
  const std::uint64_t id = outbox.next_snapshot_id();
  ASSERT_TRUE(outbox.enqueue(id, 1, message, send));
  EXPECT_EQ(outbox.take_spare_buffer().capacity(), std::string().capacity());  // still in flight
  ASSERT_EQ(outbox.acknowledge(id), SnapshotOutbox::AckResult::accepted);
  const std::string spare = outbox.take_spare_buffer();
  EXPECT_TRUE(spare.empty());
  EXPECT_GE(spare.capacity(), message.size());
  // Lent once: the next one starts empty again.
  EXPECT_EQ(outbox.take_spare_buffer().capacity(), std::string().capacity());
}

}  // namespace
}  // namespace tallywick
