#include "platform/mounts.h"

#include <cstdio>
#include <cstring>
#include <sys/sysmacros.h>

namespace {

// The whole disk of a partition, read from sysfs; the device itself when it
// is no partition.
dev_t wholedisk(dev_t device) {
  char path[96];
  std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/partition", major(device), minor(device));
  std::FILE *partition = std::fopen(path, "re");
  if (partition == nullptr)
    return device;
  std::fclose(partition);
  std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/../dev", major(device), minor(device));
  std::FILE *whole = std::fopen(path, "re");
  if (whole == nullptr)
    return device;
  unsigned wholemajor = 0, wholeminor = 0;
  int got = std::fscanf(whole, "%u:%u", &wholemajor, &wholeminor);
  std::fclose(whole);
  return got == 2 ? makedev(wholemajor, wholeminor) : device;
}

// The superblock's options, behind the " - TYPE SOURCE " of a mountinfo
// line, say whether the file system writes: a read-only bind of a writable
// file system still writes to the device.
bool superwrites(const char *line) {
  const char *separator = std::strstr(line, " - ");
  if (separator == nullptr)
    return true;
  char type[64], source[4096], options[8];
  if (std::sscanf(separator, " - %63s %4095s %7[^, \n]", type, source, options) != 3)
    return true;
  return std::strcmp(options, "ro") != 0;
}

} // namespace

Mounted mountedon(dev_t device) {
  std::FILE *mounts = std::fopen("/proc/self/mountinfo", "re");
  if (mounts == nullptr)
    return Mounted::NO;
  Mounted found = Mounted::NO;
  char line[8192];
  while (std::fgets(line, sizeof line, mounts) != nullptr) {
    unsigned id = 0, parent = 0, mountedmajor = 0, mountedminor = 0;
    if (std::sscanf(line, "%u %u %u:%u", &id, &parent, &mountedmajor, &mountedminor) != 4)
      continue;
    // Major 0 is no device: proc, tmpfs and the like.
    if (mountedmajor == 0)
      continue;
    dev_t mounted = makedev(mountedmajor, mountedminor);
    if (mounted != device && wholedisk(mounted) != device)
      continue;
    found = superwrites(line) ? Mounted::WRITABLE : Mounted::READONLY;
    if (found == Mounted::WRITABLE)
      break;
  }
  std::fclose(mounts);
  return found;
}
