// One snapshot end to end inside the host process: one fader moves (in the host, or by the
// console's channel_control, resolved against the snapshots the console holds), the simulated
// host's main thread runs a poll tick on a 128-track project, the real NetworkServer's connection
// thread writes the new mixer snapshot and sends it over loopback, and a minimal console (raw
// socket, no JSON parsing, reused buffers) reads it and acknowledges it. Per snapshot it reports
// the processor time of the whole process, the same without the console's thread (the host's
// share: poll tick, snapshot publish, message, frame, send), and the heap allocations of the whole
// process, beside the time RapidJSON's writer needs for the same snapshot text measured in the
// same run.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/allocation_counter.h"
#include "bench/rapid_snapshot_writer.h"
#include "bench/served_stress_project.h"
#include "mixer/track_poller.h"
#include "net/network_server.h"
#include "protocol/protocol.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 128;
constexpr int kMovedTrack = 5;

bool send_exact(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool receive_exact(int socket, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(socket, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The text of the string member `key` or the digits of the number member `key`: enough to
// read a session id and a seq without parsing the message.
std::string_view scan_member(std::string_view text, std::string_view key) {
  const std::string needle = "\"" + std::string(key) + "\":";
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return {};
  std::size_t begin = at + needle.size();
  if (begin < text.size() && text[begin] == '"') {
    ++begin;
    return text.substr(begin, text.find('"', begin) - begin);
  }
  std::size_t end = begin;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return text.substr(begin, end - begin);
}

// A console that reads frames into one reused buffer and acknowledges every snapshot.
class MinimalConsole {
 public:
  explicit MinimalConsole(std::uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 send_frame(R"({"type":"hello","seq":1,"payload":{"client_version":"bench",)"
                            R"("protocol_version":16}})");
    if (connected_) thread_ = std::thread([this] { read_loop(); });
  }
  ~MinimalConsole() {
    ::shutdown(socket_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
  }
  MinimalConsole(const MinimalConsole&) = delete;
  MinimalConsole& operator=(const MinimalConsole&) = delete;

  bool connected() const { return connected_; }

  // A fader move of `track` to `half_steps`, without an acknowledgement; false before the
  // session is open or on a closed link.
  bool move_fader(int track, int half_steps) {
    // Written into a reused buffer: the console's allocations count in the process's figure.
    control_.assign(R"({"type":"channel_control","seq":3,"payload":{"session_id":")");
    {
      std::lock_guard lock(mutex_);
      if (session_.empty()) return false;
      control_.append(session_);
    }
    char numbers[64];
    std::snprintf(numbers, sizeof numbers,
                  R"(","track_index":%d,"control":"gain","value":%d,"ack":false}})", track,
                  half_steps);
    control_.append(numbers);
    return send_frame(control_);
  }

  // Waits until more than `count` snapshots have arrived; false on timeout or a closed link.
  bool wait_for_snapshots_beyond(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 2s, [&] { return snapshots_ > count || closed_; }) && !closed_;
  }
  std::uint64_t snapshots() {
    std::lock_guard lock(mutex_);
    return snapshots_;
  }
  // Processor time the console's own thread has used so far (it is not part of the host).
  double cpu_seconds() {
    std::lock_guard lock(mutex_);
    return cpu_seconds_;
  }

 private:
  // The reading thread acknowledges while the benchmark's thread sends controls.
  bool send_frame(std::string_view text) {
    std::lock_guard lock(send_mutex_);
    char prefix[4] = {static_cast<char>(text.size() >> 24), static_cast<char>(text.size() >> 16),
                      static_cast<char>(text.size() >> 8), static_cast<char>(text.size())};
    frame_.assign(prefix, 4);
    frame_.append(text);
    return send_exact(socket_, frame_.data(), frame_.size());
  }

  void read_loop() {
    std::string buffer;
    std::string ack;
    std::string session;
    auto last_keepalive = Clock::now();
    for (;;) {
      unsigned char prefix[4];
      if (!receive_exact(socket_, reinterpret_cast<char*>(prefix), 4)) break;
      const std::size_t length = (std::size_t{prefix[0]} << 24) | (std::size_t{prefix[1]} << 16) |
                                 (std::size_t{prefix[2]} << 8) | prefix[3];
      buffer.resize(length);
      if (!receive_exact(socket_, buffer.data(), length)) break;
      const std::string_view text = buffer;
      const std::string_view type = scan_member(text, "type");
      if (type == "hello_ack") {
        session = scan_member(text, "session_id");
        std::lock_guard lock(mutex_);
        session_ = session;
      }
      if (type == "mixer_snapshot") {
        ack = R"({"type":"snapshot_ack","seq":1,"payload":{"session_id":")";
        ack.append(session).append(R"(","snapshot_id":)");
        ack.append(scan_member(text, "seq")).append("}}");
        if (!send_frame(ack)) break;
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        std::lock_guard lock(mutex_);
        ++snapshots_;
        cpu_seconds_ = static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
        changed_.notify_all();
      }
      if (Clock::now() - last_keepalive > 500ms) {
        last_keepalive = Clock::now();
        ack = R"({"type":"keepalive","seq":2,"payload":{"session_id":")" + session + "\"}}";
        if (!send_frame(ack)) break;
      }
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  int socket_ = -1;
  bool connected_ = false;
  std::mutex send_mutex_;
  std::string frame_;    // under send_mutex_
  std::string control_;  // the benchmark thread's
  std::mutex mutex_;
  std::string session_;
  std::condition_variable changed_;
  std::uint64_t snapshots_ = 0;
  double cpu_seconds_ = 0.0;
  bool closed_ = false;
  std::thread thread_;
};

struct HostWithServer {
  bench::ServedStressProject served{"tallywick-host-snapshot-bench", kTracks};
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

double process_cpu_seconds() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Argument 0: the host moves the fader; 1: the console does, with a channel_control that the
// connection resolves and the tick applies before the snapshot that shows it goes out.
void BM_SnapshotEndToEnd(benchmark::State& state) {
  const bool console_moves = state.range(0) != 0;
  HostWithServer setup;
  if (!setup.served.ready()) {
    state.SkipWithError("the server did not start");
    return;
  }
  MinimalConsole console(setup.served.server.bound_tcp_port());
  sim::Track& moved = *setup.served.host.project().track(kMovedTrack);
  auto tick = [&] {
    setup.now += 30ms;  // past the 25 ms gate: every tick is a full poll cycle
    setup.served.poller.poll_main_thread(setup.now);
  };
  tick();
  if (!console.connected() || !console.wait_for_snapshots_beyond(0)) {
    state.SkipWithError("no first snapshot");
    return;
  }
  bool flip = false;
  TrackPoller& poller = setup.served.poller;
  // One fader move, from the host or from the console (then queued before the tick).
  const auto move = [&] {
    flip = !flip;
    if (!console_moves) {
      moved.volume = flip ? 0.5 : 0.25;
      return true;
    }
    const std::uint64_t queued = poller.queued_controls();
    if (!console.move_fader(kMovedTrack, flip ? 228 : 216)) return false;
    const auto deadline = Clock::now() + 2s;
    while (poller.queued_controls() == queued) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  // Warm up: buffers grow to their working size.
  for (int i = 0; i < 20; ++i) {
    const std::uint64_t seen = console.snapshots();
    if (!move()) {
      state.SkipWithError("the console's move was not queued");
      return;
    }
    tick();
    if (!console.wait_for_snapshots_beyond(seen)) {
      state.SkipWithError("a snapshot did not arrive");
      return;
    }
  }

  std::uint64_t delivered = 0;
  const std::uint64_t allocations_before = bench::allocations();
  const double cpu_before = process_cpu_seconds();
  const double console_cpu_before = console.cpu_seconds();
  for (auto _ : state) {
    const std::uint64_t seen = console.snapshots();
    if (!move()) {
      state.SkipWithError("the console's move was not queued");
      return;
    }
    tick();
    if (!console.wait_for_snapshots_beyond(seen)) {
      state.SkipWithError("a snapshot did not arrive");
      return;
    }
    ++delivered;
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  const double console_cpu = console.cpu_seconds() - console_cpu_before;
  const std::uint64_t allocations = bench::allocations() - allocations_before;

  // The same snapshot written by RapidJSON, timed here, in the same run.
  std::uint64_t revision = 0;
  const MixerSnapshot snapshot = setup.served.poller.current_snapshot(revision);
  bench::RapidSnapshotWriter rapid;
  constexpr int kRapidRounds = 2000;
  std::size_t bytes = 0;
  const double rapid_before = process_cpu_seconds();
  for (int i = 0; i < kRapidRounds; ++i) {
    const std::string_view text = rapid.write(snapshot, SnapshotDetailMode::mixer, 7);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  const double rapid_cpu = (process_cpu_seconds() - rapid_before) / kRapidRounds;

  const double per_snapshot = cpu / static_cast<double>(delivered);
  const double host_per_snapshot = (cpu - console_cpu) / static_cast<double>(delivered);
  state.counters["cpu_us_per_snapshot"] = per_snapshot * 1e6;
  state.counters["host_cpu_us_per_snapshot"] = host_per_snapshot * 1e6;
  state.counters["host_ratio_to_rapidjson"] = host_per_snapshot / rapid_cpu;
  state.counters["allocs_per_snapshot"] =
      static_cast<double>(allocations) / static_cast<double>(delivered);
  state.counters["rapidjson_us"] = rapid_cpu * 1e6;
  state.counters["ratio_to_rapidjson"] = per_snapshot / rapid_cpu;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotEndToEnd)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("console_moves")
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
