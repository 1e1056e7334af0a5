#include "platform/files.h"

#include <cstdio>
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
