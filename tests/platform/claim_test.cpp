// The claim on drive A as other programs meet it, and as it meets them: an
// image file that an emulator holds (an OFD read lock, as QEMU takes), a
// block device locked or opened exclusively by another program, and one with
// a mounted file system. The other program is this test, through its own
// descriptors.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "command.h"
#include "files.h"
#include "loop.h"
#include "platform/disk.h"

namespace {

constexpr int TRACK = 36;
constexpr int SECTOR = 512;

// What a claim gives: "claimed", "mounted", "in use", or "not opened" and the
// errno's name.
std::string claim(int forwriting) {
  errno = 0;
  switch (claimdrive(0, static_cast<std::int16_t>(forwriting))) {
  case CLAIMED:
    releasedrive(0);
    return "claimed";
  case CLAIM_MOUNTED:
    return "mounted";
  case CLAIM_IN_USE:
    return "in use";
  case CLAIM_NOT_OPENED:
    break;
  }
  const char *name = strerrorname_np(errno);
  return std::string("not opened ") + (name != nullptr ? name : "?");
}

// A lock of the kind QEMU takes, over `length` bytes from `start` (0: to the
// end) of the open file description `fd`; -1 when it conflicts.
int ofdlock(int fd, short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock);
}

class Claims : public ::testing::Test {
protected:
  void TearDown() override {
    releasedrive(0);
    unsetenv("ZANTORIX_DRIVE_A");
  }
  std::string makeimage() {
    std::string path = dir / "drive.img";
    e2e::writefile(path, e2e::blank());
    setenv("ZANTORIX_DRIVE_A", path.c_str(), 1);
    return path;
  }
  e2e::ScratchDir dir;
};

TEST_F(Claims, AnImageThatAnEmulatorHoldsIsReadNotWritten) {
  std::string path = makeimage();
  int emulator = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(emulator, 0);
  // QEMU's read locks on bytes 100 and up: the permissions it holds and the
  // ones it shares with no one.
  ASSERT_EQ(ofdlock(emulator, F_RDLCK, 100, 2), 0);
  EXPECT_EQ(claim(1), "in use");
  EXPECT_EQ(claim(0), "claimed");
  ASSERT_EQ(ofdlock(emulator, F_UNLCK, 0, 0), 0);
  // A writer that locks it all keeps captures off as well.
  ASSERT_EQ(ofdlock(emulator, F_WRLCK, 0, 0), 0);
  EXPECT_EQ(claim(0), "in use");
  close(emulator);
  EXPECT_EQ(claim(1), "claimed");
}

// While claimed, another program sees the claim and is kept off; once it is
// given up, nothing of it is left.
TEST_F(Claims, AClaimOnAnImageKeepsOthersOffUntilItIsGivenUp) {
  std::string path = makeimage();
  int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(claimdrive(0, 0), CLAIMED);
  EXPECT_EQ(ofdlock(other, F_RDLCK, 0, 0), 0);
  EXPECT_EQ(ofdlock(other, F_UNLCK, 0, 0), 0);
  EXPECT_EQ(ofdlock(other, F_WRLCK, 0, 0), -1);
  // A claim for reading moves no sector the other way.
  unsigned char track[TRACK * SECTOR];
  std::memset(track, 0x6b, sizeof track);
  errno = 0;
  EXPECT_EQ(abswrite(0, TRACK, 0, track), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(releasedrive(0), 0);

  ASSERT_EQ(claimdrive(0, 1), CLAIMED);
  EXPECT_EQ(ofdlock(other, F_RDLCK, 0, 0), -1);
  EXPECT_EQ(abswrite(0, TRACK, TRACK * 3, track), 0);
  unsigned char back[TRACK * SECTOR];
  EXPECT_EQ(absreadback(0, TRACK, TRACK * 3, back), 0);
  EXPECT_EQ(std::memcmp(back, track, sizeof back), 0);
  EXPECT_EQ(releasedrive(0), 0);
  EXPECT_EQ(ofdlock(other, F_WRLCK, 0, 0), 0);
  close(other);
  EXPECT_EQ(e2e::readfile(path).substr(TRACK * 3 * SECTOR, sizeof track), std::string(sizeof track, '\x6b'));
}

// A claim that cannot be had for what is no claim: the drive cannot be
// opened so. Transfers outside a claim fail as they always have.
TEST_F(Claims, NoDriveIsNoClaim) {
  setenv("ZANTORIX_DRIVE_A", (dir / "absent.img").c_str(), 1);
  EXPECT_EQ(claim(1), "not opened ENOENT");
  EXPECT_EQ(claim(0), "not opened ENOENT");
  EXPECT_EQ(claimdrive(1, 0), CLAIM_NOT_OPENED);
  EXPECT_EQ(errno, ENODEV);
}

// A loop device over an image, detached at the end.
class LoopClaims : public Claims {
protected:
  void SetUp() override {
    loop = std::make_unique<e2e::Loop>(makeimage(), false);
    device = loop->device;
    if (device.empty())
      GTEST_SKIP() << loop->why;
    setenv("ZANTORIX_DRIVE_A", device.c_str(), 1);
  }
  void TearDown() override {
    Claims::TearDown();
    if (!mountpoint.empty()) {
      umount(mountpoint.c_str());
      rmdir(mountpoint.c_str());
    }
    loop.reset();
  }
  std::unique_ptr<e2e::Loop> loop;
  std::string device, mountpoint;
};

TEST_F(LoopClaims, ABlockDeviceLockedOrHeldByAnotherProgram) {
  int other = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // A shared lock, as udev takes while it probes and another capture holds:
  // a write waits for it a while, then gives up.
  ASSERT_EQ(flock(other, LOCK_SH), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(claim(1), "in use");
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::milliseconds(10000));
  EXPECT_EQ(claim(0), "claimed");
  // An exclusive lock, as mkfs and fdisk take: no capture either.
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  EXPECT_EQ(claim(0), "in use");
  close(other);
  // An exclusive open by another program: refused at once.
  int exclusive = open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
  ASSERT_GE(exclusive, 0);
  EXPECT_EQ(claim(1), "in use");
  EXPECT_EQ(claim(0), "claimed");
  close(exclusive);
  EXPECT_EQ(claim(1), "claimed");
}

TEST_F(LoopClaims, AWriteClaimKeepsOtherProgramsOff) {
  ASSERT_EQ(claimdrive(0, 1), CLAIMED);
  int other = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  errno = 0;
  EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  errno = 0;
  EXPECT_EQ(open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(releasedrive(0), 0);
  EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
  close(other);
}

// A mounted file system holds the device exclusively: no write, and no
// capture while it may write; a read-only mount writes nothing.
TEST_F(LoopClaims, AMountedFileSystem) {
  if (e2e::run({"mkfs.ext2", "-q", "-F", device}).status != 0)
    GTEST_SKIP() << "no mkfs.ext2";
  mountpoint = dir / "mounted";
  ASSERT_EQ(mkdir(mountpoint.c_str(), 0755), 0);
  if (mount(device.c_str(), mountpoint.c_str(), "ext2", 0, nullptr) != 0) {
    rmdir(mountpoint.c_str());
    mountpoint.clear();
    GTEST_SKIP() << "cannot mount ext2 here: " << std::strerror(errno);
  }
  EXPECT_EQ(claim(1), "mounted");
  EXPECT_EQ(claim(0), "mounted");
  ASSERT_EQ(mount(nullptr, mountpoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_EQ(claim(1), "mounted");
  EXPECT_EQ(claim(0), "claimed");
  ASSERT_EQ(umount(mountpoint.c_str()), 0);
  rmdir(mountpoint.c_str());
  mountpoint.clear();
  EXPECT_EQ(claim(1), "claimed");
}

} // namespace
