#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int fileexists(const char *name) {
  struct stat status;
  return lstat(name, &status) == 0;
}

int isfifo(const char *name) {
  struct stat status;
  return stat(name, &status) == 0 && S_ISFIFO(status.st_mode);
}

int tempname(char *name, std::size_t size) {
  static unsigned serial = 0;
  for (int tries = 0; tries < 10000; ++tries) {
    int length = std::snprintf(name, size, "zantorix-%ld-%u.tmp", static_cast<long>(getpid()), ++serial);
    if (length < 0 || static_cast<std::size_t>(length) >= size)
      return -1;
    if (!fileexists(name))
      return 0;
  }
  return -1;
}

int syncfile(std::FILE *file) {
  if (std::fflush(file) != 0)
    return -1;
  return fsync(fileno(file)) == 0 ? 0 : -1;
}

int entriesbeginning(const char *folder, const char *prefix, char *name, std::size_t size) {
  DIR *listing = opendir(folder[0] != '\0' ? folder : ".");
  if (listing == nullptr)
    return 0;
  std::size_t length = std::strlen(prefix);
  std::string only;
  int found = 0;
  while (found < 2) {
    const dirent *entry = readdir(listing);
    if (entry == nullptr)
      break;
    const char *entryname = entry->d_name;
    if (std::strcmp(entryname, ".") == 0 || std::strcmp(entryname, "..") == 0)
      continue;
    if ((entryname[0] == '.' && prefix[0] != '.') || std::strncmp(entryname, prefix, length) != 0)
      continue;
    only = entryname;
    ++found;
  }
  closedir(listing);
  if (found != 1)
    return found;
  // stat, not the entry's type: a link to a folder completes as a folder.
  struct stat status;
  if (stat((std::string(folder) + only).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    only += '/';
  if (only.size() >= size)
    return 0;
  only.copy(name, only.size());
  name[only.size()] = '\0';
  return 1;
}

int syncfolder(const char *name) {
  const char *slash = std::strrchr(name, '/');
  std::string folder = slash == nullptr ? "." : slash == name ? "/" : std::string(name, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be read cannot be synced by anyone: the file's own
  // fsync is all there is.
  if (fd < 0)
    return 0;
  int result = fsync(fd);
  int failure = errno;
  close(fd);
  // Some file systems (FUSE ones among them) refuse fsync on a folder with
  // EINVAL or EROFS, yet keep what the file's own fsync wrote.
  if (result != 0 && (failure == EINVAL || failure == EROFS))
    return 0;
  errno = failure;
  return result == 0 ? 0 : -1;
}
