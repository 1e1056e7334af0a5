// Preloaded into the program (LD_PRELOAD) to make chosen calls fail, as a
// disk or a drive that goes bad would, each after it has done its work:
//
//   E2E_FAIL_READ_FILE=PATH      reads of the file PATH (opened with fopen
//   E2E_FAIL_READ_AT=BYTES       for reading) fail with EIO from byte BYTES
//                                on; a read that reaches past it is short
//   E2E_FAIL_DRIVE_SYNC=N        the Nth fdatasync of drive A in the run fails
//                                with EIO, once the data is on the medium
//   E2E_FAIL_DRIVE_CLOSE=N       the Nth close of drive A opened for writing
//                                fails with EIO, once it is closed
//   E2E_FAIL_FSYNC_FILE=PATH     every fsync of the file PATH fails with EIO,
//                                once the data is on the disk
//
// Drive A is the file that ZANTORIX_DRIVE_A names, as it is named now.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <typename T> T next(const char *name) { return reinterpret_cast<T>(dlsym(RTLD_NEXT, name)); }

bool named(int fd, const char *variable) {
  const char *path = std::getenv(variable);
  struct stat file, open;
  return path != nullptr && path[0] != '\0' && stat(path, &file) == 0 && fstat(fd, &open) == 0 &&
         file.st_dev == open.st_dev && file.st_ino == open.st_ino;
}

// True for the call that the counter in `variable` names, counting this one.
bool nth(const char *variable, int *counter) {
  const char *n = std::getenv(variable);
  return n != nullptr && ++*counter == std::atoi(n);
}

// A stream over a descriptor that reads as a disk failing at `end` does.
struct Failing {
  int fd;
  off_t end;
  off_t at;
};

ssize_t failingread(void *cookie, char *buffer, size_t size) {
  auto *f = static_cast<Failing *>(cookie);
  if (f->at >= f->end) {
    errno = EIO;
    return -1;
  }
  size_t want = static_cast<size_t>(f->end - f->at) < size ? static_cast<size_t>(f->end - f->at) : size;
  ssize_t got = pread(f->fd, buffer, want, f->at);
  if (got > 0)
    f->at += got;
  return got;
}

int failingseek(void *cookie, off64_t *offset, int whence) {
  auto *f = static_cast<Failing *>(cookie);
  if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  f->at = static_cast<off_t>(*offset);
  return 0;
}

int failingclose(void *cookie) {
  auto *f = static_cast<Failing *>(cookie);
  int result = close(f->fd);
  delete f;
  return result;
}

int syncs = 0;
int closes = 0;

} // namespace

extern "C" {

FILE *fopen(const char *path, const char *mode) {
  static auto real = next<FILE *(*)(const char *, const char *)>("fopen");
  const char *end = std::getenv("E2E_FAIL_READ_AT");
  FILE *file = real(path, mode);
  if (file == nullptr || end == nullptr || std::strcmp(mode, "rb") != 0 || !named(fileno(file), "E2E_FAIL_READ_FILE"))
    return file;
  int fd = dup(fileno(file));
  std::fclose(file);
  auto *cookie = new Failing{fd, static_cast<off_t>(std::atoll(end)), 0};
  return fopencookie(cookie, "rb", {failingread, nullptr, failingseek, failingclose});
}

FILE *fopen64(const char *path, const char *mode) { return fopen(path, mode); }

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  int result = real(fd);
  if (result == 0 && named(fd, "ZANTORIX_DRIVE_A") && nth("E2E_FAIL_DRIVE_SYNC", &syncs)) {
    errno = EIO;
    return -1;
  }
  return result;
}

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  bool failing = false;
  if (std::getenv("E2E_FAIL_DRIVE_CLOSE") != nullptr) {
    int saved = errno;
    int flags = fcntl(fd, F_GETFL);
    failing = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && named(fd, "ZANTORIX_DRIVE_A") &&
              nth("E2E_FAIL_DRIVE_CLOSE", &closes);
    errno = saved;
  }
  int result = real(fd);
  if (result == 0 && failing) {
    errno = EIO;
    return -1;
  }
  return result;
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  int result = real(fd);
  if (result == 0 && named(fd, "E2E_FAIL_FSYNC_FILE")) {
    errno = EIO;
    return -1;
  }
  return result;
}
}
