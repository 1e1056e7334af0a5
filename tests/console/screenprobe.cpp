// Looks at the Linux console from inside the test machine, through
// /dev/vcsa1: a header of four bytes (rows, columns, cursor column, cursor
// row, both counted from 0), then each cell of tty1 as its character and its
// attribute byte, row by row. What the kernel holds there is what the screen
// shows, exactly, cursor blink aside.
//
//   screenprobe record FILE       every distinct screen into FILE until SIGTERM
//   screenprobe wait TEXT [SAVED] until TEXT stands right before the cursor and
//                                 the screen has been still for 300 ms; with
//                                 SAVED, only a screen that differs from the one
//                                 saved there counts
//   screenprobe find TEXT         until TEXT is anywhere on the screen
//   screenprobe save FILE         the screen as it is now
//
// A record in FILE is the time in microseconds (8 bytes, little-endian, the
// machine's monotonic clock) and the whole vcsa contents. The recorder wakes
// when the kernel reports an update of the screen (poll's POLLPRI on vcsa),
// so it sees a redraw without spinning. Waits give up after 120 s (exit 1).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

const char *const SCREEN = "/dev/vcsa1";
constexpr auto LIMIT = std::chrono::seconds(120);
constexpr auto STILL = std::chrono::milliseconds(300);

volatile sig_atomic_t stopping = 0;
void onterm(int) { stopping = 1; }

// The whole of vcsa, read from its start; empty when it cannot be read.
std::string readscreen(int fd) {
  std::string bytes(4 + 2 * 256 * 256, '\0');
  ssize_t got;
  do
    got = pread(fd, bytes.data(), bytes.size(), 0);
  while (got < 0 && errno == EINTR);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// The characters of the cursor's row that stand before the cursor.
std::string beforecursor(const std::string &screen) {
  if (screen.size() < 4)
    return "";
  auto columns = static_cast<unsigned char>(screen[1]);
  auto x = static_cast<unsigned char>(screen[2]);
  auto y = static_cast<unsigned char>(screen[3]);
  std::string text;
  for (std::size_t column = 0; column < x; ++column) {
    std::size_t at = 4 + 2 * (static_cast<std::size_t>(y) * columns + column);
    if (at < screen.size())
      text += screen[at];
  }
  return text;
}

std::string characters(const std::string &screen) {
  std::string text;
  for (std::size_t at = 4; at < screen.size(); at += 2)
    text += screen[at];
  return text;
}

bool writeall(int fd, const void *data, std::size_t length) {
  const char *bytes = static_cast<const char *>(data);
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

std::uint64_t microseconds() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

int record(int screen, const char *path) {
  int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::perror(path);
    return 1;
  }
  struct sigaction term = {};
  term.sa_handler = onterm;
  sigaction(SIGTERM, &term, nullptr);
  std::string last;
  while (!stopping) {
    std::string now = readscreen(screen);
    if (!now.empty() && now != last) {
      std::uint64_t when = microseconds();
      unsigned char stamp[8];
      for (int i = 0; i < 8; ++i)
        stamp[i] = static_cast<unsigned char>(when >> (8 * i));
      if (!writeall(out, stamp, sizeof stamp) || !writeall(out, now.data(), now.size()))
        return 1;
      last = now;
    }
    // POLLPRI: the screen changed since the last read. The timeout only
    // bounds the wait for SIGTERM's flag when nothing changes.
    struct pollfd update = {screen, POLLPRI, 0};
    poll(&update, 1, 200);
  }
  return close(out) == 0 ? 0 : 1;
}

template <typename Done> int waitfor(int screen, Done done) {
  auto deadline = std::chrono::steady_clock::now() + LIMIT;
  std::string seen;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::string now = readscreen(screen);
    if (now != seen) {
      seen = now;
      since = std::chrono::steady_clock::now();
    }
    if (done(seen, std::chrono::steady_clock::now() - since))
      return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 1;
}

std::string readfile(const char *path) {
  std::string bytes;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return bytes;
  char chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return bytes;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: screenprobe record FILE | wait TEXT [SAVED] | find TEXT | save FILE\n");
    return 2;
  }
  int screen = open(SCREEN, O_RDONLY | O_CLOEXEC);
  if (screen < 0) {
    std::perror(SCREEN);
    return 1;
  }
  std::string_view command = argv[1];
  if (command == "record")
    return record(screen, argv[2]);
  if (command == "save") {
    std::string now = readscreen(screen);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return out >= 0 && !now.empty() && writeall(out, now.data(), now.size()) && close(out) == 0 ? 0 : 1;
  }
  std::string text = argv[2];
  if (command == "find")
    return waitfor(screen,
                   [&](const std::string &now, auto) { return characters(now).find(text) != std::string::npos; });
  if (command == "wait") {
    std::string saved = argc > 3 ? readfile(argv[3]) : "";
    bool changed = saved.empty();
    return waitfor(screen, [&](const std::string &now, auto still) {
      changed = changed || now != saved;
      std::string before = beforecursor(now);
      return changed && still >= STILL && before.size() >= text.size() &&
             before.compare(before.size() - text.size(), text.size(), text) == 0;
    });
  }
  std::fprintf(stderr, "screenprobe: unknown command %s\n", argv[1]);
  return 2;
}
