// ufiprobe: what user space sees of a disk, one operation a run, one line of
// output, for the scenarios that hold the UFI drive model against what is
// known of USB floppy drives (the kernel's errno for each state of the drive)
// and time it:
//
//   ufiprobe TARGET open [rw|nonblock]   "size BYTES", or the errno's name
//   ufiprobe TARGET read LBA COUNT [buffered]
//   ufiprobe TARGET write LBA COUNT [buffered]
//                      "ok", or the errno's name; a buffered write says how
//                      its write, fsync and close went ("write ok fsync EIO
//                      close ok"); a direct one is flushed (fdatasync)
//   ufiprobe TARGET roget                "1" when the kernel holds it read-only
//   ufiprobe TARGET capacities           READ FORMAT CAPACITIES through SG_IO:
//                      "formatted|unformatted|no medium BLOCKS LENGTH"
//   ufiprobe TARGET format TRACK HEAD [TRACK HEAD]...
//                      FORMAT UNIT through SG_IO, one side of a cylinder
//                      each, for a 1.44 MB medium: "ok", or the sense of
//                      the first that failed
//   ufiprobe TARGET sgwrite FILE | sgread FILE
//                      a diskette written from FILE, or read into it, a
//                      cylinder a command through SG_IO (READ(10),
//                      WRITE(10)): past sd, which sends the last 8 sectors of
//                      a USB disk one command each: "ok", or as format
//   ufiprobe TARGET time LBA COUNT [CALLS]
//                      CALLS O_DIRECT reads of COUNT sectors from LBA on, one
//                      after the other: "ok MS" in milliseconds, or the errno
//
// TARGET is a device, opened afresh (O_DIRECT unless buffered), or fd:N, a
// descriptor that the shell holds open (O_DIRECT set on it for the call).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

const char *errname(int error) {
  switch (error) {
  case EIO:
    return "EIO";
  case ENODATA:
    return "ENODATA";
  case ENOMEDIUM:
    return "ENOMEDIUM";
  case EROFS:
    return "EROFS";
  case EREMOTEIO:
    return "EREMOTEIO";
  case ENXIO:
    return "ENXIO";
  case EBUSY:
    return "EBUSY";
  case EPERM:
    return "EPERM";
  case EACCES:
    return "EACCES";
  case ENOSPC:
    return "ENOSPC";
  case EINVAL:
    return "EINVAL";
  default:
    return std::strerror(error);
  }
}

int fail(const char *what = nullptr) {
  int error = errno;
  if (what)
    std::printf("%s %s\n", what, errname(error));
  else
    std::printf("%s\n", errname(error));
  return 0;
}

// The target open as asked; -1 with errno when it cannot be.
int target(const char *name, int flags) {
  if (std::strncmp(name, "fd:", 3) == 0) {
    int fd = std::atoi(name + 3);
    int current = fcntl(fd, F_GETFL);
    if (current < 0 || fcntl(fd, F_SETFL, (current & ~O_DIRECT) | (flags & O_DIRECT)) != 0)
      return -1;
    return fd;
  }
  return open(name, flags | O_CLOEXEC);
}

void *aligned(std::size_t length) {
  void *buffer = nullptr;
  if (posix_memalign(&buffer, 4096, length) != 0)
    return nullptr;
  std::memset(buffer, 0x5A, length);
  return buffer;
}

double milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int openop(const char *name, const std::string &mode) {
  int flags = mode == "rw" ? O_RDWR : mode == "nonblock" ? O_RDONLY | O_NONBLOCK : O_RDONLY;
  int fd = target(name, flags);
  if (fd < 0)
    return fail();
  unsigned long long size = 0;
  if (ioctl(fd, BLKGETSIZE64, &size) != 0)
    return fail();
  std::printf("size %llu\n", size);
  return 0;
}

int transfer(const char *name, bool write, long lba, long count, bool buffered) {
  const std::size_t length = static_cast<std::size_t>(count) * 512;
  const off_t offset = static_cast<off_t>(lba) * 512;
  int fd = target(name, (write ? O_RDWR : O_RDONLY) | (buffered ? 0 : O_DIRECT));
  if (fd < 0)
    return fail();
  void *buffer = aligned(length);
  if (!write) {
    ssize_t got = pread(fd, buffer, length, offset);
    if (got < 0)
      return fail();
    if (static_cast<std::size_t>(got) != length)
      std::printf("short %zd\n", got);
    else
      std::printf("ok\n");
    return 0;
  }
  ssize_t put = pwrite(fd, buffer, length, offset);
  if (!buffered) {
    if (put < 0)
      return fail();
    if (fdatasync(fd) != 0)
      return fail("fdatasync");
    std::printf("ok\n");
    return 0;
  }
  std::string said = put < 0 ? std::string("write ") + errname(errno) : "write ok";
  said += fsync(fd) != 0 ? std::string(" fsync ") + errname(errno) : " fsync ok";
  said += close(fd) != 0 ? std::string(" close ") + errname(errno) : " close ok";
  std::printf("%s\n", said.c_str());
  return 0;
}

// O_NONBLOCK: sd refuses an empty drive's plain open, which is one of the
// answers looked for.
// A command through SG_IO: 0 when it went; else its sense printed, or the
// errno of the ioctl.
int command(int fd, unsigned char *cdb, int direction, unsigned char *data, unsigned length) {
  unsigned char sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = cdb;
  io.cmd_len = 12;
  io.dxfer_direction = direction;
  io.dxferp = data;
  io.dxfer_len = length;
  io.sbp = sense;
  io.mx_sb_len = sizeof sense;
  io.timeout = 20000;
  if (ioctl(fd, SG_IO, &io) != 0) {
    fail();
    return -1;
  }
  if (io.status != 0 || io.host_status != 0 || io.driver_status != 0) {
    std::printf("sense %x/%02x/%02x\n", sense[2] & 0x0F, sense[12], sense[13]);
    return -1;
  }
  return 0;
}

int format(const char *name, char **sides, int count) {
  int fd = target(name, O_RDWR | O_NONBLOCK);
  if (fd < 0)
    return fail();
  for (int i = 0; i + 1 < count; i += 2) {
    unsigned char cdb[12] = {0x04, 0x17, static_cast<unsigned char>(std::atoi(sides[i])), 0, 0, 0, 0, 0, 12, 0, 0, 0};
    unsigned char list[12] = {
        0, static_cast<unsigned char>(0xB0 | (std::atoi(sides[i + 1]) & 1)), 0, 8, 0, 0, 0x0B, 0x40, 0, 0, 2, 0};
    if (command(fd, cdb, SG_DXFER_TO_DEV, list, sizeof list) != 0)
      return 0;
  }
  std::printf("ok\n");
  return 0;
}

// The whole diskette a cylinder a command, to or from `file`.
int sgcopy(const char *name, const char *file, bool write) {
  int fd = target(name, O_RDWR | O_NONBLOCK);
  FILE *image = std::fopen(file, write ? "rb" : "wb");
  if (fd < 0 || image == nullptr)
    return fail();
  std::vector<unsigned char> cylinder(36 * 512);
  for (unsigned lba = 0; lba < 2880; lba += 36) {
    unsigned char cdb[12] = {static_cast<unsigned char>(write ? 0x2A : 0x28),
                             0,
                             0,
                             0,
                             static_cast<unsigned char>(lba >> 8),
                             static_cast<unsigned char>(lba),
                             0,
                             0,
                             36,
                             0,
                             0,
                             0};
    if (write && std::fread(cylinder.data(), 1, cylinder.size(), image) != cylinder.size())
      return fail();
    if (command(fd, cdb, write ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV, cylinder.data(),
                static_cast<unsigned>(cylinder.size())) != 0)
      return 0;
    if (!write && std::fwrite(cylinder.data(), 1, cylinder.size(), image) != cylinder.size())
      return fail();
  }
  if (std::fclose(image) != 0)
    return fail();
  std::printf("ok\n");
  return 0;
}

int capacities(const char *name) {
  int fd = target(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return fail();
  unsigned char cdb[12] = {0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0, 0, 0};
  unsigned char data[252] = {};
  if (command(fd, cdb, SG_DXFER_FROM_DEV, data, sizeof data) != 0)
    return 0;
  static const char *const kinds[] = {"reserved", "unformatted", "formatted", "no medium"};
  unsigned blocks = static_cast<unsigned>(data[4] << 24 | data[5] << 16 | data[6] << 8 | data[7]);
  unsigned length = static_cast<unsigned>(data[9] << 16 | data[10] << 8 | data[11]);
  std::printf("%s %u %u\n", kinds[data[8] & 3], blocks, length);
  return 0;
}

int timed(const char *name, long lba, long count, long calls) {
  const std::size_t length = static_cast<std::size_t>(count) * 512;
  int fd = target(name, O_RDONLY | O_DIRECT);
  if (fd < 0)
    return fail();
  void *buffer = aligned(length);
  double begun = milliseconds();
  for (long call = 0; call < calls; ++call)
    if (pread(fd, buffer, length, static_cast<off_t>(lba + call * count) * 512) != static_cast<ssize_t>(length))
      return fail();
  std::printf("ok %.0f\n", milliseconds() - begun);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ufiprobe TARGET open|read|write|roget|capacities|format|time ...\n");
    return 2;
  }
  const char *name = argv[1];
  std::string op = argv[2];
  std::string last = argc > 3 ? argv[argc - 1] : "";
  if (op == "open")
    return openop(name, argc > 3 ? argv[3] : "");
  if ((op == "read" || op == "write") && argc >= 5)
    return transfer(name, op == "write", std::atol(argv[3]), std::atol(argv[4]), last == "buffered");
  if (op == "roget") {
    int fd = target(name, O_RDONLY);
    int readonly = 0;
    if (fd < 0 || ioctl(fd, BLKROGET, &readonly) != 0)
      return fail();
    std::printf("%d\n", readonly);
    return 0;
  }
  if (op == "capacities")
    return capacities(name);
  if (op == "format" && argc >= 5)
    return format(name, argv + 3, argc - 3);
  if ((op == "sgwrite" || op == "sgread") && argc == 4)
    return sgcopy(name, argv[3], op == "sgwrite");
  if (op == "time" && argc >= 5)
    return timed(name, std::atol(argv[3]), std::atol(argv[4]), argc > 5 ? std::atol(argv[5]) : 1);
  std::fprintf(stderr, "ufiprobe: cannot do %s\n", op.c_str());
  return 2;
}
