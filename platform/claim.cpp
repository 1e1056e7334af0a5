// The claim on drive A for one diskette.
//
// The claim is on the device, not on its name, and is what the Linux tools
// agree on. On a block device: flock, as util-linux's tools and udev take it
// (udev leaves a device locked exclusively unprobed); for a write an
// exclusive open, which the kernel refuses (EBUSY) while a file system on
// the device or a partition of it is mounted in any mount namespace, or
// another program holds it exclusively through any node; for a capture a
// moment's exclusive open, to learn the same. For a write no other program
// may hold the device open (holders.h), for a capture none may serve a FUSE
// file system from it for writing. On an image file: an open file
// description lock over the whole file, of the kind QEMU holds (read locks)
// on the images it uses, and the same holders. A loop device and its file
// are one drive (loops.h): the one claimed is claimed through the other too.
#include "platform/disk.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/drive.h"
#include "platform/holders.h"
#include "platform/loops.h"
#include "platform/mounts.h"

namespace {

void sleepms(long milliseconds) {
  struct timespec left = {0, milliseconds * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

long long nowms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// udev holds a shared flock on a disk, and the disk open, for as long as it
// probes it, which it does after every media change and after every close of
// a descriptor that was written to; a capture's exclusive probe lasts a
// moment too. A claim that meets what may be one of them tries again for
// this long before it gives up.
constexpr long CLAIM_WAIT_MS = 2000;
constexpr long CLAIM_RETRY_MS = 20;

// One try at a claim: taken, refused for good, or met by something that
// may be gone in a moment (BUSY: tried again until CLAIM_WAIT_MS).
enum Step { TAKEN, MOUNTED, REFUSED, BUSY, UNOPENED };

// A file system that has no locks (ENOLCK, EINVAL, EOPNOTSUPP) gives no
// claim and no refusal either.
bool conflict() { return errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES; }

// What other programs that hold drive A open say of a claim: for a write,
// any of them is a refusal (mounted where it serves a FUSE file system). A
// capture shares the drive with every other reader, and with a program that
// holds it open for writing but claims nothing of it (an emulator that
// shares its image with readers); a file system served from it for writing
// is a mount.
Step byholders(const Holders &holders, bool writing) {
  if (writing)
    return holders.fuse ? MOUNTED : holders.any ? BUSY : TAKEN;
  return holders.fusewriting ? MOUNTED : TAKEN;
}

// An exclusive open refused (EBUSY) to a claim: a file system mounted on the
// device in any namespace, or served from it through FUSE (fuse2fs opens it
// exclusively); a program that holds it open for writing, which is no
// passing look (another write, mkfs), refused at once; else a holder that
// may be gone in a moment (another capture's probe).
Step refusedopen(dev_t device) {
  if (mountedon(device) != Mounted::NO)
    return MOUNTED;
  Holders holders = blockholders(device);
  return holders.fuse ? MOUNTED : holders.writing ? REFUSED : BUSY;
}

// Claims the regular file open on `fd`: an OFD lock over the whole file, as
// QEMU takes on its images (an emulator's is a refusal at once), and what
// the programs that hold it open say (byholders).
Step claimfile(int fd, bool writing) {
  struct flock whole = {};
  whole.l_type = writing ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0; // to the end, however long
  if (fcntl(fd, F_OFD_SETLK, &whole) != 0 && conflict())
    return REFUSED;
  struct stat file;
  if (fstat(fd, &file) != 0)
    return TAKEN;
  return byholders(fileholders(file.st_dev, file.st_ino), writing);
}

// Claims the block device open on `fd`, which for a write was opened
// exclusively: the flock that util-linux's tools and udev agree on (udev
// leaves a device locked exclusively unprobed), and the other holders.
//
// A capture shares the device with other captures, so it holds no
// exclusive open; it asks for one for a moment instead, through its own
// descriptor, and gives it up at once. The kernel's exclusive open answers
// for the block device itself, through whatever node and from whatever
// mount namespace it was taken, and every mounted file system holds one. A
// capture is visible to a write by its descriptor, which it opens before
// the probe, and a write takes its exclusive open before it looks for
// holders: whichever of the two comes second sees the first.
Step claimblock(int fd, dev_t device, bool writing) {
  // udev's lock is a shared one: only a write can meet it, and wait for it.
  if (flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && conflict())
    return writing ? BUSY : REFUSED;
  if (!writing) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int probe = open(self, O_RDONLY | O_EXCL | O_CLOEXEC);
    if (probe >= 0)
      close(probe);
    else if (errno == EBUSY) {
      // A read-only mount holds it too, and cannot change under the reads;
      // what a file system mounted for writing has not written yet is not
      // on the medium, and it may write at any moment.
      Mounted mounted = mountedon(device);
      if (mounted == Mounted::WRITABLE)
        return MOUNTED;
      if (mounted == Mounted::NO) {
        // A FUSE server that holds it exclusively read-only (fuse2fs -o
        // ro) is a read-only mount; any other exclusive holder is refused,
        // at once where it writes.
        Holders holders = blockholders(device);
        if (holders.fusewriting)
          return MOUNTED;
        if (!holders.fuse)
          return holders.writing ? REFUSED : BUSY;
      }
    } else if (mountedon(device) == Mounted::WRITABLE) // no /proc to probe through
      return MOUNTED;
  }
  return byholders(blockholders(device), writing);
}

// Claims the loop devices bound to `file` but drive A's own device: as
// block devices, opened for reading alone, since nothing is written through
// them (and so no close of theirs sets udev probing).
Step claimloops(const struct stat &file, dev_t own, bool writing) {
  for (const std::string &loop : loopsover(file)) {
    struct stat device;
    if (stat(loop.c_str(), &device) != 0 || device.st_rdev == own)
      continue;
    int fd = open(loop.c_str(), O_RDONLY | O_CLOEXEC | (writing ? O_EXCL : 0));
    if (fd < 0 && errno == EBUSY)
      return refusedopen(device.st_rdev);
    if (fd < 0)
      continue; // a name that cannot be asked (a user's, where only root may)
    claim.othernames.push_back(fd);
    Step step = claimblock(fd, device.st_rdev, writing);
    if (step != TAKEN)
      return step;
  }
  return TAKEN;
}

// Drive A's other names: the file behind it when it is a loop device, and
// every other loop device bound to that file or to drive A itself (the loop
// driver holds what it is bound to in the kernel, where no holder shows).
Step claimnames(const Drive &disk, bool writing) {
  struct stat self;
  if (fstat(disk.descriptor.fd, &self) != 0)
    return TAKEN;
  const dev_t own = disk.block ? disk.device : 0;
  if (disk.block) {
    int backing = openbacking(disk.descriptor.fd, writing ? O_RDWR : O_RDONLY);
    struct stat file;
    if (backing >= 0) {
      claim.othernames.push_back(backing);
      Step step = claimfile(backing, writing);
      if (step == TAKEN && fstat(backing, &file) == 0)
        step = claimloops(file, own, writing);
      if (step != TAKEN)
        return step;
    }
  }
  return claimloops(self, own, writing);
}

void dropclaim() {
  if (claim.disk.descriptor.fd >= 0)
    claim.disk.descriptor.release();
  for (int fd : claim.othernames)
    close(fd);
  claim.othernames.clear();
  claim.disk.size = 0;
  claim.disk.direct = claim.disk.floppy = claim.disk.block = false;
  claim.disk.device = 0;
  claim.disk.diskseq = 0;
  claim.held = claim.writing = false;
}

Step attempt(bool writing) {
  if (opendrive(writing ? O_RDWR : O_RDONLY, writing, &claim.disk) != 0) {
    // The floppy driver refuses EBUSY, too, an open of another name of a
    // drive that is open (/dev/fd0u1440 while /dev/fd0 is).
    return errno != EBUSY ? UNOPENED : claim.disk.block ? refusedopen(claim.disk.device) : BUSY;
  }
  Step step = claim.disk.block ? claimblock(claim.disk.descriptor.fd, claim.disk.device, writing)
                               : claimfile(claim.disk.descriptor.fd, writing);
  return step == TAKEN ? claimnames(claim.disk, writing) : step;
}

} // namespace

ClaimResult claimdrive(std::int16_t drive, std::int16_t forwriting) {
  if (drive != 0) {
    errno = ENODEV;
    return CLAIM_NOT_OPENED;
  }
  dropclaim();
  const bool writing = forwriting != 0;
  const long long deadline = nowms() + CLAIM_WAIT_MS;
  for (;;) {
    Step step = attempt(writing);
    if (step == TAKEN) {
      claim.held = true;
      claim.writing = writing;
      return CLAIMED;
    }
    int failure = errno;
    dropclaim();
    errno = failure;
    if (step == UNOPENED)
      return CLAIM_NOT_OPENED;
    if (step == MOUNTED)
      return CLAIM_MOUNTED;
    if (step == REFUSED || nowms() >= deadline)
      return CLAIM_IN_USE;
    sleepms(CLAIM_RETRY_MS);
  }
}

std::int16_t releasedrive(std::int16_t drive) {
  if (drive != 0) {
    errno = ENODEV;
    return -1;
  }
  if (!claim.held)
    return 0;
  const bool written = claim.writing;
  int result = claim.disk.descriptor.release();
  int failure = errno;
  dropclaim();
  errno = failure;
  return written && result != 0 ? -1 : 0;
}
