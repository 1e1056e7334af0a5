// The claim on drive A as other programs meet it, and as it meets them: an
// image file that an emulator holds (an OFD read lock, as QEMU takes), a
// block device locked, opened exclusively or merely held open by another
// program through any node of it, a file system mounted on it or on a
// partition of it, in this mount namespace or another, or served from it
// through FUSE, and a loop device and its file, each claimed through the
// other. The other program is this test, through its own descriptors, or a
// child process of it (otherprogram.h) where the claim looks for other
// processes.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "command.h"
#include "files.h"
#include "loop.h"
#include "otherprogram.h"
#include "platform/disk.h"

namespace {

using platformtest::opens;
using platformtest::OtherProgram;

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
  // An exclusive open by another program: a write is under way, or a tool
  // such as mkfs has the device to itself.
  int exclusive = open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
  ASSERT_GE(exclusive, 0);
  EXPECT_EQ(claim(1), "in use");
  EXPECT_EQ(claim(0), "in use");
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

// Another program on drive A, through the node the claim uses or through
// a second node of the same device, as a container's own /dev has one: the
// kernel's exclusive open and the programs that hold the device open answer
// for the device, whatever its name. A write shares the drive with no one; a
// capture with every program that claims nothing of it.
struct Holding {
  std::string name;
  bool othernode; // the other program opens a node of its own
  int flags;      // its open
  int lock;       // and its flock, if any
  std::string write, capture;
};

void PrintTo(const Holding &holding, std::ostream *out) { *out << holding.name; }

class HeldClaims : public LoopClaims, public ::testing::WithParamInterface<Holding> {
protected:
  // A second node of the device, made as mknod(1) makes one.
  std::string secondnode() {
    struct stat status;
    std::string node = dir / "node";
    if (stat(device.c_str(), &status) != 0 || mknod(node.c_str(), S_IFBLK | 0600, status.st_rdev) != 0)
      return "";
    return node;
  }
};

TEST_P(HeldClaims, ByAnotherProgram) {
  const Holding &holding = GetParam();
  std::string node = secondnode();
  ASSERT_NE(node, "") << std::strerror(errno);
  // The other program has one name, the claim the other.
  OtherProgram other(opens(holding.othernode ? device : node, holding.flags | O_CLOEXEC, holding.lock));
  ASSERT_EQ(other.failed, "");
  setenv("ZANTORIX_DRIVE_A", node.c_str(), 1);
  EXPECT_EQ(claim(1), holding.write);
  EXPECT_EQ(claim(0), holding.capture);
  other.end();
  EXPECT_EQ(claim(1), "claimed");
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldClaims,
    ::testing::Values(Holding{"ACapture", false, O_RDONLY, LOCK_SH, "in use", "claimed"},
                      Holding{"ACaptureThroughAnotherNode", true, O_RDONLY, LOCK_SH, "in use", "claimed"},
                      Holding{"AWriteThroughAnotherNode", true, O_RDWR | O_EXCL, LOCK_EX, "in use", "in use"},
                      Holding{"AnExclusiveOpenThroughAnotherNode", true, O_RDONLY | O_EXCL, 0, "in use", "in use"},
                      Holding{"AReaderThroughAnotherNode", true, O_RDONLY, 0, "in use", "claimed"},
                      Holding{"AWriterWithNoClaim", false, O_WRONLY, 0, "in use", "claimed"},
                      Holding{"AWriterWithNoClaimThroughAnotherNode", true, O_RDWR, 0, "in use", "claimed"}),
    [](const ::testing::TestParamInfo<Holding> &holding) { return holding.param.name; });

// udev opens a diskette for a moment to probe it: a write waits for such a
// holder to go, then claims the drive.
TEST_F(LoopClaims, AWriteWaitsForAHolderThatGoes) {
  OtherProgram prober(opens(device, O_RDONLY | O_CLOEXEC), std::chrono::milliseconds(300));
  ASSERT_EQ(prober.failed, "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(claim(1), "claimed");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

// A claim held keeps another program off whichever node it comes through:
// a write from every exclusive open, a capture from none, yet each is seen
// by the other's claim (ByAnotherProgram).
TEST_F(LoopClaims, AClaimKeepsOtherNodesOff) {
  struct stat status;
  ASSERT_EQ(stat(device.c_str(), &status), 0);
  std::string node = dir / "node";
  ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, status.st_rdev), 0);
  ASSERT_EQ(claimdrive(0, 1), CLAIMED);
  errno = 0;
  EXPECT_EQ(open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(releasedrive(0), 0);
  ASSERT_EQ(claimdrive(0, 0), CLAIMED);
  int exclusive = open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  EXPECT_GE(exclusive, 0);
  close(exclusive);
  EXPECT_EQ(releasedrive(0), 0);
}

// A file system on the first partition of drive A, mounted read-write or
// read-only, in this mount namespace or in one of its own (as unshare(1)
// makes, and a container has): the kernel's exclusive open of the whole
// disk fails while a partition of it is mounted, and every namespace's
// mounts are asked which.
struct PartitionMount {
  std::string name;
  bool ownnamespace;
  bool readonly;
  std::string write, capture;
};

void PrintTo(const PartitionMount &mount, std::ostream *out) { *out << mount.name; }

class PartitionClaims : public Claims, public ::testing::WithParamInterface<PartitionMount> {
protected:
  void SetUp() override {
    std::string image = dir / "drive.img";
    e2e::writefile(image, e2e::partitioned(e2e::blank()));
    loop = std::make_unique<e2e::Loop>(image, false, true);
    if (loop->device.empty())
      GTEST_SKIP() << loop->why;
    partition = loop->partition();
    if (partition.empty())
      GTEST_SKIP() << loop->why;
    if (e2e::run({"mkfs.ext2", "-q", "-F", partition}).status != 0)
      GTEST_SKIP() << "no mkfs.ext2";
    setenv("ZANTORIX_DRIVE_A", loop->device.c_str(), 1);
    mountpoint = dir / "mounted";
    ASSERT_EQ(mkdir(mountpoint.c_str(), 0755), 0);
  }
  void TearDown() override {
    Claims::TearDown();
    other.reset();
    if (mountedhere)
      umount(mountpoint.c_str());
    loop.reset();
  }
  std::unique_ptr<e2e::Loop> loop;
  std::string partition, mountpoint;
  std::unique_ptr<OtherProgram> other;
  bool mountedhere = false;
};

TEST_P(PartitionClaims, APartitionMounted) {
  const PartitionMount &mounting = GetParam();
  const unsigned long flags = mounting.readonly ? MS_RDONLY : 0;
  if (mounting.ownnamespace) {
    std::string source = partition, target = mountpoint;
    other = std::make_unique<OtherProgram>([=] {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("unshare: ") + std::strerror(errno);
      if (mount(source.c_str(), target.c_str(), "ext2", flags, nullptr) != 0)
        return std::string("mount: ") + std::strerror(errno);
      return std::string();
    });
    ASSERT_EQ(other->failed, "");
  } else {
    ASSERT_EQ(mount(partition.c_str(), mountpoint.c_str(), "ext2", flags, nullptr), 0) << std::strerror(errno);
    mountedhere = true;
  }
  EXPECT_EQ(claim(1), mounting.write);
  EXPECT_EQ(claim(0), mounting.capture);
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, PartitionClaims,
    ::testing::Values(PartitionMount{"ReadWriteHere", false, false, "mounted", "mounted"},
                      PartitionMount{"ReadOnlyHere", false, true, "mounted", "claimed"},
                      PartitionMount{"ReadWriteInANamespaceOfItsOwn", true, false, "mounted", "mounted"},
                      PartitionMount{"ReadOnlyInANamespaceOfItsOwn", true, true, "mounted", "claimed"}),
    [](const ::testing::TestParamInfo<PartitionMount> &mount) { return mount.param.name; });

// A FUSE file system mounted on drive A, here by its server run in the
// foreground as a child of the test (`tool -f OPTIONS SOURCE MOUNTPOINT`),
// unmounted and waited for when it goes. Its mount names no device the
// claim could know, and fuse2fs alone opens the device exclusively; the
// server's descriptors on drive A and on /dev/fuse show it.
class FuseMount {
public:
  FuseMount(std::vector<std::string> argv, std::string mountpoint) : target(std::move(mountpoint)) {
    if (access("/dev/fuse", F_OK) != 0) {
      why = "no /dev/fuse on this machine";
      return;
    }
    std::vector<char *> args;
    for (std::string &arg : argv)
      args.push_back(arg.data());
    args.push_back(nullptr);
    server = fork();
    if (server == 0) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      execvp(args[0], args.data());
      _exit(127);
    }
    for (int tries = 0; tries < 500 && !up(); ++tries) {
      int status;
      if (waitpid(server, &status, WNOHANG) == server) {
        server = -1;
        why = argv[0] + (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " is not installed" : " did not mount");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!up())
      why = argv[0] + " did not mount in 5 s";
  }
  ~FuseMount() {
    if (server < 0)
      return;
    umount2(target.c_str(), MNT_DETACH);
    for (int tries = 0; tries < 500; ++tries) {
      if (waitpid(server, nullptr, WNOHANG) == server)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
  }
  FuseMount(const FuseMount &) = delete;
  FuseMount &operator=(const FuseMount &) = delete;
  std::string why; // empty once mounted

private:
  bool up() const { return e2e::readfile("/proc/self/mountinfo").find(" " + target + " ") != std::string::npos; }
  std::string target;
  pid_t server = -1;
};

struct FuseCase {
  std::string name;
  std::vector<std::string> tool; // the server and its options
  bool overimage;                // drive A is the image file, else a loop device over it
  std::string filesystem;        // what the image holds: fat or ext2
  std::string write, capture;
};

void PrintTo(const FuseCase &fuse, std::ostream *out) { *out << fuse.name; }

class FuseClaims : public Claims, public ::testing::WithParamInterface<FuseCase> {};

// Counted as mounted whatever its type, as long as the server may write: a
// write is refused either way.
TEST_P(FuseClaims, AFuseFileSystemOnDriveA) {
  const FuseCase &fuse = GetParam();
  std::string image = makeimage();
  std::vector<std::string> mkfs = fuse.filesystem == "fat" ? std::vector<std::string>{"mkfs.fat", image}
                                                           : std::vector<std::string>{"mkfs.ext2", "-q", "-F", image};
  if (e2e::run(mkfs).status != 0)
    GTEST_SKIP() << "no " << mkfs[0];
  std::unique_ptr<e2e::Loop> loop;
  std::string source = image;
  if (!fuse.overimage) {
    loop = std::make_unique<e2e::Loop>(image, false);
    if (loop->device.empty())
      GTEST_SKIP() << loop->why;
    source = loop->device;
  }
  setenv("ZANTORIX_DRIVE_A", source.c_str(), 1);
  std::string mountpoint = dir / "mounted";
  ASSERT_EQ(mkdir(mountpoint.c_str(), 0755), 0);
  {
    std::vector<std::string> argv = fuse.tool;
    argv.insert(argv.begin() + 1, "-f");
    argv.push_back(source);
    argv.push_back(mountpoint);
    FuseMount mounted(argv, mountpoint);
    if (!mounted.why.empty())
      GTEST_SKIP() << mounted.why;
    EXPECT_EQ(claim(1), fuse.write);
    EXPECT_EQ(claim(0), fuse.capture);
  }
  EXPECT_EQ(claim(1), "claimed");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FuseClaims,
    ::testing::Values(
        FuseCase{"FusefatOnALoopDevice", {"fusefat", "-o", "rw+"}, false, "fat", "mounted", "mounted"},
        FuseCase{"FusefatReadOnlyOnALoopDevice", {"fusefat", "-o", "ro"}, false, "fat", "mounted", "claimed"},
        FuseCase{"FusefatOnAnImageFile", {"fusefat", "-o", "rw+"}, true, "fat", "mounted", "mounted"},
        FuseCase{"FusefatReadOnlyOnAnImageFile", {"fusefat", "-o", "ro"}, true, "fat", "mounted", "claimed"},
        FuseCase{"Fuse2fsOnALoopDevice", {"fuse2fs"}, false, "ext2", "mounted", "mounted"},
        FuseCase{"Fuse2fsReadOnlyOnALoopDevice", {"fuse2fs", "-o", "ro"}, false, "ext2", "mounted", "claimed"}),
    [](const ::testing::TestParamInfo<FuseCase> &fuse) { return fuse.param.name; });

// A loop device and the file behind it are one drive: a claim on either is
// a claim on both. Drive A is the one name, this test (or a child of it)
// the program on the other.
class LoopAndFile : public LoopClaims {
protected:
  std::string image() const { return dir / "drive.img"; }
};

TEST_F(LoopAndFile, AnEmulatorOnTheFileBehindDriveA) {
  int emulator = open(image().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(emulator, 0);
  ASSERT_EQ(ofdlock(emulator, F_RDLCK, 100, 2), 0);
  EXPECT_EQ(claim(1), "in use");
  EXPECT_EQ(claim(0), "claimed");
  ASSERT_EQ(ofdlock(emulator, F_WRLCK, 0, 0), 0);
  EXPECT_EQ(claim(0), "in use");
  close(emulator);
  EXPECT_EQ(claim(1), "claimed");
}

TEST_F(LoopAndFile, AClaimOnALoopDeviceLocksItsFile) {
  int other = open(image().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(claimdrive(0, 0), CLAIMED);
  EXPECT_EQ(ofdlock(other, F_RDLCK, 0, 0), 0);
  EXPECT_EQ(ofdlock(other, F_UNLCK, 0, 0), 0);
  EXPECT_EQ(ofdlock(other, F_WRLCK, 0, 0), -1);
  EXPECT_EQ(releasedrive(0), 0);
  ASSERT_EQ(claimdrive(0, 1), CLAIMED);
  EXPECT_EQ(ofdlock(other, F_RDLCK, 0, 0), -1);
  EXPECT_EQ(releasedrive(0), 0);
  EXPECT_EQ(ofdlock(other, F_WRLCK, 0, 0), 0);
  close(other);
}

TEST_F(LoopAndFile, ALoopDeviceOverDriveA) {
  setenv("ZANTORIX_DRIVE_A", image().c_str(), 1);
  // Another write through the loop device, held exclusively.
  int writer = open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(claim(1), "in use");
  EXPECT_EQ(claim(0), "in use");
  close(writer);
  // Another capture through it: its lock, and its descriptor.
  {
    OtherProgram capture(opens(device, O_RDONLY | O_CLOEXEC, LOCK_SH));
    ASSERT_EQ(capture.failed, "");
    EXPECT_EQ(claim(1), "in use");
    EXPECT_EQ(claim(0), "claimed");
  }
  // A claim on the file keeps others off the loop device.
  ASSERT_EQ(claimdrive(0, 1), CLAIMED);
  errno = 0;
  EXPECT_EQ(open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(releasedrive(0), 0);
  EXPECT_EQ(claim(1), "claimed");
}

// `mount -o loop`: the file system on the loop device writes the image.
TEST_F(LoopAndFile, ALoopMountOfDriveA) {
  if (e2e::run({"mkfs.ext2", "-q", "-F", device}).status != 0)
    GTEST_SKIP() << "no mkfs.ext2";
  setenv("ZANTORIX_DRIVE_A", image().c_str(), 1);
  mountpoint = dir / "mounted";
  ASSERT_EQ(mkdir(mountpoint.c_str(), 0755), 0);
  ASSERT_EQ(mount(device.c_str(), mountpoint.c_str(), "ext2", 0, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(claim(1), "mounted");
  EXPECT_EQ(claim(0), "mounted");
  ASSERT_EQ(mount(nullptr, mountpoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_EQ(claim(1), "mounted");
  EXPECT_EQ(claim(0), "claimed");
}

// Drive A a loop device, and another loop device that reaches its sectors:
// one bound to drive A itself, or one bound to the same file. A file system
// mounted on that one writes drive A's sectors.
TEST_F(LoopAndFile, AnotherLoopDeviceOverTheSameSectors) {
  for (bool overdevice : {true, false}) {
    SCOPED_TRACE(overdevice ? "bound to drive A" : "bound to its file");
    e2e::Loop other(overdevice ? device : image(), false);
    ASSERT_NE(other.device, "") << other.why;
    if (e2e::run({"mkfs.ext2", "-q", "-F", other.device}).status != 0)
      GTEST_SKIP() << "no mkfs.ext2";
    std::string target = dir / "mounted";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(mount(other.device.c_str(), target.c_str(), "ext2", 0, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(claim(1), "mounted");
    EXPECT_EQ(claim(0), "mounted");
    ASSERT_EQ(umount(target.c_str()), 0);
    rmdir(target.c_str());
    EXPECT_EQ(claim(1), "claimed");
  }
}

} // namespace
