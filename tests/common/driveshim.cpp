// Preloaded into the program (LD_PRELOAD) to act as drive A and the disk
// under it do at their worst: slow, held in the middle of a transfer, or
// failing a call after it has done its work. So a test can act while a track
// is on its way (type a key, send a signal, hang the terminal up), and see
// each failure that "made OK" must not hide. Drive A is the file that
// ZANTORIX_DRIVE_A names, as it is named now: a link that a test repoints
// between diskettes names the new image. Each variable is read at every call.
//
// Held and slowed:
//   E2E_DRIVE_DELAY_MS=N    every pread, pwrite and fdatasync on drive A takes
//                           N ms longer
//   E2E_DRIVE_HOLD=wN | rN  the Nth pwrite (w) or pread (r) on drive A, counted
//                           from 1 over the whole run, waits before it starts;
//                           w* or r*: every one does, in turn
//   E2E_DRIVE_GATE=PATH     ... while PATH exists: the shim creates it when the
//                           transfer is held, the test removes it to go on
//
// Failing, each call after it has done its work:
//   E2E_DRIVE_BADREAD=S[:K],...  a pread on drive A that covers logical sector
//                           S (512 bytes, from 0) fails with EIO, for the
//                           first K preads that cover it, counted for each
//                           sector over the run (K absent or *: every one), as
//                           a bad sector does, or a weak one that a later try
//                           reads; up to 64 sectors
//   E2E_FAIL_READ_FILE=PATH reads of the file PATH (opened with fopen for
//   E2E_FAIL_READ_AT=BYTES  reading) fail with EIO from byte BYTES on; a read
//                           that reaches past it is short
//   E2E_FAIL_DRIVE_SYNC=N   the Nth fdatasync of drive A in the run that works
//                           fails with EIO, once the data is on the medium
//   E2E_FAIL_DRIVE_CLOSE=N  the Nth close of drive A opened for writing fails
//                           with EIO, once it is closed
//   E2E_FAIL_FSYNC_FILE=PATH every fsync of the file or folder PATH fails
//                           with EIO, once the data is on the disk
//   E2E_FAIL_SYNCFS_FILE=PATH every syncfs through a descriptor on the file
//                           PATH fails with EIO, once the file system is
//                           synced
//   E2E_FAIL_CLOSE_FILE=PATH every fclose of a stream on the file PATH fails
//                           with EIO, once it is closed, as NFS or FUSE report
//                           a late write error
//   E2E_DRIVE_FAIL_FDFLUSH=N the Nth ioctl(FDFLUSH) on drive A, counted from 1
//                           over the run (* every one), fails with EIO without
//                           doing its work: the floppy driver's track buffer
//                           keeps what was written
//
// Recorded:
//   E2E_DRIVE_LOG=PATH      every open, pread, pwrite, fdatasync and close of
//                           drive A that fails adds a line to PATH: the call,
//                           its length and offset, and the errno that the
//                           kernel gave ("pread 18432 at 737280: EIO"); a
//                           failure that the shim makes is not the kernel's
//                           and is not logged
//   E2E_DRIVE_TIMES=PATH    each pread and pwrite on drive A adds a line to
//                           PATH: "r" or "w", then three CLOCK_MONOTONIC times
//                           in ns: its call, the moment its data begins to
//                           move (after any hold and delay), and its end
//   E2E_DRIVE_WEAK=T:K      track T of drive A (from 1, 18,432 bytes each) is
//                           weak: each of the first K pwrites that reach its
//                           6th sector is taken, and that sector then holds
//                           other bytes (each byte inverted); K is * for
//                           every pwrite
//
// A held transfer goes on by itself after 30 s, so a test that fails to
// release it cannot leave the program hanging.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using preadfn = ssize_t (*)(int, void *, size_t, off_t);
using pwritefn = ssize_t (*)(int, const void *, size_t, off_t);
using syncfn = int (*)(int);

int reads = 0;
int writes = 0;
int syncs = 0;
int closes = 0;

// The descriptor is open on the file that `variable` names, as it is named
// now. Leaves errno as it was, so that a call's own errno survives the test.
bool named(int fd, const char *variable) {
  int saved = errno;
  const char *path = std::getenv(variable);
  struct stat file, open;
  bool same = path != nullptr && path[0] != '\0' && stat(path, &file) == 0 && fstat(fd, &open) == 0 &&
              file.st_dev == open.st_dev && file.st_ino == open.st_ino;
  errno = saved;
  return same;
}

bool isdrive(int fd) { return named(fd, "ZANTORIX_DRIVE_A"); }

// True for the call that the counter in `variable` names, counting this one.
bool nth(const char *variable, int *counter) {
  const char *n = std::getenv(variable);
  return n != nullptr && ++*counter == std::atoi(n);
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

long long nanoseconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

double now() { return static_cast<double>(nanoseconds()) / 1e9; }

void hold(char kind, int number) {
  const char *hold = std::getenv("E2E_DRIVE_HOLD");
  const char *gate = std::getenv("E2E_DRIVE_GATE");
  if (hold == nullptr || gate == nullptr || hold[0] != kind || (hold[1] != '*' && std::atoi(hold + 1) != number))
    return;
  int created = open(gate, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (created >= 0)
    close(created);
  double deadline = now() + 30;
  while (access(gate, F_OK) == 0 && now() < deadline)
    pause(1);
}

struct Transfer {
  bool drive;
  char kind;
  long long called, begun;
};

// Keeps errno as the transfer left it, whatever the checks did to it.
Transfer before(int fd, char kind, int *counter) {
  int saved = errno;
  Transfer transfer = {isdrive(fd), kind, nanoseconds(), 0};
  if (transfer.drive) {
    hold(kind, ++*counter);
    delay();
  }
  transfer.begun = nanoseconds();
  errno = saved;
  return transfer;
}

void after(const Transfer &transfer) {
  const char *times = std::getenv("E2E_DRIVE_TIMES");
  if (!transfer.drive || times == nullptr || times[0] == '\0')
    return;
  int saved = errno;
  long long ended = nanoseconds();
  char line[96];
  int length =
      std::snprintf(line, sizeof line, "%c %lld %lld %lld\n", transfer.kind, transfer.called, transfer.begun, ended);
  int fd = open(times, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!write(fd, line, static_cast<size_t>(length));
    close(fd);
  }
  errno = saved;
}

template <typename T> T next(const char *name) { return reinterpret_cast<T>(dlsym(RTLD_NEXT, name)); }

// Appends one line for a failed call, and leaves errno as the call left it.
void logfailure(const char *call, long length, long long offset) {
  int failure = errno;
  const char *path = std::getenv("E2E_DRIVE_LOG");
  if (path != nullptr && path[0] != '\0') {
    if (std::FILE *log = std::fopen(path, "ae")) {
      const char *name = strerrorname_np(failure);
      if (length < 0)
        std::fprintf(log, "%s: %s\n", call, name != nullptr ? name : "?");
      else
        std::fprintf(log, "%s %ld at %lld: %s\n", call, length, offset, name != nullptr ? name : "?");
      std::fclose(log);
    }
  }
  errno = failure;
}

// Logs a failed call on a descriptor when it is open on drive A.
void logdrivefailure(int fd, const char *call, long length, long long offset) {
  if (isdrive(fd))
    logfailure(call, length, offset);
}

// --- A weak track (E2E_DRIVE_WEAK) -------------------------------------------

int weakwrites = 0;

// After a pwrite on drive A that reached the weak sector, while it is still
// weak, puts that sector's bytes inverted there, through the same
// descriptor, so that the flush that follows takes them to the medium. The
// sector's bytes come from a buffer aligned for O_DIRECT.
void spoilweak(int fd, const void *buffer, size_t length, off_t offset, pwritefn real) {
  const char *weak = std::getenv("E2E_DRIVE_WEAK");
  const char *colon = weak != nullptr ? std::strchr(weak, ':') : nullptr;
  if (colon == nullptr)
    return;
  const off_t sector = static_cast<off_t>(std::atol(weak) - 1) * 18432 + 5 * 512;
  if (sector < offset || sector + 512 > offset + static_cast<off_t>(length))
    return;
  if (colon[1] != '*' && weakwrites >= std::atoi(colon + 1))
    return;
  ++weakwrites;
  alignas(4096) static unsigned char spoiled[512];
  const unsigned char *written = static_cast<const unsigned char *>(buffer) + (sector - offset);
  for (int i = 0; i < 512; ++i)
    spoiled[i] = static_cast<unsigned char>(~written[i]);
  int saved = errno;
  (void)!real(fd, spoiled, sizeof spoiled, sector);
  errno = saved;
}

// --- Bad sectors (E2E_DRIVE_BADREAD) -----------------------------------------

struct Bad {
  long long sector;
  int reads; // preads that covered it so far
};
Bad bads[64];
int badcount = 0;

// The reads of `sector` so far, counting this one.
int readsof(long long sector) {
  for (int i = 0; i < badcount; ++i)
    if (bads[i].sector == sector)
      return ++bads[i].reads;
  if (badcount == 64)
    return 1;
  bads[badcount] = {sector, 1};
  return bads[badcount++].reads;
}

// True when the pread of `length` bytes at `offset` covers a listed sector
// that still fails. Each listed sector it covers counts the read.
bool badread(size_t length, off_t offset) {
  const char *list = std::getenv("E2E_DRIVE_BADREAD");
  bool failing = false;
  for (const char *at = list; at != nullptr && *at != '\0';) {
    char *end;
    long long sector = std::strtoll(at, &end, 10);
    if (end == at)
      break;
    long limit = -1; // every read
    if (*end == ':' && end[1] == '*')
      end += 2;
    else if (*end == ':')
      limit = std::strtol(end + 1, &end, 10);
    if (sector * 512 < offset + static_cast<off_t>(length) && (sector + 1) * 512 > offset) {
      int count = readsof(sector);
      failing = failing || limit < 0 || count <= limit;
    }
    at = *end == ',' ? end + 1 : end;
  }
  return failing;
}

bool isdrivepath(const char *path) {
  const char *drive = std::getenv("ZANTORIX_DRIVE_A");
  return path != nullptr && drive != nullptr && std::strcmp(path, drive) == 0;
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

} // namespace

extern "C" {

int open(const char *path, int flags, ...) {
  using openfn = int (*)(const char *, int, ...);
  static openfn real = next<openfn>("open");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  int fd = real(path, flags, mode);
  if (fd < 0 && isdrivepath(path))
    logfailure((flags & O_ACCMODE) == O_RDONLY ? "open O_RDONLY" : "open for writing", -1, 0);
  return fd;
}

// With _FORTIFY_SOURCE, an open() that passes no mode compiles into a call of
// glibc's __open_2 (which checks the flags, then opens): the hardened
// program's open of drive A arrives here.
int __open_2(const char *path, int flags) { return open(path, flags); }

ssize_t pread(int fd, void *buffer, size_t length, off_t offset) {
  static preadfn real = next<preadfn>("pread");
  Transfer transfer = before(fd, 'r', &reads);
  ssize_t moved = real(fd, buffer, length, offset);
  if (moved < 0)
    logdrivefailure(fd, "pread", static_cast<long>(length), offset);
  after(transfer);
  if (moved >= 0 && transfer.drive && badread(length, offset)) {
    errno = EIO;
    return -1;
  }
  return moved;
}

ssize_t pread64(int fd, void *buffer, size_t length, off64_t offset) { return pread(fd, buffer, length, offset); }

ssize_t pwrite(int fd, const void *buffer, size_t length, off_t offset) {
  static pwritefn real = next<pwritefn>("pwrite");
  Transfer transfer = before(fd, 'w', &writes);
  ssize_t moved = real(fd, buffer, length, offset);
  if (moved < 0)
    logdrivefailure(fd, "pwrite", static_cast<long>(length), offset);
  else if (transfer.drive)
    spoilweak(fd, buffer, static_cast<size_t>(moved), offset, real);
  after(transfer);
  return moved;
}

ssize_t pwrite64(int fd, const void *buffer, size_t length, off64_t offset) {
  return pwrite(fd, buffer, length, offset);
}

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
  static syncfn real = next<syncfn>("fdatasync");
  bool drive = isdrive(fd);
  if (drive) {
    int saved = errno;
    delay();
    errno = saved;
  }
  int result = real(fd);
  if (result != 0 && drive)
    logfailure("fdatasync", -1, 0);
  if (result == 0 && drive && nth("E2E_FAIL_DRIVE_SYNC", &syncs)) {
    errno = EIO;
    return -1;
  }
  return result;
}

int close(int fd) {
  static syncfn real = next<syncfn>("close");
  int saved = errno;
  bool drive = isdrive(fd);
  bool failing = false;
  if (drive && std::getenv("E2E_FAIL_DRIVE_CLOSE") != nullptr) {
    int flags = fcntl(fd, F_GETFL);
    failing = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && nth("E2E_FAIL_DRIVE_CLOSE", &closes);
  }
  errno = saved;
  int result = real(fd);
  if (result != 0 && drive)
    logfailure("close", -1, 0);
  if (result == 0 && failing) {
    errno = EIO;
    return -1;
  }
  return result;
}

int fsync(int fd) {
  static syncfn real = next<syncfn>("fsync");
  int result = real(fd);
  if (result == 0 && named(fd, "E2E_FAIL_FSYNC_FILE")) {
    errno = EIO;
    return -1;
  }
  return result;
}

int syncfs(int fd) {
  static syncfn real = next<syncfn>("syncfs");
  int result = real(fd);
  if (result == 0 && named(fd, "E2E_FAIL_SYNCFS_FILE")) {
    errno = EIO;
    return -1;
  }
  return result;
}

int fclose(FILE *stream) {
  static auto real = next<int (*)(FILE *)>("fclose");
  bool failing = named(fileno(stream), "E2E_FAIL_CLOSE_FILE");
  int result = real(stream);
  if (result == 0 && failing) {
    errno = EIO;
    return EOF;
  }
  return result;
}

// --- FDFLUSH that fails: E2E_DRIVE_FAIL_FDFLUSH ------------------------------
// A block of its own, with its own counter: nothing above depends on it.
int ioctl(int fd, unsigned long request, ...) {
  using ioctlfn = int (*)(int, unsigned long, ...);
  static ioctlfn real = next<ioctlfn>("ioctl");
  static int flushes = 0;
  va_list arguments;
  va_start(arguments, request);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  const char *fail = std::getenv("E2E_DRIVE_FAIL_FDFLUSH");
  if (request == FDFLUSH && fail != nullptr && fail[0] != '\0') {
    if (isdrive(fd) && (++flushes == std::atoi(fail) || fail[0] == '*')) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd, request, argument);
}
}
