// ufidrive: a USB floppy drive (UFI) on FunctionFS, for a test machine's
// kernel to drive through its own usb-storage and sd.
//
//   ufidrive serve FUNCTIONFS SOCKET [--bulk-only] [--timed] [--log FILE]
//        serves the function mounted at FUNCTIONFS, on CBI unless
//        --bulk-only; takes control commands (control.h) on the UNIX socket
//        SOCKET, which it makes once the descriptors are written (bind the
//        gadget's UDC then); each command it runs goes into FILE, a line
//        each. The drive starts empty.
//   ufidrive ctl SOCKET WORDS...
//        sends one control command and prints the answer; exit status 0
//        when it was OK.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "control.h"
#include "drive.h"
#include "functionfs.h"
#include "transport.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: ufidrive serve FUNCTIONFS SOCKET [--bulk-only] [--timed] [--log FILE]\n"
                       "       ufidrive ctl SOCKET WORDS...\n");
  return 2;
}

bool address(const char *path, sockaddr_un *where) {
  *where = {};
  where->sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof where->sun_path)
    return false;
  std::strcpy(where->sun_path, path);
  return true;
}

// One line in, one line out, on a connection of its own.
std::string readline(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

void servecontrol(int listener, ufi::Drive *drive, std::mutex *drivelock) {
  for (;;) {
    int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    std::string line = readline(connection);
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(*drivelock);
      answer = ufi::control(*drive, line) + "\n";
    }
    if (write(connection, answer.data(), answer.size()) < 0) {
    }
    close(connection);
  }
}

int serve(int argc, char **argv) {
  if (argc < 4)
    return usage();
  ufi::Link link;
  bool timed = false;
  FILE *log = nullptr;
  for (int i = 4; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--bulk-only")
      link.protocol = ufi::Protocol::BULK_ONLY;
    else if (option == "--timed")
      timed = true;
    else if (option == "--log" && i + 1 < argc) {
      log = std::fopen(argv[++i], "a");
      if (!log) {
        std::fprintf(stderr, "ufidrive: %s: %s\n", argv[i], std::strerror(errno));
        return 1;
      }
      std::setvbuf(log, nullptr, _IOLBF, 0);
    } else
      return usage();
  }
  ufi::Drive drive(timed);
  if (log) {
    drive.log = [log](const std::string &line) { std::fprintf(log, "%s\n", line.c_str()); };
    // The link's events, with the time as the drive gives its commands'.
    link.log = [log](const std::string &event) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::fprintf(log, "%ld.%06ld %s\n", static_cast<long>(now.tv_sec), now.tv_nsec / 1000, event.c_str());
    };
  }
  std::mutex drivelock;
  std::string problem = ufi::openfunction(argv[2], &link);
  if (!problem.empty()) {
    std::fprintf(stderr, "ufidrive: %s\n", problem.c_str());
    return 1;
  }
  sockaddr_un where;
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(argv[3]);
  if (!address(argv[3], &where) || listener < 0 ||
      bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 || listen(listener, 4) != 0) {
    std::fprintf(stderr, "ufidrive: %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  std::thread control(servecontrol, listener, &drive, &drivelock);
  control.detach();
  std::thread commands([&] { ufi::servecommands(&link, &drive, &drivelock); });
  link.worker = commands.native_handle();
  commands.detach();
  ufi::serveendpoint0(&link);
  return 0;
}

int ctl(int argc, char **argv) {
  if (argc < 4)
    return usage();
  std::string line;
  for (int i = 3; i < argc; ++i) {
    if (i > 3)
      line += ' ';
    line += argv[i];
  }
  line += "\n";
  sockaddr_un where;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!address(argv[2], &where) || fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
    std::fprintf(stderr, "ufidrive: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return 1;
  std::string answer = readline(fd);
  std::printf("%s\n", answer.c_str());
  return answer.rfind("OK", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0)
    return serve(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0)
    return ctl(argc, argv);
  return usage();
}
