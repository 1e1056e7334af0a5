// Drive A is a block device or a raw image file, named by ZANTORIX_DRIVE_A.
//
// The drive is opened afresh for every transfer outside a claim, and a claim
// lasts one diskette, never across a prompt: a diskette swapped at a prompt
// must be seen, and the floppy driver serves buffered reads of a descriptor
// that stayed open from the old diskette's data. Block devices are read and
// written with O_DIRECT, so nothing comes from the page cache, and every
// write is flushed before it counts as done.
//
// The claim is what the Linux tools agree on. On a block device: flock, as
// util-linux's tools and udev take it (udev leaves a device locked
// exclusively unprobed), and for a write an exclusive open, which the kernel
// also refuses (EBUSY) while a file system on the device is mounted. On an
// image file: an open file description lock over the whole file, of the kind
// QEMU holds (read locks) on the images it uses.
#include "platform/disk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "platform/drivepath.h"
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

// udev holds a shared flock on a disk for as long as it probes it, which it
// does after every media change and after every close of a descriptor that
// was written to: a claim waits that long for a lock before it gives up.
constexpr int PROBE_WAITS = 100;
constexpr long PROBE_WAIT_MS = 20;

// Locks the claimed drive: 0, or -1 when another program holds a lock that
// conflicts. A file system that has no locks (ENOLCK, EINVAL, EOPNOTSUPP)
// gives no claim and no refusal either.
int lockdrive(const Drive &disk, bool writing) {
  const int fd = disk.descriptor.fd;
  int result;
  if (disk.block) {
    for (int tries = 0;; ++tries) {
      result = flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB);
      if (result == 0 || errno != EWOULDBLOCK || tries == PROBE_WAITS)
        break;
      sleepms(PROBE_WAIT_MS);
    }
  } else {
    struct flock whole = {};
    whole.l_type = writing ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0; // to the end, however long
    result = fcntl(fd, F_OFD_SETLK, &whole);
  }
  if (result == 0)
    return 0;
  return errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES ? -1 : 0;
}

void dropclaim() {
  if (claim.disk.descriptor.fd >= 0)
    claim.disk.descriptor.release();
  claim.disk.size = 0;
  claim.disk.direct = claim.disk.floppy = claim.disk.block = false;
  claim.disk.device = 0;
  claim.disk.diskseq = 0;
  claim.held = claim.writing = false;
}

// An exclusive open refused: a file system mounted on the device, or some
// other holder.
ClaimResult refusal(const Drive &disk) {
  return disk.block && mountedon(disk.device) != Mounted::NO ? CLAIM_MOUNTED : CLAIM_IN_USE;
}

} // namespace

ClaimResult claimdrive(std::int16_t drive, std::int16_t forwriting) {
  if (drive != 0) {
    errno = ENODEV;
    return CLAIM_NOT_OPENED;
  }
  dropclaim();
  const bool writing = forwriting != 0;
  if (opendrive(writing ? O_RDWR : O_RDONLY, writing, &claim.disk) != 0) {
    // The floppy driver refuses EBUSY, too, an open of another name of a
    // drive that is open (/dev/fd0u1440 while /dev/fd0 is).
    ClaimResult refused = errno == EBUSY ? refusal(claim.disk) : CLAIM_NOT_OPENED;
    int failure = errno;
    dropclaim();
    errno = failure;
    return refused;
  }
  if (lockdrive(claim.disk, writing) != 0) {
    dropclaim();
    return CLAIM_IN_USE;
  }
  // A read claim takes no exclusive open, so it learns of a mount from the
  // list; what a file system mounted for writing has not written yet is not
  // on the medium, and it may write at any moment.
  if (!writing && claim.disk.block && mountedon(claim.disk.device) == Mounted::WRITABLE) {
    dropclaim();
    return CLAIM_MOUNTED;
  }
  claim.held = true;
  claim.writing = writing;
  return CLAIMED;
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
