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

// An open file description lock over the whole file, as the claim takes on
// an image file for drive A: it belongs to the stream's descriptor, so two
// streams of one process conflict as two programs do.
int lockclone(std::FILE *file, int forwriting) {
  struct flock whole = {};
  whole.l_type = forwriting != 0 ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0; // to the end, however long it grows
  if (fcntl(fileno(file), F_OFD_SETLK, &whole) == 0)
    return 0;
  return errno == EAGAIN || errno == EACCES ? -1 : 0;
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

namespace {

// The file system that holds the file `name`, synced whole: what a folder
// that cannot be opened leaves to do. syncfs wants a descriptor on the file
// system that is no O_PATH one, and the file is the job's own: it opens for
// reading or, where its mode forbids that, for writing (never truncated).
int syncfilesystem(const char *name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    fd = open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  // Nothing of the file can be reached: nothing can be synced.
  if (fd < 0)
    return 0;
  int result = syncfs(fd);
  int failure = errno;
  close(fd);
  errno = failure;
  return result == 0 ? 0 : -1;
}

} // namespace

int syncfolder(const char *name) {
  const char *slash = std::strrchr(name, '/');
  std::string folder = slash == nullptr ? "." : slash == name ? "/" : std::string(name, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that the user may write but not read (mode 333) cannot be
  // opened to be synced: its entry for the file is made durable with the
  // rest of its file system.
  if (fd < 0)
    return errno == EACCES || errno == EPERM ? syncfilesystem(name) : 0;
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
