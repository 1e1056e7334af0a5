// Drive A opened, and the claim on it: what the sector service (disk.cpp),
// the claim (claim.cpp) and formatting (format.cpp, through driveaccess.h)
// share. The real platform's own: no part of the seam.
#ifndef ZANTORIX_PLATFORM_DRIVE_H
#define ZANTORIX_PLATFORM_DRIVE_H

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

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
int opendrive(int flags, bool exclusive, Drive *drive);

// The claim of the diskette at hand, when there is one.
struct Claim {
  Drive disk;
  // Descriptors on drive A's other names, claimed with it: the file behind a
  // loop device, or the loop devices bound to an image file.
  std::vector<int> othernames;
  bool held = false;
  bool writing = false;
};
extern Claim claim;

#endif
