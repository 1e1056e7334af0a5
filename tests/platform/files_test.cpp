// The file services of the real platform: the flush that a capture's "made
// OK" rests on.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "failing.h"
#include "platform/files.h"

namespace {

class Files : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/zantorix-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

// The data must reach the disk: the stream's buffer and then the file
// system's, whose failure is the clone file's failure.
TEST_F(Files, SyncPushesTheFileToItsDisk) {
  std::FILE *file = std::fopen((dir + "/clone.img").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fputs("held by the stream", file), 1);
  int before = made(Call::FSYNC);
  EXPECT_EQ(syncfile(file), 0);
  EXPECT_EQ(made(Call::FSYNC), before + 1);
  EXPECT_EQ(std::filesystem::file_size(dir + "/clone.img"), 18u);

  failnext(Call::FSYNC);
  EXPECT_EQ(syncfile(file), -1);
  EXPECT_EQ(errno, EIO);
  std::fclose(file);
}

TEST_F(Files, SyncFailsWhenTheStreamCannotBeWritten) {
  // /dev/full takes no byte: the stream's own flush fails, before the disk
  // is asked.
  std::FILE *file = std::fopen("/dev/full", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("no room", file);
  EXPECT_EQ(syncfile(file), -1);
  std::fclose(file);
}

} // namespace
