/*
 * Queries names without opening them, following links only for the FIFO test.
 */
#include "platform/filetypes.h"

#include <sys/stat.h>

int fileexists(const char *name) {
  struct stat status;
  return lstat(name, &status) == 0;
}

int isfifo(const char *name) {
  struct stat status;
  return stat(name, &status) == 0 && S_ISFIFO(status.st_mode);
}
