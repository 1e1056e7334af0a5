// The terminal's mode: non-canonical and without echo while the program runs,
// so single keys arrive at once; restored on every way out, signals included.
// ISIG stays on, so ^C still interrupts; ICRNL and OPOST stay on, so Enter
// reads as a line feed and a line feed moves to column 1.
#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"

namespace {

struct SavedMode {
  int fd = -1;
  struct termios mode;
};
SavedMode saved[2];

// Set when the window may have another size: at start, on SIGWINCH, and
// after a stop, during which the window may have changed unseen.
volatile sig_atomic_t resized = 1;

// The window's size, asked of the terminal. A serial line or a console that
// was never told its size reports 0.
Window asksize() {
  struct winsize size = {};
  int screen = terminal().screen;
  if (screen < 0 || ioctl(screen, TIOCGWINSZ, &size) != 0)
    return {80, 25};
  return {size.ws_col > 0 ? size.ws_col : 80, size.ws_row > 0 ? size.ws_row : 25};
}

void setraw() {
  for (SavedMode &s : saved) {
    if (s.fd < 0)
      continue;
    struct termios raw = s.mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before the switch must stay in the queue.
    tcsetattr(s.fd, TCSANOW, &raw);
  }
}

// Async-signal-safe: tcsetattr only.
void restoremode() {
  for (SavedMode &s : saved)
    if (s.fd >= 0)
      tcsetattr(s.fd, TCSANOW, &s.mode);
}

// The colours back to the terminal's own (SGR 0), where the program set
// any, on the terminal that its sequences went to; the cells keep theirs.
// Async-signal-safe: write only.
void resetcolours() {
  const Terminal &t = terminal();
  if (t.screen >= 0 && t.attribute >= 0)
    writeall(t.screen, "\x1b[0m", 4);
}

// Back from a stop: the texts still to come are printed in the program's
// colours, not in those the shell left. Async-signal-safe.
void setcoloursagain() {
  const Terminal &t = terminal();
  if (t.screen < 0 || t.attribute < 0)
    return;
  char sequence[ATTRIBUTE_SEQUENCE_SIZE];
  writeall(t.screen, sequence, attributesequence(t.attribute, sequence));
}

// The terminal as the program found it, for the shell: on every way out,
// and while the program is stopped.
void leaveterminal() {
  resetcolours();
  restoremode();
}

void onexit() {
  std::fflush(stdout);
  leaveterminal();
}

void ondeadly(int signal) {
  leaveterminal();
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

void onstop(int) {
  int olderrno = errno;
  leaveterminal();
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  struct sigaction mine = {};
  sigaction(SIGTSTP, &plain, &mine);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Continued: back to single keys and the program's colours.
  sigaction(SIGTSTP, &mine, nullptr);
  setraw();
  setcoloursagain();
  resized = 1;
  errno = olderrno;
}

// A signal ignored at start stays ignored: nohup leaves SIGHUP so, and a
// shell leaves SIGINT and SIGQUIT so for a job it runs in the background, so
// that a hang-up or a ^C meant for others does not end it.
bool ignoredatstart(int signal) {
  struct sigaction current = {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The size is asked for again at the next call of windowsize.
void onresize(int) { resized = 1; }

void catchsignals() {
  struct sigaction deadly = {};
  deadly.sa_handler = ondeadly;
  sigemptyset(&deadly.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
    if (!ignoredatstart(signal))
      sigaction(signal, &deadly, nullptr);
  struct sigaction stop = {};
  stop.sa_handler = onstop;
  sigemptyset(&stop.sa_mask);
  if (!ignoredatstart(SIGTSTP))
    sigaction(SIGTSTP, &stop, nullptr);
  // Nobody else acts on a resize, so it is caught even where it was ignored.
  struct sigaction resize = {};
  resize.sa_handler = onresize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
}

void keepmode(int fd) {
  for (SavedMode &s : saved) {
    if (s.fd < 0) {
      if (tcgetattr(fd, &s.mode) == 0)
        s.fd = fd;
      return;
    }
  }
}

bool sameterminal(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev && sa.st_ino == sb.st_ino;
}

} // namespace

Terminal &terminal() {
  static Terminal state;
  return state;
}

void writeall(int fd, const char *data, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

std::size_t attributesequence(int attribute, char *out) {
  // PC colour order is black, blue, green, cyan, red, magenta, brown, grey.
  static const char ansi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  int fg = attribute & 0x0f;
  std::size_t n = 0;
  for (char c : {'\x1b', '[', '0', ';', fg & 8 ? '9' : '3', ansi[fg & 7], ';', '4', ansi[(attribute >> 4) & 7]})
    out[n++] = c;
  if (attribute & 0x80) {
    out[n++] = ';';
    out[n++] = '5';
  }
  out[n++] = 'm';
  return n;
}

void toscreen(const char *bytes, std::size_t length) {
  const Terminal &t = terminal();
  if (t.screen == STDOUT_FILENO)
    std::fwrite(bytes, 1, length, stdout);
  else if (t.screen >= 0)
    writeall(t.screen, bytes, length);
}

Window windowsize() {
  static Window known = {80, 25};
  // Cleared before the size is asked: a resize while it is asked for is
  // asked for again at the next call.
  if (resized) {
    resized = 0;
    known = asksize();
  }
  return known;
}

bool waitreadable(int fd, int milliseconds) {
  struct pollfd waiting = {fd, POLLIN, 0};
  return poll(&waiting, 1, milliseconds) > 0;
}

void consoleopen() {
  Terminal &t = terminal();
  t.keyboard = STDIN_FILENO;
  t.keyboardtty = isatty(STDIN_FILENO) != 0;
  if (isatty(STDOUT_FILENO)) {
    t.screen = STDOUT_FILENO;
    // Held until the program waits (screen.cpp); more than a screenful.
    static char screenbuffer[8192];
    std::setvbuf(stdout, screenbuffer, _IOFBF, sizeof screenbuffer);
  } else {
    // Output goes to a file, but the console operations still act on the
    // screen of the controlling terminal, if there is one.
    t.screen = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    static char buffer[512];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
  t.screenkeys = t.screen >= 0 && t.keyboardtty && sameterminal(t.screen, t.keyboard);
  if (t.screen >= 0)
    t.erasesincolour = erasesincolour(t.screen);
  if (t.keyboardtty)
    keepmode(t.keyboard);
  if (t.screen >= 0 && !t.screenkeys)
    keepmode(t.screen);
  resized = 1; // the screen is known only now
  catchsignals();
  std::atexit(onexit);
  setraw();
}
