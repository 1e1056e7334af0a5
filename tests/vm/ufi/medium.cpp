/*
 * Keeps a diskette's sectors in a stretch of a file and its tracks' formatted flags in memory
 * alone. The length is checked once, on opening; after that, reads and writes go straight to the
 * file without consulting the flags, the tab or the weak sectors, which are left to the caller.
 */
#include "medium.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ufi {

// Takes over `fd`, which the destructor closes; every track starts out formatted, whatever the
// file holds.
Medium::Medium(int fd, long long offset, int sectors)
    : fd_(fd), offset_(offset), sectors_(sectors), formatted_(CYLINDERS * HEADS, true) {}

Medium::~Medium() { close(fd_); }

std::unique_ptr<Medium> Medium::open(const std::string &path, long long offset, int sectors, std::string *error) {
  if (sectors != HD_SECTORS && sectors != DD_SECTORS) {
    *error = "a medium has " + std::to_string(HD_SECTORS) + " or " + std::to_string(DD_SECTORS) + " sectors";
    return nullptr;
  }
  // Buffered: the machine syncs its disks before it powers off, and a sync
  // of every sector would make the model as slow as the carrier's disk.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  off_t end = lseek(fd, 0, SEEK_END);
  // A failed lseek gives -1 and is refused here too. At offset 1024, 2880 sectors need 1,475,584
  // bytes; a longer file is accepted.
  if (offset < 0 || end < offset + static_cast<long long>(sectors) * SECTOR_BYTES) {
    close(fd);
    *error = path + ": too short for the medium";
    return nullptr;
  }
  return std::unique_ptr<Medium>(new Medium(fd, offset, sectors));
}

bool Medium::formatted(int cylinder, int head) const {
  // Cylinder 79, head 1 is flag 159, the last; the range is not checked.
  return formatted_[static_cast<std::size_t>(cylinder * HEADS + head)];
}

void Medium::setformatted(int cylinder, int head, bool formatted) {
  formatted_[static_cast<std::size_t>(cylinder * HEADS + head)] = formatted;
}

bool Medium::wholeformatted() const {
  for (bool track : formatted_)
    if (!track)
      return false;
  return true;
}

void Medium::setunformatted() { formatted_.assign(formatted_.size(), false); }

bool Medium::read(int lba, std::uint8_t *sector) const {
  // A short transfer counts as failure, though part of `sector` may then be filled.
  return pread(fd_, sector, SECTOR_BYTES, offset_ + static_cast<long long>(lba) * SECTOR_BYTES) == SECTOR_BYTES;
}

bool Medium::write(int lba, const std::uint8_t *sector) {
  return pwrite(fd_, sector, SECTOR_BYTES, offset_ + static_cast<long long>(lba) * SECTOR_BYTES) == SECTOR_BYTES;
}

} // namespace ufi
