// What a name stands for in the file system. Real files serve the program
// and its tests alike, so this is built into the program's own library.
#include <sys/stat.h>

#include "platform/files.h"

int fileexists(const char *name) {
  struct stat status;
  return lstat(name, &status) == 0;
}

int isfifo(const char *name) {
  struct stat status;
  return stat(name, &status) == 0 && S_ISFIFO(status.st_mode);
}
