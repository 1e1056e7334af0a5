// The control channel's commands, as a scenario sends them, and their
// answers.
#include "control.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A file of two media, one in each half, gone with the test.
class ControlTest : public ::testing::Test {
protected:
  ufi::Drive drive{false};
  std::string path;

  void SetUp() override {
    const char *tmpdir = std::getenv("TMPDIR");
    path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/ufi-control-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    path = name.data();
    ASSERT_EQ(ftruncate(fd, 2 * 1474560), 0);
    std::uint8_t mark = 0x42;
    ASSERT_EQ(pwrite(fd, &mark, 1, 1474560), 1);
    close(fd);
  }
  void TearDown() override { unlink(path.c_str()); }

  std::string send(const std::string &line) { return ufi::control(drive, line); }
};

TEST_F(ControlTest, InsertTakesTheSectorsFromTheOffsetWithTheirState) {
  EXPECT_EQ(send("state"), "OK no medium");
  EXPECT_EQ(send("insert " + path + " offset=1474560 protected unformatted nocapacity"), "OK");
  EXPECT_EQ(send("state"), "OK medium 2880 formatted 0 protect on");
  ASSERT_NE(drive.medium(), nullptr);
  EXPECT_TRUE(drive.medium()->capacityfails);
  std::uint8_t sector[512];
  ASSERT_TRUE(drive.medium()->read(0, sector));
  EXPECT_EQ(sector[0], 0x42);
  EXPECT_EQ(send("insert " + path + " sectors=1440"), "OK");
  EXPECT_EQ(send("state"), "OK medium 1440 formatted 160 protect off");
  EXPECT_EQ(send("eject"), "OK");
  EXPECT_EQ(send("state"), "OK no medium");
}

TEST_F(ControlTest, TheTabAndWeakSectorsChangeTheMediumInTheDrive) {
  EXPECT_EQ(send("protect on"), "ERROR no medium");
  ASSERT_EQ(send("insert " + path), "OK");
  EXPECT_EQ(send("protect on"), "OK");
  EXPECT_TRUE(drive.medium()->protectedtab);
  EXPECT_EQ(send("protect off"), "OK");
  EXPECT_FALSE(drive.medium()->protectedtab);
  EXPECT_EQ(send("weak 1445"), "OK");
  EXPECT_EQ(send("weak 1446 0.25"), "OK");
  EXPECT_EQ(drive.medium()->weak.at(1445).probability, 1.0);
  EXPECT_EQ(drive.medium()->weak.at(1446).probability, 0.25);
}

TEST_F(ControlTest, WhatCannotBeDoneIsSaid) {
  struct Case {
    const char *line, *answer;
  } cases[] = {
      {"", "ERROR empty command"},
      {"insert /nonexistent/medium", "ERROR /nonexistent/medium: No such file or directory"},
      {"fly away", "ERROR cannot do: fly away"},
      {"protect maybe", "ERROR cannot do: protect maybe"},
      {"hang 1ff", "ERROR cannot do: hang 1ff"},
      {"hang 28 -3", "ERROR no sector -3"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(send(c.line), c.answer) << c.line;
  EXPECT_EQ(send("insert " + path + " offset=2000000"), "ERROR " + path + ": too short for the medium");
  EXPECT_EQ(send("insert " + path + " sectors=5760"), "ERROR a medium has 2880 or 1440 sectors");
  EXPECT_EQ(send("insert " + path + " shiny"), "ERROR unknown option shiny");
  ASSERT_EQ(send("insert " + path), "OK");
  EXPECT_EQ(send("weak 2880"), "ERROR no sector 2880");
  EXPECT_EQ(send("weak 3 1.5"), "ERROR a probability is above 0 and at most 1");
}

TEST_F(ControlTest, HangTakesAHexOpcodeAndASector) {
  ASSERT_EQ(send("insert " + path), "OK");
  ASSERT_EQ(send("hang 2a 720"), "OK");
  std::vector<std::uint8_t> cdb = {0x2A, 0, 0, 0, 0x02, 0xD0, 0, 0, 36, 0, 0, 0};
  std::vector<std::uint8_t> track(36 * 512);
  EXPECT_TRUE(drive.execute(cdb.data(), track, 0).hang);
}

TEST_F(ControlTest, TheTabSlidesAsTheCommandItWaitsForComes) {
  ASSERT_EQ(send("insert " + path + " unformatted"), "OK");
  ASSERT_EQ(send("slide 04 20"), "OK");
  std::vector<std::uint8_t> ready(12, 0); // takes the medium change
  drive.execute(ready.data(), {}, 0);
  std::vector<std::uint8_t> list = {0, 0xB0, 0, 8, 0, 0, 0x0B, 0x40, 0, 0, 2, 0};
  auto formatunit = [&](int track) {
    std::vector<std::uint8_t> cdb = {0x04, 0x17, static_cast<std::uint8_t>(track), 0, 0, 0, 0, 0, 12, 0, 0, 0};
    return drive.execute(cdb.data(), list, 0).good;
  };
  EXPECT_TRUE(formatunit(19));
  EXPECT_FALSE(drive.medium()->protectedtab);
  EXPECT_FALSE(formatunit(20));
  EXPECT_EQ(drive.sense().key, 0x7);
  EXPECT_TRUE(drive.medium()->protectedtab);
}

TEST_F(ControlTest, TimingIsSwitchedOnAndOff) {
  EXPECT_EQ(send("timed on"), "OK");
  EXPECT_TRUE(drive.timed());
  EXPECT_EQ(send("timed off"), "OK");
  EXPECT_FALSE(drive.timed());
}

} // namespace
