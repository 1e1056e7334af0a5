// Drive A is a block device or a raw image file, named by ZANTORIX_DRIVE_A.
//
// The drive is opened afresh for every transfer outside a claim, and a claim
// lasts one diskette, never across a prompt: a diskette swapped at a prompt
// must be seen, and the floppy driver serves buffered reads of a descriptor
// that stayed open from the old diskette's data. Block devices are read and
// written with O_DIRECT, so nothing comes from the page cache, and every
// write is flushed before it counts as done.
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
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/driveaccess.h"
#include "platform/drivepath.h"
#include "platform/holders.h"
#include "platform/loops.h"
#include "platform/mounts.h"
#include "platform/pacing.h"

namespace {

constexpr long SECTOR = 512;
constexpr std::size_t ALIGNMENT = 4096;

// Closes on every path, keeping errno as the transfer left it; close errors
// of a written drive count as failures.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd >= 0) {
      int saved = errno;
      close(fd);
      errno = saved;
    }
  }
  int release() {
    int result = close(fd);
    fd = -1;
    return result;
  }
};

// Where the sectors move: the caller's buffer, or an aligned copy of it for
// O_DIRECT, freed on every path without disturbing errno.
struct Bounce {
  unsigned char *data = nullptr;
  void *aligned = nullptr;
  ~Bounce() {
    int saved = errno;
    std::free(aligned);
    errno = saved;
  }
  bool use(unsigned char *buffer, std::size_t length, bool direct) {
    data = buffer;
    if (!direct)
      return true;
    if (posix_memalign(&aligned, ALIGNMENT, length) != 0) {
      errno = ENOMEM;
      return false;
    }
    data = static_cast<unsigned char *>(aligned);
    return true;
  }
};

// Drive A is a regular file or a block device. Anything else is refused:
// EISDIR for a directory, ENODEV for the rest.
bool drivetype(unsigned mode) {
  if (S_ISREG(mode) || S_ISBLK(mode))
    return true;
  errno = S_ISDIR(mode) ? EISDIR : ENODEV;
  return false;
}

// Drive A, open for one transfer or for a claim.
struct Drive {
  Descriptor descriptor;
  long long size = 0;
  bool direct = false; // O_DIRECT is set
  bool floppy = false; // a block device of the floppy driver, floppy.ko
  bool block = false;  // a block device, `device`; else an image file
  dev_t device = 0;
  // A block device's disk sequence number, new with each medium put in (0
  // where the kernel keeps none).
  unsigned long long diskseq = 0;
};

// Opens the drive and finds its size. Type and size are asked for without
// the timestamps: where a file system keeps fine-grained timestamps (ext4
// since Linux 6.13), a stat that reads them makes the next write stamp a new
// mtime, and the flush of every track then writes the file's inode as well.
// A block device gets O_DIRECT where it takes it, so that nothing read comes
// from the page cache; an image file is never opened so (tmpfs, for one,
// refuses it): what it holds is the file's, cache or not, and each write's
// flush is what makes it count. With `exclusive`, a block device is opened
// O_EXCL (which means nothing for a regular file).
int opendrive(int flags, bool exclusive, Drive *drive) {
  // Opening a FIFO waits for a writer, and a serial line may wait for its
  // carrier: the name is tested before it is opened. The descriptor is
  // tested again, since the name may have been pointed elsewhere meanwhile.
  struct statx named;
  if (statx(AT_FDCWD, drivepath(), 0, STATX_TYPE, &named) == 0) {
    if (!drivetype(named.stx_mode))
      return -1;
    drive->block = S_ISBLK(named.stx_mode);
    drive->device = makedev(named.stx_rdev_major, named.stx_rdev_minor);
  }
  if (exclusive && drive->block)
    flags |= O_EXCL;
  int fd = drive->descriptor.fd = open(drivepath(), flags | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &status) != 0 || !drivetype(status.stx_mode))
    return -1;
  drive->block = S_ISBLK(status.stx_mode);
  drive->device = makedev(status.stx_rdev_major, status.stx_rdev_minor);
  if (S_ISREG(status.stx_mode)) {
    drive->size = static_cast<long long>(status.stx_size);
    return 0;
  }
  unsigned long long bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0)
    return -1;
  drive->size = static_cast<long long>(bytes);
  if (ioctl(fd, BLKGETDISKSEQ, &drive->diskseq) != 0)
    drive->diskseq = 0;
  drive->floppy = status.stx_rdev_major == FLOPPY_MAJOR;
  int current = fcntl(fd, F_GETFL);
  drive->direct = current >= 0 && fcntl(fd, F_SETFL, current | O_DIRECT) == 0;
  return 0;
}

// Moves all `length` bytes or fails: EINTR is retried, a short count goes
// on from where it stopped, and a count of 0 is the end of the medium
// (ENXIO); any other failure leaves the call's errno.
bool moveall(int fd, bool write, unsigned char *data, std::size_t length, off_t offset) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t moved = write ? pwrite(fd, data + done, length - done, offset + static_cast<off_t>(done))
                          : pread(fd, data + done, length - done, offset + static_cast<off_t>(done));
    if (moved < 0 && errno == EINTR)
      continue;
    if (moved < 0)
      return false;
    if (moved == 0) {
      errno = ENXIO;
      return false;
    }
    done += static_cast<std::size_t>(moved);
  }
  return true;
}

enum Op { READ, WRITE, READBACK };

// The claim of the diskette at hand, when there is one.
struct Claim {
  Drive disk;
  // Descriptors on drive A's other names, claimed with it: the file behind a
  // loop device, or the loop devices bound to an image file.
  std::vector<int> othernames;
  bool held = false;
  bool writing = false;
} claim;

std::int16_t transfer(Op op, std::int16_t drive, std::int16_t count, std::int32_t sector, unsigned char *buffer) {
  if (drive != 0 || count < 1 || sector < 0) {
    errno = drive != 0 ? ENODEV : EINVAL;
    return -1;
  }
  // On a drive slow enough to watch, the console puts what the job printed,
  // the line for this track above all, on the screen before the drive works.
  transferbegins();
  const bool write = op == WRITE;
  // FDFLUSH asks for a descriptor open for writing (a claim for writing
  // holds one open for both); a read-back follows a write that worked, so
  // the medium takes it.
  Drive fresh;
  Drive &disk = claim.held ? claim.disk : fresh;
  if (claim.held && op != READ && !claim.writing) {
    errno = EBADF;
    return -1;
  }
  if (!claim.held && opendrive(op == READ ? O_RDONLY : op == WRITE ? O_WRONLY : O_RDWR, false, &fresh) != 0)
    return -1;
  const int fd = disk.descriptor.fd;
  const std::size_t length = static_cast<std::size_t>(count) * SECTOR;
  const off_t offset = static_cast<off_t>(sector) * SECTOR;
  // Nothing past the medium's last sector, and an image file never grows.
  if (offset + static_cast<long long>(length) > disk.size) {
    errno = ENXIO;
    return -1;
  }
  // The floppy driver serves a read of the cylinder it has just written
  // from its track buffer, O_DIRECT or not, even after a close and a new
  // open; FDFLUSH empties that buffer, so the read reaches the medium.
  if (op == READBACK && disk.floppy && ioctl(fd, FDFLUSH) != 0)
    return -1;
  Bounce moved;
  if (!moved.use(buffer, length, disk.direct))
    return -1;
  if (write && moved.data != buffer)
    std::memcpy(moved.data, buffer, length);
  if (!moveall(fd, write, moved.data, length, offset))
    return -1;
  if (write) {
    if (fdatasync(fd) != 0)
      return -1;
    // A claimed descriptor is closed, and its close counted, at the release.
    return claim.held || fresh.descriptor.release() == 0 ? 0 : -1;
  }
  if (moved.data != buffer)
    std::memcpy(buffer, moved.data, length);
  return 0;
}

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

const char *drivepath() {
  const char *path = std::getenv("ZANTORIX_DRIVE_A");
  return path != nullptr && path[0] != '\0' ? path : "/dev/fd0";
}

std::int16_t absread(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer) {
  return transfer(READ, drive, count, sector, static_cast<unsigned char *>(buffer));
}

std::int16_t absreadback(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer) {
  return transfer(READBACK, drive, count, sector, static_cast<unsigned char *>(buffer));
}

// Formatting asks for a drive by what it is, through the claim's descriptor
// where there is one.
namespace {

DriveKind kindof(const Drive &disk) {
  if (!disk.block)
    return DriveKind::IMAGE;
  if (disk.floppy)
    return DriveKind::FLOPPY;
  const unsigned major = ::major(disk.device);
  const bool scsi = major == SCSI_DISK0_MAJOR || (major >= SCSI_DISK1_MAJOR && major <= SCSI_DISK7_MAJOR) ||
                    (major >= SCSI_DISK8_MAJOR && major <= SCSI_DISK15_MAJOR);
  return scsi ? DriveKind::SCSI : DriveKind::OTHER;
}

} // namespace

int accessdrive(bool forwriting, DriveAccess *access) {
  *access = {};
  if (claim.held) {
    if (forwriting && !claim.writing) {
      errno = EBADF;
      return -1;
    }
    access->fd = claim.disk.descriptor.fd;
    access->kind = kindof(claim.disk);
    return 0;
  }
  Drive fresh;
  if (opendrive(forwriting ? O_RDWR : O_RDONLY, false, &fresh) != 0)
    return -1;
  access->kind = kindof(fresh);
  access->fd = fresh.descriptor.fd;
  access->own = true;
  fresh.descriptor.fd = -1; // the access closes it
  return 0;
}

void leavedrive(DriveAccess *access) {
  if (access->own && access->fd >= 0) {
    int saved = errno;
    close(access->fd);
    errno = saved;
  }
  *access = {};
}

std::int16_t abswrite(std::int16_t drive, std::int16_t count, std::int32_t sector, const void *buffer) {
  // The buffer is only read from on this path.
  return transfer(WRITE, drive, count, sector, static_cast<unsigned char *>(const_cast<void *>(buffer)));
}

// The medium's own failures, as the block layer reports them: EIO from the
// floppy driver (a CRC error, a sector not found) and for most failures of
// sd, ENODATA for a SCSI medium error. Anything else is no medium to try
// again: a timeout, for one, is a drive that does not answer.
//
// A medium pulled out, or another put in, under a claim fails every later
// read of the claim's descriptor with EIO too, sd and the floppy driver
// alike, as if each sector were bad; only a fresh open tells: it fails
// (ENOMEDIUM, ENXIO) where there is no medium, and finds another size or
// disk sequence number where the medium is another. That costs an open
// after a failed read, never after one that worked.
SectorRead absreadwhy(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer) {
  if (absread(drive, count, sector, buffer) == 0)
    return SECTORS_READ;
  if (errno != EIO && errno != ENODATA)
    return NO_MEDIUM;
  Drive fresh;
  if (opendrive(O_RDONLY, false, &fresh) != 0)
    return NO_MEDIUM;
  if (claim.held && (fresh.size != claim.disk.size || fresh.diskseq != claim.disk.diskseq))
    return NO_MEDIUM;
  return MEDIUM_ERROR;
}
