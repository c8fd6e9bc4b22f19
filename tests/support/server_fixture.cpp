/*
 * Brings up the simulated host, the poller and the server in that order, and takes them down again
 * after each test. SetUp leaves the main thread unstarted, so a test can look at the server before
 * the first tick or start the ticks itself. The waiting helpers poll with a limit of two seconds,
 * so a stuck server fails a test instead of hanging it.
 */
#include "support/server_fixture.h"

#include <fstream>
#include <sstream>

#include "host/reaper_api.h"
#include "sim/project_file.h"
#include "support/process_probe.h"
#include "support/temp_directory.h"

namespace tallywick::test {
namespace {

using namespace std::chrono_literals;

std::filesystem::path make_data_directory() { return make_temp_directory("tallywick-server-"); }

}  // namespace

ServerFixture::ServerFixture() : data_directory(make_data_directory()) {}

ServerFixture::~ServerFixture() {
  // The server is null when SetUp stopped at an earlier assertion. The main thread goes before the
  // host because its poller uses the host's functions.
  if (server) server->stop();
  main_thread.reset();
  server.reset();
  host.reset();
  std::error_code error;
  // With an error_code, a failed delete cannot throw out of the destructor.
  std::filesystem::remove_all(data_directory, error);
}

void ServerFixture::SetUp() {
  auto loaded =
      sim::load_project_file(std::string(TALLYWICK_SOURCE_DIR) + "/sim/projects/demo.json");
  ASSERT_NE(loaded.project, nullptr) << loaded.error;
  host = std::make_unique<sim::SimulatedHost>(std::move(loaded.project));
  ReaperApi api;
  api.resolve(&sim::SimulatedHost::get_func);
  poller.set_api(api);
  server = std::make_unique<NetworkServer>(data_directory, 0, 0);
  server->set_track_poller(&poller);
  ASSERT_TRUE(server->start());
  // Port 0 lets the system choose, so the real ports are known only once both are bound.
  ASSERT_TRUE(wait_until(
      [this] { return server->bound_tcp_port() != 0 && server->bound_udp_port() != 0; }, 2000ms));
}

void ServerFixture::start_main_thread() {
  main_thread = std::make_unique<SimulatedMainThread>(poller, std::chrono::milliseconds(5));
}

void ServerFixture::start_main_thread_and_wait_for_snapshot() {
  start_main_thread();
  // A failed ASSERT leaves only this function; the calling test runs on unless it checks
  // HasFatalFailure().
  ASSERT_TRUE(wait_until([this] { return poller.has_snapshot(); }, 2000ms));
}

// ASSERT needs a void function, hence EXPECT here; without an ack the session id is empty.
std::string ServerFixture::open_session(TestClient& client) {
  EXPECT_TRUE(client.send_json(hello_text()));
  const auto ack = client.read_message();
  EXPECT_TRUE(ack && payload_bool(*ack, "accepted"));
  const auto snapshot = client.read_message();
  EXPECT_TRUE(snapshot && message_type(*snapshot) == "mixer_snapshot");
  return ack ? payload_string(*ack, "session_id") : std::string();
}

// Needs start_main_thread() first, as main_thread is null until then.
void ServerFixture::on_main_thread(const std::function<void()>& task) { main_thread->run(task); }

bool ServerFixture::wait_for_revision_above(std::uint64_t revision) {
  return wait_until([&] { return poller.revision() > revision; }, 2000ms);
}

void ServerFixture::write_update_binary(const std::string& content) {
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  std::ofstream(data_directory / "tallywick", std::ios::binary) << content;
}

bool ServerFixture::has_line(const std::string& log, std::string_view begin, std::string_view end) {
  std::istringstream lines(log);
  const std::string prefix = "tallywick: " + std::string(begin);
  for (std::string line; std::getline(lines, line);) {
    // The length test keeps begin and end from sharing characters: "ab" and "bc" do not match
    // "tallywick: abc", which has 14 characters where 15 are needed.
    if (line.size() >= prefix.size() + end.size() && line.compare(0, prefix.size(), prefix) == 0 &&
        line.compare(line.size() - end.size(), end.size(), end) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace tallywick::test
