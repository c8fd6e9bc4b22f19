/*
 * Checks how NetworkServer finds, describes and serves the console program kept in its data
 * directory. Each test puts a file, directory or link named "tallywick" into a fresh temporary
 * directory, then compares x32_update_info and read_x32_binary_base64 with it. The server is never
 * started, as these calls only look at the file system.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/network_server.h"
#include "support/temp_directory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;

fs::path make_temporary_directory() { return test::make_temp_directory("tallywick-data-"); }

class ServerUpdateBinaryTest : public ::testing::Test {
 protected:
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~ServerUpdateBinaryTest() override {
    std::error_code error;
    fs::remove_all(directory, error);
  }

  // The unnamed stream is closed at the end of the statement, so the content is on file before the
  // server looks. Opening it also truncates: writing "Ma" after "Man" leaves two bytes.
  void write_binary(const std::string& content) {
    std::ofstream(binary_path(), std::ios::binary) << content;
  }
  fs::path binary_path() const { return directory / "tallywick"; }

  // Declared before the server because members are initialised in this order and the server is
  // given this path.
  const fs::path directory = make_temporary_directory();
  NetworkServer server{directory, 0, 0};
};

TEST_F(ServerUpdateBinaryTest, PathIsTheFixedNameInTheDataPath) {
  EXPECT_EQ(server.x32_binary_path(), binary_path());
}

TEST_F(ServerUpdateBinaryTest, NoFileIsNotAvailable) {
  const X32UpdateInfo info = server.x32_update_info();
  EXPECT_FALSE(info.available);
  EXPECT_EQ(info.filename, "");
  EXPECT_EQ(info.size_bytes, 0u);
  EXPECT_EQ(info.mtime_unix_ms, 0u);
  EXPECT_EQ(server.read_x32_binary_base64(), "");
}

TEST_F(ServerUpdateBinaryTest, DirectoryInItsPlaceIsNotAvailable) {
  fs::create_directory(binary_path());
  EXPECT_FALSE(server.x32_update_info().available);
}

TEST_F(ServerUpdateBinaryTest, FileIsDescribedAndServedAsBase64) {
  write_binary("Man");
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  fs::last_write_time(binary_path(), fs::file_time_type::clock::now());
  const X32UpdateInfo info = server.x32_update_info();
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.filename, "tallywick");
  EXPECT_EQ(info.size_bytes, 3u);
  // Within a few seconds of the wall clock (the file was just touched).
  EXPECT_NEAR(static_cast<double>(info.mtime_unix_ms), static_cast<double>(before), 5000.0);
  EXPECT_EQ(server.read_x32_binary_base64(), "TWFu");
}

TEST_F(ServerUpdateBinaryTest, EveryCallReadsTheFileAfresh) {
  write_binary("Man");
  EXPECT_EQ(server.x32_update_info().size_bytes, 3u);
  write_binary("Ma");
  EXPECT_EQ(server.x32_update_info().size_bytes, 2u);
  // Two bytes fill only three base64 characters, hence the one "=" of padding; the three bytes of
  // "Man" need none.
  EXPECT_EQ(server.read_x32_binary_base64(), "TWE=");
  fs::remove(binary_path());
  EXPECT_FALSE(server.x32_update_info().available);
}

// Size and content look the same here as for a missing file, so available is what tells the two
// apart.
TEST_F(ServerUpdateBinaryTest, EmptyFileIsAvailableWithSizeZeroAndEmptyContent) {
  write_binary("");
  const X32UpdateInfo info = server.x32_update_info();
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.size_bytes, 0u);
  EXPECT_EQ(server.read_x32_binary_base64(), "");
}

TEST_F(ServerUpdateBinaryTest, TimeBefore1970IsWrittenAsZero) {
  write_binary("x");
  using namespace std::chrono;
  fs::last_write_time(binary_path(), fs::file_time_type::clock::now() - hours(24 * 366 * 60));
  const X32UpdateInfo info = server.x32_update_info();
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.mtime_unix_ms, 0u);
}

TEST_F(ServerUpdateBinaryTest, SymbolicLinkIsFollowed) {
  write_binary("abcd");
  const fs::path target = directory / "real";
  fs::rename(binary_path(), target);
  std::error_code error;
  fs::create_symlink(target, binary_path(), error);
  // Windows lets only administrators and developer mode create symbolic links.
  if (error) GTEST_SKIP() << "cannot create a symbolic link here: " << error.message();
  // Four bytes is the size of "abcd" in the target, not of the link itself.
  EXPECT_EQ(server.x32_update_info().size_bytes, 4u);
  fs::remove(target);  // dangling now
  EXPECT_FALSE(server.x32_update_info().available);
}

// Only the path is compared, so no file needs to exist in the current directory.
TEST(ServerDataPathTest, EmptyDataPathMeansTheCurrentDirectory) {
  NetworkServer server{"", 0, 0};
  EXPECT_EQ(server.x32_binary_path(), fs::current_path() / "tallywick");
}

}  // namespace
}  // namespace tallywick
