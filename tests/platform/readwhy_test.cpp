// Why a read of drive A failed, as a rescue asks it: the medium, which may
// give its sectors at another try, or no medium to read at all.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing.h"
#include "platform/disk.h"

namespace {

constexpr int SECTOR = 512;

class ReadWhy : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "zantorix-readwhy-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::FILE *f = std::fopen((dir + "/drive.img").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> bytes(2880 * SECTOR, 0x6b);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    setenv("ZANTORIX_DRIVE_A", (dir + "/drive.img").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string dir;
};

TEST_F(ReadWhy, EachFailureOfTheReadByItsCause) {
  struct Case {
    int error;
    SectorRead why;
  };
  for (Case c :
       {Case{EIO, MEDIUM_ERROR}, Case{ENODATA, MEDIUM_ERROR}, Case{ENOMEDIUM, NO_MEDIUM}, Case{ENXIO, NO_MEDIUM},
        Case{ENODEV, NO_MEDIUM}, Case{ETIMEDOUT, NO_MEDIUM}, Case{EINVAL, NO_MEDIUM}}) {
    unsigned char track[36 * SECTOR];
    failnext(Call::PREAD, c.error);
    EXPECT_EQ(absreadwhy(0, 36, 36, track), c.why) << "errno " << c.error;
  }
  unsigned char sector[SECTOR] = {};
  EXPECT_EQ(absreadwhy(0, 1, 2879, sector), SECTORS_READ);
  EXPECT_EQ(sector[511], 0x6b);
}

TEST_F(ReadWhy, NothingThereToReadIsNoMedium) {
  unsigned char track[36 * SECTOR];
  EXPECT_EQ(absreadwhy(0, 36, 2844 + 1, track), NO_MEDIUM) << "past the medium's end";
  EXPECT_EQ(absreadwhy(1, 1, 0, track), NO_MEDIUM) << "drive B";
  setenv("ZANTORIX_DRIVE_A", (dir + "/missing.img").c_str(), 1);
  EXPECT_EQ(absreadwhy(0, 1, 0, track), NO_MEDIUM) << "the drive gone";
  setenv("ZANTORIX_DRIVE_A", dir.c_str(), 1);
  EXPECT_EQ(absreadwhy(0, 1, 0, track), NO_MEDIUM) << "a folder";
}

// A medium pulled out or changed under a claim fails every read of the
// claim's descriptor as if each sector were bad: only a fresh look at drive
// A tells them apart.
TEST_F(ReadWhy, AFailedReadUnderAClaimIsTheMediumsOnlyWhileItIsStillThere) {
  struct Case {
    const char *what;
    void (*meanwhile)(const std::string &drive);
    SectorRead why;
  };
  for (Case c :
       {Case{"the same medium", [](const std::string &) {}, MEDIUM_ERROR},
        Case{"the medium gone", [](const std::string &drive) { std::rename(drive.c_str(), (drive + ".out").c_str()); },
             NO_MEDIUM},
        Case{"another medium, of another size",
             [](const std::string &drive) { std::filesystem::resize_file(drive, 1440 * SECTOR); }, NO_MEDIUM}}) {
    const std::string drive = dir + "/drive.img";
    std::filesystem::remove(drive + ".out");
    std::filesystem::resize_file(drive, 2880 * SECTOR);
    ASSERT_EQ(claimdrive(0, 0), CLAIMED) << c.what;
    c.meanwhile(drive);
    unsigned char track[36 * SECTOR];
    failnext(Call::PREAD, EIO);
    EXPECT_EQ(absreadwhy(0, 36, 0, track), c.why) << c.what;
    EXPECT_EQ(releasedrive(0), 0);
    if (std::filesystem::exists(drive + ".out"))
      std::filesystem::rename(drive + ".out", drive);
  }
}

} // namespace
