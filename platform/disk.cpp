// Drive A is a block device or a raw image file, named by ZANTORIX_DRIVE_A.
//
// The drive is opened afresh for every transfer outside a claim, and a claim
// lasts one diskette, never across a prompt: a diskette swapped at a prompt
// must be seen, and the floppy driver serves buffered reads of a descriptor
// that stayed open from the old diskette's data. Block devices are read and
// written with O_DIRECT, so nothing comes from the page cache, and every
// write is flushed before it counts as done. How the drive is opened and
// claimed: drive.h, claim.cpp.
#include "platform/disk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/drive.h"
#include "platform/driveaccess.h"
#include "platform/pacing.h"

namespace {

constexpr long SECTOR = 512;
constexpr std::size_t ALIGNMENT = 4096;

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

} // namespace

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
