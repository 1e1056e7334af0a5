// Preloaded into the program in the test machine (LD_PRELOAD) to hold one
// read of a whole cylinder from the floppy driver, so that the host can
// change that cylinder in the image file behind drive A before the read
// reaches the diskette.
//
//   VM_HOLD_READ=N      the Nth pread of 18,432 bytes from a block device of
//                       floppy.ko (major 2), counted over the run, waits
//   VM_HOLD_GATE=PATH   ... while PATH exists: the shim creates it when the
//                       read is held, the guest's script removes it
//
// A held read goes on by itself after 60 s, so a scenario that fails to
// release it cannot leave the program hanging.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr size_t CYLINDER = 18432;
constexpr unsigned FLOPPY_MAJOR = 2;

int cylinders = 0;

bool floppy(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISBLK(status.st_mode) && major(status.st_rdev) == FLOPPY_MAJOR;
}

void hold() {
  const char *gate = std::getenv("VM_HOLD_GATE");
  if (gate == nullptr)
    return;
  int made = open(gate, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0)
    close(made);
  struct timespec tick = {0, 10 * 1000 * 1000};
  for (int ticks = 0; access(gate, F_OK) == 0 && ticks < 6000; ++ticks)
    nanosleep(&tick, nullptr);
}

void before(int fd, size_t length) {
  int saved = errno;
  const char *nth = std::getenv("VM_HOLD_READ");
  if (nth != nullptr && length == CYLINDER && floppy(fd) && ++cylinders == std::atoi(nth))
    hold();
  errno = saved;
}

} // namespace

extern "C" {

ssize_t pread(int fd, void *buffer, size_t length, off_t offset) {
  static auto real = reinterpret_cast<ssize_t (*)(int, void *, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
  before(fd, length);
  return real(fd, buffer, length, offset);
}

ssize_t pread64(int fd, void *buffer, size_t length, off64_t offset) { return pread(fd, buffer, length, offset); }
}
