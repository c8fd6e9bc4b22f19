#include "net/snapshot_outbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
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
 public:
  // Numbers a snapshot and queues a message naming its id and revision; `answers` marks the
  // answer to a request at that detail.
  bool push(std::uint64_t revision, std::optional<SnapshotDetailMode> answers = std::nullopt) {
    const std::uint64_t id = outbox.next_snapshot_id();
    return outbox.enqueue(id, revision, "snapshot " + std::to_string(id), sender.function(),
                          answers);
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

// An answer to a request that is thrown away unsent is reported, so the request is answered
// again; one that went on the wire, or that a newer answer at its detail replaced, is not.
TEST_F(SnapshotOutboxTest, AnswersDroppedUnsentAreReportedOnce) {
  using Mode = SnapshotDetailMode;
  struct Row {
    const char* name;
    void (*act)(SnapshotOutboxTest&);
    std::vector<Mode> dropped;
  };
  const Row rows[] = {
      {"answer sent at once", [](SnapshotOutboxTest& t) { t.push(1, Mode::fx); }, {}},
      {"waiting answer replaced by a push",
       [](SnapshotOutboxTest& t) {
         t.push(1);
         t.push(2, Mode::fx);
         t.push(3);
       },
       {Mode::fx}},
      {"waiting answer replaced by a newer answer at its detail",
       [](SnapshotOutboxTest& t) {
         t.push(1);
         t.push(2, Mode::sends);
         t.push(3, Mode::sends);
       },
       {}},
      {"waiting answer replaced by an answer at another detail",
       [](SnapshotOutboxTest& t) {
         t.push(1);
         t.push(2, Mode::sends);
         t.push(3, Mode::fx);
       },
       {Mode::sends}},
      {"waiting answer discarded",
       [](SnapshotOutboxTest& t) {
         t.push(1);
         t.push(2, Mode::mixer);
         t.outbox.discard_unsent(2);
       },
       {Mode::mixer}},
      {"waiting answer dropped for a control",
       [](SnapshotOutboxTest& t) {
         t.push(1);
         t.push(2, Mode::fx);
         t.outbox.drop_waiting();
       },
       {Mode::fx}},
      {"reset keeps the answer in flight, drops the waiting one",
       [](SnapshotOutboxTest& t) {
         t.push(1, Mode::sends);
         t.push(2, Mode::fx);
         t.outbox.reset();
       },
       {Mode::fx}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    outbox = SnapshotOutbox();
    row.act(*this);
    EXPECT_EQ(outbox.take_dropped_answers(), row.dropped);
    EXPECT_TRUE(outbox.take_dropped_answers().empty());
  }
}

TEST_F(SnapshotOutboxTest, WaitingAnswerNamesTheDetailOfTheAnswerBehindTheOneInFlight) {
  EXPECT_EQ(outbox.waiting_answer(), std::nullopt);
  push(1, SnapshotDetailMode::fx);
  EXPECT_EQ(outbox.waiting_answer(), std::nullopt);  // on the wire, not waiting
  push(2, SnapshotDetailMode::sends);
  EXPECT_EQ(outbox.waiting_answer(), SnapshotDetailMode::sends);
  push(3);
  EXPECT_EQ(outbox.waiting_answer(), std::nullopt);
}

// After a control the waiting snapshot goes; the revision queued falls back to the one in
// flight, so a push is due as soon as the poller is past it, whether or not it moves again.
TEST_F(SnapshotOutboxTest, DropWaitingFallsBackToTheRevisionInFlight) {
  push(4);
  push(6);
  outbox.drop_waiting();
  EXPECT_EQ(outbox.last_queued_revision(), 4u);
  EXPECT_EQ(outbox.acknowledge(1), AckResult::accepted);  // not accepted_after_drop
  outbox.send_next(sender.function());
  EXPECT_EQ(sender.sent.size(), 1u);
  // Nothing in flight: nothing to drop, the revision stays.
  outbox.drop_waiting();
  EXPECT_EQ(outbox.last_queued_revision(), 4u);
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

// The buffer lent for the next message never shares storage with the message in flight: the
// bytes the socket is handed stay as they were while the next message is written.
TEST(SnapshotOutboxBuffer, TheMessageInFlightSurvivesTheNextWrite) {
  SnapshotOutbox outbox;
  // Views into the outbox's own storage, as a send that keeps the text until it is written.
  std::vector<std::string_view> on_the_wire;
  const SnapshotOutbox::SendFunction send = [&](std::string_view message) {
    on_the_wire.push_back(message);
    return true;
  };
  const std::uint64_t first = outbox.next_snapshot_id();
  ASSERT_TRUE(outbox.enqueue(first, 1, std::string(50'000, 'a'), send));
  ASSERT_EQ(outbox.acknowledge(first), SnapshotOutbox::AckResult::accepted);

  std::string text = outbox.take_spare_buffer();  // the first message's storage
  text.assign(40'000, 'b');
  const std::uint64_t second = outbox.next_snapshot_id();
  ASSERT_TRUE(outbox.enqueue(second, 2, std::move(text), send));
  ASSERT_EQ(on_the_wire.size(), 2u);

  // The next messages are written while the second is in flight, into what the outbox lends.
  for (const char fill : {'c', 'd'}) {
    std::string next = outbox.take_spare_buffer();
    next.assign(45'000, fill);
    const std::uint64_t id = outbox.next_snapshot_id();
    ASSERT_TRUE(outbox.enqueue(id, 3, std::move(next), send));
  }
  ASSERT_EQ(on_the_wire.size(), 2u);
  EXPECT_EQ(on_the_wire[1], std::string(40'000, 'b'));

  ASSERT_EQ(outbox.acknowledge(second), SnapshotOutbox::AckResult::accepted_after_drop);
  ASSERT_TRUE(outbox.send_next(send));
  ASSERT_EQ(on_the_wire.size(), 3u);
  EXPECT_EQ(on_the_wire[2], std::string(45'000, 'd'));
}

}  // namespace
}  // namespace tallywick
