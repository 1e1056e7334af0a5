// unitready BSGNODE: sends TEST UNIT READY to a SCSI device through its bsg
// node (/dev/bsg/H:C:T:L) until the device answers GOOD, at most ten times,
// and prints the sense of each answer ("6/28/00 ok"). A device reports a
// media change as a unit attention to the first command after it; sent this
// way, past the sd driver, that command takes the attention and sd never
// learns of the change: the drive then behaves as one that reports none.
// Exit status: 0 once the device was ready, 1 otherwise.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: unitready BSGNODE\n");
    return 1;
  }
  int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "unitready: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  for (int attempt = 0; attempt < 10; ++attempt) {
    unsigned char command[6] = {};
    unsigned char sense[32] = {};
    sg_io_v4 request{};
    request.guard = 'Q';
    request.request_len = sizeof command;
    request.request = reinterpret_cast<__u64>(command);
    request.max_response_len = sizeof sense;
    request.response = reinterpret_cast<__u64>(sense);
    request.timeout = 10000;
    if (ioctl(fd, SG_IO, &request) != 0) {
      std::fprintf(stderr, "unitready: SG_IO: %s\n", std::strerror(errno));
      return 1;
    }
    if (request.device_status == 0 && request.transport_status == 0 && request.driver_status == 0) {
      std::printf("ok\n");
      return 0;
    }
    // Fixed-format sense: key in byte 2, ASC and ASCQ in bytes 12 and 13.
    std::printf("%x/%02x/%02x ", sense[2] & 0x0F, sense[12], sense[13]);
  }
  std::printf("not ready\n");
  return 1;
}
