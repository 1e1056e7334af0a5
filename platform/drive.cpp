// Drive A is a block device or a raw image file, named by ZANTORIX_DRIVE_A:
// how it is opened, and the one claim on it.
#include "platform/drive.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/drivepath.h"

Claim claim;

namespace {

// Drive A is a regular file or a block device. Anything else is refused:
// EISDIR for a directory, ENODEV for the rest.
bool drivetype(unsigned mode) {
  if (S_ISREG(mode) || S_ISBLK(mode))
    return true;
  errno = S_ISDIR(mode) ? EISDIR : ENODEV;
  return false;
}

} // namespace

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

const char *drivepath() {
  const char *path = std::getenv("ZANTORIX_DRIVE_A");
  return path != nullptr && path[0] != '\0' ? path : "/dev/fd0";
}
