/*
 * Decides whether two device numbers reach one drive, by equality, then by floppy drive bits, then
 * by the parent disk that sysfs gives.
 */
#include "platform/devices.h"

#include <cstdio>
#include <linux/major.h>
#include <sys/sysmacros.h>

dev_t wholedisk(dev_t device) {
  char path[96];
  std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/partition", major(device), minor(device));
  std::FILE *partition = std::fopen(path, "re");
  if (partition == nullptr)
    return device;
  std::fclose(partition);
  // The sysfs entry is a link into the disk's own directory, so ".." is resolved after the link:
  // for 8:1 it reads the disk's "8:0".
  std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/../dev", major(device), minor(device));
  std::FILE *whole = std::fopen(path, "re");
  if (whole == nullptr)
    return device;
  unsigned wholemajor = 0, wholeminor = 0;
  int got = std::fscanf(whole, "%u:%u", &wholemajor, &wholeminor);
  std::fclose(whole);
  return got == 2 ? makedev(wholemajor, wholeminor) : device;
}

namespace {

// The floppy driver's minor numbers carry the drive in bits 0-1 and 7 and
// the format in bits 2-6 (0 for autodetection, 28 for /dev/fd0u1440).
unsigned floppydrive(dev_t device) { return (minor(device) & 3) | ((minor(device) & 0x80) >> 5); }

} // namespace

bool samedrive(dev_t a, dev_t b) {
  if (a == b)
    return true;
  if (major(a) == FLOPPY_MAJOR && major(b) == FLOPPY_MAJOR)
    return floppydrive(a) == floppydrive(b);
  // Two partitions of one disk do not match: 8:1 and 8:2 both give 8:0, which equals neither.
  return wholedisk(a) == b || wholedisk(b) == a;
}
