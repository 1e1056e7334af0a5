#include "platform/holders.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/devices.h"

namespace {

// /dev/fuse, the misc device through which a FUSE server serves its mount.
constexpr unsigned FUSE_MAJOR = 10;
constexpr unsigned FUSE_MINOR = 229;

struct Wanted {
  bool block;
  dev_t device; // the block device, or the file's file system
  ino_t inode;  // the file's
};

bool wanted(const Wanted &want, const struct statx &file) {
  if (want.block)
    return S_ISBLK(file.stx_mode) && samedrive(makedev(file.stx_rdev_major, file.stx_rdev_minor), want.device);
  return S_ISREG(file.stx_mode) && makedev(file.stx_dev_major, file.stx_dev_minor) == want.device &&
         file.stx_ino == want.inode;
}

// Whether descriptor `fd` of the process is open for writing, from its
// fdinfo ("flags:" in octal); a descriptor that cannot be asked counts as
// writing, since it may.
bool openforwriting(const std::string &process, const char *fd) {
  std::FILE *info = std::fopen((process + "/fdinfo/" + fd).c_str(), "re");
  if (info == nullptr)
    return true;
  char line[128];
  unsigned long flags = O_RDWR;
  while (std::fgets(line, sizeof line, info) != nullptr)
    if (std::sscanf(line, "flags: %lo", &flags) == 1)
      break;
  std::fclose(info);
  return (flags & O_ACCMODE) != O_RDONLY;
}

// One process's descriptors: whether it holds the file, for writing, and
// whether it holds /dev/fuse.
void process(const std::string &path, const Wanted &want, Holders *holders) {
  std::string fds = path + "/fd";
  DIR *listing = opendir(fds.c_str());
  if (listing == nullptr)
    return;
  bool holds = false, writes = false, fuse = false;
  while (const dirent *entry = readdir(listing)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
      continue;
    // The link leads to the open file itself; AT_STATX_DONT_SYNC asks a
    // network file system for nothing, so a server that has gone away
    // cannot hang the claim (as it can fuser).
    struct statx file;
    if (statx(dirfd(listing), entry->d_name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &file) != 0)
      continue;
    if (S_ISCHR(file.stx_mode) && file.stx_rdev_major == FUSE_MAJOR && file.stx_rdev_minor == FUSE_MINOR)
      fuse = true;
    else if (wanted(want, file)) {
      holds = true;
      writes = writes || openforwriting(path, entry->d_name);
    }
  }
  closedir(listing);
  if (!holds)
    return;
  holders->any = true;
  holders->writing = holders->writing || writes;
  holders->fuse = holders->fuse || fuse;
  holders->fusewriting = holders->fusewriting || (fuse && writes);
}

Holders scan(const Wanted &want) {
  Holders holders;
  DIR *processes = opendir("/proc");
  if (processes == nullptr)
    return holders;
  const long self = static_cast<long>(getpid());
  while (const dirent *entry = readdir(processes)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])) || std::atol(entry->d_name) == self)
      continue;
    process(std::string("/proc/") + entry->d_name, want, &holders);
  }
  closedir(processes);
  return holders;
}

} // namespace

Holders blockholders(dev_t device) { return scan({true, device, 0}); }

Holders fileholders(dev_t filesystem, ino_t inode) { return scan({false, filesystem, inode}); }
