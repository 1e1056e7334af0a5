#include "platform/loops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/devices.h"

namespace {

// The path of the file behind the loop device that sysfs folder `loop`
// ("/sys/block/loop0/loop") describes, as the kernel names it now; empty
// when the device is bound to none.
std::string backingpath(const std::string &loop) {
  std::FILE *named = std::fopen((loop + "/backing_file").c_str(), "re");
  if (named == nullptr)
    return "";
  char path[4096];
  bool got = std::fgets(path, sizeof path, named) != nullptr;
  std::fclose(named);
  if (!got)
    return "";
  path[std::strcspn(path, "\n")] = '\0';
  return path;
}

} // namespace

int openbacking(int loopfd, int flags) {
  struct stat device;
  if (fstat(loopfd, &device) != 0)
    return -1;
  const dev_t whole = S_ISBLK(device.st_mode) ? wholedisk(device.st_rdev) : 0;
  if (major(whole) != LOOP_MAJOR) {
    errno = ENODEV;
    return -1;
  }
  char folder[96];
  std::snprintf(folder, sizeof folder, "/sys/dev/block/%u:%u/loop", major(whole), minor(whole));
  std::string path = backingpath(folder);
  if (path.empty()) {
    errno = ENXIO;
    return -1;
  }
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0)
    return -1;
  // The name may since have been given to another file: the driver knows
  // its own file by device and inode.
  struct loop_info64 status = {};
  struct stat opened;
  if (ioctl(loopfd, LOOP_GET_STATUS64, &status) == 0 &&
      (fstat(fd, &opened) != 0 || makedev(major(status.lo_device), minor(status.lo_device)) != opened.st_dev ||
       status.lo_inode != opened.st_ino)) {
    close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

namespace {

bool samefile(const struct stat &a, const struct stat &b) {
  if (S_ISBLK(a.st_mode))
    return S_ISBLK(b.st_mode) && samedrive(a.st_rdev, b.st_rdev);
  return S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::vector<std::string> loopsover(const struct stat &file) {
  std::vector<std::string> loops;
  DIR *devices = opendir("/sys/block");
  if (devices == nullptr)
    return loops;
  while (const dirent *entry = readdir(devices)) {
    if (std::strncmp(entry->d_name, "loop", 4) != 0)
      continue;
    std::string path = backingpath(std::string("/sys/block/") + entry->d_name + "/loop");
    struct stat backing;
    if (!path.empty() && stat(path.c_str(), &backing) == 0 && samefile(file, backing))
      loops.push_back(std::string("/dev/") + entry->d_name);
  }
  closedir(devices);
  return loops;
}
