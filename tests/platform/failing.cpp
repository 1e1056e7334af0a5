/*
 * Each wrapper makes the real call first, then passes its outcome to one shared step that counts
 * it and, if armed, turns one success into a failure.
 */
#include "failing.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

extern "C" {
int __real_fdatasync(int fd);
int __real_close(int fd);
int __real_fsync(int fd);
int __real_syncfs(int fd);
ssize_t __real_pread(int fd, void *buffer, size_t length, off_t offset);
}

namespace {

bool armed[5];
int errors[5];
int counts[5];
char synced[4096];

int after(Call call, int result) {
  auto at = static_cast<int>(call);
  ++counts[at];
  // A call that fails by itself keeps its own errno, and the arming stays for the next success.
  if (result != 0 || !armed[at])
    return result;
  armed[at] = false;
  errno = errors[at];
  return -1;
}

void remember(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, synced, sizeof synced - 1);
  synced[length < 0 ? 0 : length] = '\0';
}

} // namespace

void failnext(Call call, int error) {
  armed[static_cast<int>(call)] = true;
  errors[static_cast<int>(call)] = error;
}
int made(Call call) { return counts[static_cast<int>(call)]; }
const char *lastsynced() { return synced; }

extern "C" {
int __wrap_fdatasync(int fd) { return after(Call::FDATASYNC, __real_fdatasync(fd)); }
int __wrap_close(int fd) { return after(Call::CLOSE, __real_close(fd)); }
int __wrap_fsync(int fd) {
  // Looked up before the sync, so that a failing readlink cannot overwrite the errno the sync
  // leaves.
  remember(fd);
  return after(Call::FSYNC, __real_fsync(fd));
}
int __wrap_syncfs(int fd) {
  remember(fd);
  return after(Call::SYNCFS, __real_syncfs(fd));
}
ssize_t __wrap_pread(int fd, void *buffer, size_t length, off_t offset) {
  ssize_t moved = __real_pread(fd, buffer, length, offset);
  // Only success or failure goes through the int; the byte count is kept apart.
  return after(Call::PREAD, moved < 0 ? -1 : 0) == 0 ? moved : -1;
}
}
