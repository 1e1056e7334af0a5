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
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/flushing.h"

namespace {

constexpr long SECTOR = 512;
constexpr std::size_t ALIGNMENT = 4096;

const char *drivepath() {
  const char *path = std::getenv("ZANTORIX_DRIVE_A");
  return path != nullptr && path[0] != '\0' ? path : "/dev/fd0";
}

// Closes on every path; close errors of a written drive count as failures.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0)
      close(fd);
  }
  int release() {
    int result = close(fd);
    fd = -1;
    return result;
  }
};

// Opens the drive and finds its size. Type and size are asked for without
// the timestamps: where a file system keeps fine-grained timestamps (ext4
// since Linux 6.13), a stat that reads them makes the next write stamp a new
// mtime, and the flush of every track then writes the file's inode as well.
// O_DIRECT is set on the descriptor where the device takes it; a file system
// that refuses it (tmpfs) gets buffered I/O.
int opendrive(int flags, Descriptor *drive, long long *size, bool *direct) {
  // Opening a FIFO waits for a writer, and a serial line may wait for its
  // carrier: what is neither a file nor a block device is refused unopened.
  struct statx named;
  if (statx(AT_FDCWD, drivepath(), 0, STATX_TYPE, &named) == 0 && !S_ISREG(named.stx_mode) &&
      !S_ISBLK(named.stx_mode)) {
    errno = S_ISDIR(named.stx_mode) ? EISDIR : ENODEV;
    return -1;
  }
  drive->fd = open(drivepath(), flags | O_CLOEXEC);
  if (drive->fd < 0)
    return -1;
  struct statx status;
  if (statx(drive->fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &status) != 0)
    return -1;
  *direct = false;
  if (S_ISREG(status.stx_mode)) {
    *size = static_cast<long long>(status.stx_size);
    return 0;
  }
  if (!S_ISBLK(status.stx_mode)) {
    errno = S_ISDIR(status.stx_mode) ? EISDIR : ENODEV;
    return -1;
  }
  unsigned long long bytes = 0;
  if (ioctl(drive->fd, BLKGETSIZE64, &bytes) != 0)
    return -1;
  *size = static_cast<long long>(bytes);
  int current = fcntl(drive->fd, F_GETFL);
  *direct = current >= 0 && fcntl(drive->fd, F_SETFL, current | O_DIRECT) == 0;
  return 0;
}

// Moves all `length` bytes or fails: EINTR is retried, a short count means
// the end of the medium (ENXIO).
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

std::int16_t transfer(bool write, std::int16_t drive, std::int16_t count, std::int32_t sector, unsigned char *buffer) {
  if (drive != 0 || count < 1 || sector < 0) {
    errno = drive != 0 ? ENODEV : EINVAL;
    return -1;
  }
  // On a drive slow enough to watch, the console puts what the job printed,
  // the line for this track above all, on the screen before the drive works.
  transferbegins();
  Descriptor disk;
  long long size = 0;
  bool direct = false;
  if (opendrive(write ? O_WRONLY : O_RDONLY, &disk, &size, &direct) != 0)
    return -1;
  const std::size_t length = static_cast<std::size_t>(count) * SECTOR;
  const off_t offset = static_cast<off_t>(sector) * SECTOR;
  // Nothing past the medium's last sector, and an image file never grows.
  if (offset + static_cast<long long>(length) > size) {
    errno = ENXIO;
    return -1;
  }
  unsigned char *data = buffer;
  void *aligned = nullptr;
  if (direct) {
    if (posix_memalign(&aligned, ALIGNMENT, length) != 0) {
      errno = ENOMEM;
      return -1;
    }
    data = static_cast<unsigned char *>(aligned);
    if (write)
      std::memcpy(data, buffer, length);
  }
  bool ok = moveall(disk.fd, write, data, length, offset);
  if (ok && write)
    ok = fdatasync(disk.fd) == 0;
  if (ok && !write && direct)
    std::memcpy(buffer, data, length);
  int saved = errno;
  std::free(aligned);
  if (ok && write)
    ok = disk.release() == 0;
  else
    errno = saved;
  return ok ? 0 : -1;
}

} // namespace

std::int16_t absread(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer) {
  return transfer(false, drive, count, sector, static_cast<unsigned char *>(buffer));
}

std::int16_t abswrite(std::int16_t drive, std::int16_t count, std::int32_t sector, const void *buffer) {
  // The buffer is only read from on this path.
  return transfer(true, drive, count, sector, static_cast<unsigned char *>(const_cast<void *>(buffer)));
}
