// The terminal's mode and the signals: non-canonical and without echo while
// the program runs, so single keys arrive at once; restored, with the
// screen's colours and title (screen.cpp), on every way out, signals
// included, and around a stop.
// ISIG stays on, so ^C still interrupts; ICRNL and OPOST stay on, so Enter
// reads as a line feed and a line feed moves to column 1.
#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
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

// Only in the foreground: a job in the background that changes the mode is
// stopped for SIGTTOU, and the mode there is the shell's.
void setraw() {
  for (SavedMode &s : saved) {
    if (s.fd < 0 || !inforeground(s.fd))
      continue;
    struct termios raw = s.mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before the switch must stay in the queue.
    tcsetattr(s.fd, TCSANOW, &raw);
  }
}

// Async-signal-safe: tcgetpgrp and tcsetattr only.
void restoremode() {
  for (SavedMode &s : saved)
    if (s.fd >= 0 && inforeground(s.fd))
      tcsetattr(s.fd, TCSANOW, &s.mode);
}

// The terminal as the program found it, for the shell: on every way out,
// and while the program is stopped.
void leaveterminal() {
  leavescreen();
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

// ^Z: what is held written out, so that none of it lands on the shell's
// lines after the continue; the terminal left to the shell, the cursor at the
// start of a row of its own for the shell's notice; then the stop itself.
// The program is single-threaded, so standard output is idle here unless
// the signal came in the middle of its use: the stop is then made once that
// use is over (Printing).
void onstop(int) {
  int olderrno = errno;
  Terminal &t = terminal();
  if (t.printing) {
    t.stoppending = 1;
    return;
  }
  std::fflush(stdout);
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
  sigaction(SIGTSTP, &mine, nullptr);
  errno = olderrno;
}

// Continued, after ^Z or after a SIGSTOP that no handler sees: no SIGWINCH
// reaches a stopped job, so the size is asked again, and the shell may have
// printed below the program's rows. In the foreground (fg) the program takes
// single keys and its colours and title again; in the background (bg) it
// leaves the terminal as the shell has it, since a change of mode would stop
// it for SIGTTOU, and writes on: a wait for a key there stops it for SIGTTIN
// until fg continues it again, here.
void oncontinue(int) {
  int olderrno = errno;
  Terminal &t = terminal();
  t.resized = 1;
  t.continued = 1;
  t.continues = t.continues + 1;
  t.woken = 1;
  if (inforeground(t.screen >= 0 ? t.screen : t.keyboard)) {
    setraw();
    retakescreen();
  }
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
void onresize(int) {
  terminal().resized = 1;
  terminal().woken = 1;
}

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
  struct sigaction proceed = {};
  proceed.sa_handler = oncontinue;
  proceed.sa_flags = SA_RESTART;
  sigemptyset(&proceed.sa_mask);
  sigaction(SIGCONT, &proceed, nullptr);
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

bool inforeground(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

Terminal &terminal() {
  static Terminal state;
  return state;
}

void consoleopen() {
  Terminal &t = terminal();
  t.keyboard = STDIN_FILENO;
  t.keyboardtty = isatty(STDIN_FILENO) != 0;
  if (isatty(STDOUT_FILENO)) {
    t.screen = STDOUT_FILENO;
    // Held as pacing.h says; more than a screenful.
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
    t.can = capabilities(t.screen);
  if (t.keyboardtty)
    keepmode(t.keyboard);
  if (t.screen >= 0 && !t.screenkeys)
    keepmode(t.screen);
  t.resized = 1; // the screen is known only now
  catchsignals();
  std::atexit(onexit);
  setraw();
  screenopen();
}
