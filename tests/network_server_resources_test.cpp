// The server when its process runs short of threads or descriptors: counted in /proc, exhausted
// through pthread default attributes and setrlimit, so this program runs on POSIX systems only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "net/network_server.h"
#include "support/log_capture.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/test_client.h"

// Allocation failure on demand: once armed, the next allocation made by a thread other than the
// arming one throws std::bad_alloc. With the ticks not yet running, that is the accept thread's.
namespace {
std::atomic<bool> fail_next_foreign_allocation{false};
std::atomic<std::thread::id> allocation_arming_thread;
}  // namespace

void* operator new(std::size_t size) {
  if (fail_next_foreign_allocation.load() &&
      std::this_thread::get_id() != allocation_arming_thread.load() &&
      fail_next_foreign_allocation.exchange(false)) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace tallywick::test {
namespace {

class NetworkServerResourcesTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    start_main_thread_and_wait_for_snapshot();
  }
};

TEST_F(NetworkServerResourcesTest, StartTwiceStartsNothingAndStopTwiceIsHarmless) {
  const int threads = settled_thread_count();
  EXPECT_TRUE(server->start());
  EXPECT_EQ(thread_count(), threads);
  server->stop();
  EXPECT_FALSE(server->running());
  // A joined thread may stay listed for a moment after its join returns.
  EXPECT_TRUE(
      wait_until([&] { return thread_count() == threads - 2; }, std::chrono::milliseconds(3000)))
      << thread_count() << " threads, expected " << threads - 2;
  server->stop();
  EXPECT_EQ(settled_thread_count(), threads - 2);
}

TEST_F(NetworkServerResourcesTest, FailedConnectionThreadClosesThatConnectionAndServingGoesOn) {
  // A default stack larger than the address space makes every new thread fail to start.
  pthread_attr_t original;
  ASSERT_EQ(pthread_getattr_default_np(&original), 0);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, std::size_t{1} << 60);
  LogCapture log;
  {
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    TestClient refused(port());
    const bool closed = refused.wait_closed();
    pthread_setattr_default_np(&original);
    EXPECT_TRUE(closed);
  }
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&original);
  ASSERT_TRUE(log.wait_for("failed to start TCP client thread", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "failed to start TCP client thread fd=", ""));
  EXPECT_TRUE(server->running());

  TestClient client(port());
  EXPECT_EQ(open_session(client), "session-1");
}

// Not only a refused thread: running out of memory while starting a connection's thread (for its
// list entry or its state) costs that connection alone, never the accept thread.
TEST_F(ServerFixture, AllocationFailureWhileStartingAConnectionClosesOnlyThatConnection) {
  LogCapture log;
  {
    allocation_arming_thread = std::this_thread::get_id();
    fail_next_foreign_allocation = true;
    TestClient refused(port());
    const bool closed = refused.wait_closed();
    const bool consumed = !fail_next_foreign_allocation.exchange(false);
    ASSERT_TRUE(consumed);
    EXPECT_TRUE(closed);
  }
  ASSERT_TRUE(log.wait_for("failed to start TCP client thread", 1000ms)) << log.text();
  EXPECT_TRUE(
      has_line(log.text(), "failed to start TCP client thread fd=", " error=std::bad_alloc"));
  EXPECT_TRUE(server->running());

  start_main_thread_and_wait_for_snapshot();
  TestClient client(port());
  EXPECT_EQ(open_session(client), "session-1");
}

TEST_F(NetworkServerResourcesTest, AcceptFailureThatRepeatsAtOnceDoesNotFloodTheLog) {
  LogCapture log;
  // Fill every free descriptor number below the highest open one, then leave room for the
  // test client's socket and nothing more: the server's accept runs out of descriptors.
  int highest = -1;
  for (int fd = 0; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) highest = fd;
  }
  std::vector<int> fillers;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    if (fd > highest) {
      ::close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit tight = original;
  tight.rlim_cur = static_cast<rlim_t>(highest + 2);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  TestClient client(port());
  std::this_thread::sleep_for(500ms);
  ::setrlimit(RLIMIT_NOFILE, &original);
  for (const int fd : fillers) ::close(fd);
  ASSERT_TRUE(client.connected());
  const int failures = log.count("failed to accept TCP client: ");
  EXPECT_GE(failures, 1);
  EXPECT_LE(failures, 5);
  // Once descriptors are free again the waiting connection is served.
  ASSERT_TRUE(client.send_json(hello_text()));
  EXPECT_TRUE(client.read_until("hello_ack"));
}

}  // namespace
}  // namespace tallywick::test
