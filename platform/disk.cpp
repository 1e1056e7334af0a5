// Drive A is a block device or a raw image file, named by ZANTORIX_DRIVE_A.
//
// The drive is opened afresh for every transfer: a diskette swapped at a
// prompt must be seen, and the floppy driver serves buffered reads of a
// descriptor that stayed open from the old diskette's data. Block devices are
// read and written with O_DIRECT, so nothing comes from the page cache, and
// every write is flushed before it counts as done.
#include "platform/disk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drivepath.h"
#include "platform/pacing.h"

namespace {

constexpr long SECTOR = 512;
constexpr std::size_t ALIGNMENT = 4096;

// Closes on every path, keeping errno as the transfer left it; close errors
// of a written drive count as failures.
struct Descriptor {
  int fd = -1;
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

// Drive A, open for one transfer.
struct Drive {
  Descriptor descriptor;
  long long size = 0;
  bool direct = false; // O_DIRECT is set
  bool floppy = false; // a block device of the floppy driver, floppy.ko
};

// Opens the drive and finds its size. Type and size are asked for without
// the timestamps: where a file system keeps fine-grained timestamps (ext4
// since Linux 6.13), a stat that reads them makes the next write stamp a new
// mtime, and the flush of every track then writes the file's inode as well.
// O_DIRECT is set on the descriptor where the device takes it; a file system
// that refuses it (tmpfs) gets buffered I/O.
int opendrive(int flags, Drive *drive) {
  // Opening a FIFO waits for a writer, and a serial line may wait for its
  // carrier: the name is tested before it is opened. The descriptor is
  // tested again, since the name may have been pointed elsewhere meanwhile.
  struct statx named;
  if (statx(AT_FDCWD, drivepath(), 0, STATX_TYPE, &named) == 0 && !drivetype(named.stx_mode))
    return -1;
  int fd = drive->descriptor.fd = open(drivepath(), flags | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &status) != 0 || !drivetype(status.stx_mode))
    return -1;
  if (S_ISREG(status.stx_mode)) {
    drive->size = static_cast<long long>(status.stx_size);
    return 0;
  }
  unsigned long long bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0)
    return -1;
  drive->size = static_cast<long long>(bytes);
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

std::int16_t transfer(Op op, std::int16_t drive, std::int16_t count, std::int32_t sector, unsigned char *buffer) {
  if (drive != 0 || count < 1 || sector < 0) {
    errno = drive != 0 ? ENODEV : EINVAL;
    return -1;
  }
  // On a drive slow enough to watch, the console puts what the job printed,
  // the line for this track above all, on the screen before the drive works.
  transferbegins();
  const bool write = op == WRITE;
  // FDFLUSH asks for a descriptor open for writing; a read-back follows a
  // write that worked, so the medium takes it.
  Drive disk;
  if (opendrive(op == READ ? O_RDONLY : op == WRITE ? O_WRONLY : O_RDWR, &disk) != 0)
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
  if (write)
    return fdatasync(fd) == 0 && disk.descriptor.release() == 0 ? 0 : -1;
  if (moved.data != buffer)
    std::memcpy(buffer, moved.data, length);
  return 0;
}

} // namespace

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
