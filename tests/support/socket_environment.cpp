// Windows needs its socket library started before a test's first socket (elsewhere this is
// free). Linked into every test program as an object of its own, so that the registration below
// runs even in programs that use no other helper.

#include <gtest/gtest.h>

#include "net/socket_platform.h"

namespace tallywick::test {
namespace {

class SocketPlatformEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(initialize_socket_platform()); }
  void TearDown() override { shutdown_socket_platform(); }
};

[[maybe_unused]] ::testing::Environment* const kSocketPlatform =
    ::testing::AddGlobalTestEnvironment(new SocketPlatformEnvironment);

}  // namespace
}  // namespace tallywick::test
