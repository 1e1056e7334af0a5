#include "failing.h"

#include <cerrno>

extern "C" {
int __real_fdatasync(int fd);
int __real_close(int fd);
int __real_fsync(int fd);
}

namespace {

bool armed[3];
int counts[3];

int after(Call call, int result) {
  auto at = static_cast<int>(call);
  ++counts[at];
  if (result != 0 || !armed[at])
    return result;
  armed[at] = false;
  errno = EIO;
  return -1;
}

} // namespace

void failnext(Call call) { armed[static_cast<int>(call)] = true; }
int made(Call call) { return counts[static_cast<int>(call)]; }

extern "C" {
int __wrap_fdatasync(int fd) { return after(Call::FDATASYNC, __real_fdatasync(fd)); }
int __wrap_close(int fd) { return after(Call::CLOSE, __real_close(fd)); }
int __wrap_fsync(int fd) { return after(Call::FSYNC, __real_fsync(fd)); }
}
