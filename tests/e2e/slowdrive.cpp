// Preloaded into the program (LD_PRELOAD) to make drive A slow, or to hold one
// of its transfers, so that a test can act while a track is on its way: type
// a key, send a signal, hang the terminal up. Only the file that
// ZANTORIX_DRIVE_A names is affected; the clone file and the terminal are not.
//
//   E2E_DRIVE_DELAY_MS=N    every pread, pwrite and fdatasync on drive A takes
//                           N ms longer
//   E2E_DRIVE_HOLD=wN | rN  the Nth pwrite (w) or pread (r) on drive A, counted
//                           from 1 over the whole run, waits before it starts
//   E2E_DRIVE_GATE=PATH     ... while PATH exists: the shim creates it when the
//                           transfer is held, the test removes it to go on
//
// A held transfer goes on by itself after 30 s, so a test that fails to
// release it cannot leave the program hanging.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using preadfn = ssize_t (*)(int, void *, size_t, off_t);
using pwritefn = ssize_t (*)(int, const void *, size_t, off_t);
using syncfn = int (*)(int);

int reads = 0;
int writes = 0;

// The descriptor is open on drive A as it is named now: a link that a test
// repoints between diskettes names the new image.
bool isdrive(int fd) {
  const char *path = std::getenv("ZANTORIX_DRIVE_A");
  struct stat drive, open;
  return path != nullptr && path[0] != '\0' && stat(path, &drive) == 0 && fstat(fd, &open) == 0 &&
         drive.st_dev == open.st_dev && drive.st_ino == open.st_ino;
}

void pause(long milliseconds) {
  struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void delay() {
  const char *ms = std::getenv("E2E_DRIVE_DELAY_MS");
  if (ms != nullptr && ms[0] != '\0')
    pause(std::atol(ms));
}

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void hold(char kind, int number) {
  const char *hold = std::getenv("E2E_DRIVE_HOLD");
  const char *gate = std::getenv("E2E_DRIVE_GATE");
  if (hold == nullptr || gate == nullptr || hold[0] != kind || std::atoi(hold + 1) != number)
    return;
  int created = open(gate, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (created >= 0)
    close(created);
  double deadline = now() + 30;
  while (access(gate, F_OK) == 0 && now() < deadline)
    pause(1);
}

// Keeps errno as the transfer left it, whatever the checks did to it.
void before(int fd, char kind, int *counter) {
  int saved = errno;
  if (isdrive(fd)) {
    hold(kind, ++*counter);
    delay();
  }
  errno = saved;
}

template <typename T> T next(const char *name) { return reinterpret_cast<T>(dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" {

ssize_t pread(int fd, void *buffer, size_t length, off_t offset) {
  static preadfn real = next<preadfn>("pread");
  before(fd, 'r', &reads);
  return real(fd, buffer, length, offset);
}

ssize_t pread64(int fd, void *buffer, size_t length, off64_t offset) { return pread(fd, buffer, length, offset); }

ssize_t pwrite(int fd, const void *buffer, size_t length, off_t offset) {
  static pwritefn real = next<pwritefn>("pwrite");
  before(fd, 'w', &writes);
  return real(fd, buffer, length, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t length, off64_t offset) {
  return pwrite(fd, buffer, length, offset);
}

int fdatasync(int fd) {
  static syncfn real = next<syncfn>("fdatasync");
  int saved = errno;
  if (isdrive(fd))
    delay();
  errno = saved;
  return real(fd);
}
}
