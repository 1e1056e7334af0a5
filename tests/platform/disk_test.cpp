// Sector access on image files and loop devices, through the real platform.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "loop.h"
#include "platform/disk.h"

namespace {

constexpr int TRACK = 36;
constexpr int SECTOR = 512;

// Every test makes its images in a folder of its own, removed after it.
class Scratch : public ::testing::Test {
protected:
  // An image file whose every sector starts with its own number.
  std::string makeimage(const std::string &name, int sectors, mode_t mode = 0644) {
    // A test may ask for the same name again, as the size test does with three sizes. Unlinking
    // first gives it a new file and also clears away a read-only one, which an ordinary user could
    // not open for writing.
    std::string path = dir / name;
    unlink(path.c_str());
    std::vector<unsigned char> bytes(static_cast<std::size_t>(sectors) * SECTOR, 0xe5);
    for (int s = 0; s < sectors; ++s)
      std::memcpy(&bytes[static_cast<std::size_t>(s) * SECTOR], &s, sizeof s);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The mode comes last, because a mode such as 0444 would keep an ordinary user from opening
    // the file to fill it.
    chmod(path.c_str(), mode);
    return path;
  }

  e2e::ScratchDir dir;
};
using SectorAccess = Scratch;

// Gives -1 for a file that is not there, so that absence differs from an empty file's 0.
long filesize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Reads back the number makeimage put in a sector. The copy is needed because a byte buffer need
// not be aligned for an int.
int firstword(const unsigned char *sector) {
  int n;
  std::memcpy(&n, sector, sizeof n);
  return n;
}

// Replaces any earlier value, so one test can switch drives between two calls.
void usedrive(const std::string &path) { setenv("ZANTORIX_DRIVE_A", path.c_str(), 1); }

struct Probe {
  int first;
  int count;
  bool reads;
};

TEST_F(SectorAccess, ReadsStopAtTheEndOfEachMediumSize) {
  unsigned char buffer[TRACK * SECTOR];
  for (int sectors : {1440, 2880, 5760}) {
    SCOPED_TRACE(sectors);
    usedrive(makeimage("size.img", sectors));
    // With 1440 sectors, a track from 1404 ends exactly at the end, while one from 1405 would need
    // sector 1440, which does not exist. The last two rows keep their place for every size, so
    // what they expect depends on the size.
    const Probe probes[] = {
        {0, 1, true},
        {sectors - 1, 1, true},
        {sectors, 1, false},
        {sectors - TRACK, TRACK, true},
        {sectors - TRACK + 1, TRACK, false}, // straddles the end
        {2880, 1, sectors > 2880},           // the media check's probe
        {2844, TRACK, sectors >= 2880},      // the last track of an image
    };
    for (const Probe &p : probes) {
      SCOPED_TRACE(p.first);
      // Cleared so that a nonzero errno below comes from this read.
      errno = 0;
      std::int16_t result = absread(0, static_cast<std::int16_t>(p.count), p.first, buffer);
      EXPECT_EQ(result, p.reads ? 0 : -1);
      if (p.reads)
        EXPECT_EQ(firstword(buffer), p.first);
      else
        EXPECT_NE(errno, 0);
    }
  }
}

TEST_F(SectorAccess, WritesLandInPlaceAndNeverGrowTheFile) {
  std::string path = makeimage("write.img", 1440);
  usedrive(path);
  std::vector<unsigned char> track(TRACK * SECTOR, 0x5a);
  ASSERT_EQ(abswrite(0, TRACK, 36 * 10, track.data()), 0);
  unsigned char back[TRACK * SECTOR];
  ASSERT_EQ(absread(0, TRACK, 36 * 10, back), 0);
  EXPECT_EQ(std::memcmp(back, track.data(), sizeof back), 0);
  // The track written covers sectors 360 to 395, so sector 359 must still hold its own number.
  ASSERT_EQ(absread(0, 1, 36 * 10 - 1, back), 0);
  EXPECT_EQ(firstword(back), 36 * 10 - 1); // the neighbour is untouched

  // Sectors 1405 to 1440 run one past the end; the track at 2844 lies wholly beyond it. Either
  // write, if let through, would lengthen an ordinary file.
  EXPECT_EQ(abswrite(0, TRACK, 1440 - 35, track.data()), -1);
  EXPECT_EQ(abswrite(0, TRACK, 2844, track.data()), -1);
  EXPECT_EQ(filesize(path), 1440L * SECTOR);
}

TEST_F(SectorAccess, RefusesWhatIsNoDriveA) {
  unsigned char buffer[SECTOR];
  // A good image is in place, so only the drive number can be the reason for the refusal.
  usedrive(makeimage("other.img", 2880));
  EXPECT_EQ(absread(1, 1, 0, buffer), -1) << "only drive 0 exists";

  usedrive(dir / "does-not-exist.img");
  EXPECT_EQ(absread(0, 1, 0, buffer), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(filesize(dir / "does-not-exist.img") >= 0) << "a write must not create the drive";
  EXPECT_EQ(abswrite(0, 1, 0, buffer), -1);
  EXPECT_LT(filesize(dir / "does-not-exist.img"), 0);

  usedrive(dir.path());
  EXPECT_EQ(absread(0, 1, 0, buffer), -1);
  EXPECT_EQ(errno, EISDIR);

  usedrive("/dev/null");
  EXPECT_EQ(absread(0, 1, 0, buffer), -1);
}

TEST_F(SectorAccess, WriteProtectedImageIsReadButNotWritten) {
  std::string path = makeimage("protected.img", 2880, 0444);
  // Root writes to any file whatever its mode: test as an ordinary user.
  pid_t child = fork();
  // The child drops root for good, which the parent must not do. It answers through its exit
  // status, as a failed expectation in the child would not be counted in the parent, and leaves by
  // _exit so that it does not run the fixture's clean-up.
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The folder is opened up before the user changes, or that user might not reach the image.
    if (geteuid() == 0 && (chmod(dir.path().c_str(), 0755) != 0 || setuid(65534) != 0))
      _exit(3);
    usedrive(path);
    unsigned char buffer[TRACK * SECTOR] = {};
    if (absread(0, TRACK, 0, buffer) != 0 || firstword(buffer) != 0)
      _exit(1);
    if (abswrite(0, TRACK, 0, buffer) != -1)
      _exit(2);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read failed, 2: write succeeded, 3: setup";
}

// Loop devices: block devices reached with O_DIRECT.
class LoopDevice : public Scratch {
protected:
  // Declared in the derived class, so it is destroyed before the folder that holds its image.
  std::unique_ptr<e2e::Loop> loop;
  std::string image;

  // Empty when it cannot be had, and why says why.
  std::string attach(int sectors, bool readonly) {
    image = makeimage("loop.img", sectors);
    loop = std::make_unique<e2e::Loop>(image, readonly);
    if (!loop->device.empty())
      usedrive(loop->device);
    return loop->why;
  }
};

TEST_F(LoopDevice, SizeComesFromTheDevice) {
  if (std::string why = attach(1440, false); !why.empty())
    GTEST_SKIP() << why;
  // A plain array promises no alignment for direct transfers, so absread must cope with any
  // address.
  unsigned char buffer[TRACK * SECTOR];
  EXPECT_EQ(absread(0, 1, 1439, buffer), 0);
  EXPECT_EQ(firstword(buffer), 1439);
  EXPECT_EQ(absread(0, 1, 1440, buffer), -1);
  EXPECT_EQ(absread(0, TRACK, 1440 - 35, buffer), -1);
}

TEST_F(LoopDevice, WritesReachTheBackingFile) {
  if (std::string why = attach(2880, false); !why.empty())
    GTEST_SKIP() << why;
  std::vector<unsigned char> track(TRACK * SECTOR, 0xa7);
  ASSERT_EQ(abswrite(0, TRACK, 2844, track.data()), 0);
  EXPECT_EQ(abswrite(0, 1, 2880, track.data()), -1);
  // What abswrite reported as done is in the file behind the device.
  FILE *f = std::fopen(image.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 2844L * SECTOR, SEEK_SET);
  std::vector<unsigned char> back(TRACK * SECTOR);
  ASSERT_EQ(std::fread(back.data(), 1, back.size(), f), back.size());
  std::fclose(f);
  EXPECT_EQ(back, track);
}

TEST_F(LoopDevice, ReadOnlyDeviceRefusesWrites) {
  if (std::string why = attach(2880, true); !why.empty())
    GTEST_SKIP() << why;
  unsigned char buffer[TRACK * SECTOR];
  // The read shows that the device works, so the refusal that follows concerns writing alone.
  ASSERT_EQ(absread(0, TRACK, 0, buffer), 0);
  EXPECT_EQ(abswrite(0, TRACK, 0, buffer), -1);
  EXPECT_TRUE(errno == EROFS || errno == EPERM || errno == EACCES) << std::strerror(errno);
}

} // namespace
