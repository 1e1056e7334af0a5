#include "platform/mounts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/devices.h"

namespace {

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

// How one namespace's list (a mountinfo file) has `device` mounted.
Mounted listed(const char *path, dev_t device) {
  std::FILE *mounts = std::fopen(path, "re");
  if (mounts == nullptr)
    return Mounted::NO;
  Mounted found = Mounted::NO;
  char line[8192];
  while (std::fgets(line, sizeof line, mounts) != nullptr) {
    unsigned id = 0, parent = 0, mountedmajor = 0, mountedminor = 0;
    if (std::sscanf(line, "%u %u %u:%u", &id, &parent, &mountedmajor, &mountedminor) != 4)
      continue;
    // Major 0 is no device: proc, tmpfs, FUSE and the like.
    if (mountedmajor == 0 || !samedrive(makedev(mountedmajor, mountedminor), device))
      continue;
    found = superwrites(line) ? Mounted::WRITABLE : Mounted::READONLY;
    if (found == Mounted::WRITABLE)
      break;
  }
  std::fclose(mounts);
  return found;
}

Mounted most(Mounted a, Mounted b) {
  return a == Mounted::WRITABLE || b == Mounted::WRITABLE ? Mounted::WRITABLE : a == Mounted::NO ? b : a;
}

} // namespace

Mounted mountedon(dev_t device) {
  Mounted found = listed("/proc/self/mountinfo", device);
  // Each namespace is read once, known by its inode in nsfs; a process whose
  // namespace cannot be asked (another user's) has its list read all the
  // same, since mountinfo is open to everyone.
  std::set<unsigned long long> seen;
  struct stat own;
  if (stat("/proc/self/ns/mnt", &own) == 0)
    seen.insert(own.st_ino);
  DIR *processes = opendir("/proc");
  if (processes == nullptr)
    return found;
  while (found != Mounted::WRITABLE) {
    const dirent *entry = readdir(processes);
    if (entry == nullptr)
      break;
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
      continue;
    std::string process = std::string("/proc/") + entry->d_name;
    struct stat space;
    if (stat((process + "/ns/mnt").c_str(), &space) == 0 && !seen.insert(space.st_ino).second)
      continue;
    found = most(found, listed((process + "/mountinfo").c_str(), device));
  }
  closedir(processes);
  return found;
}
