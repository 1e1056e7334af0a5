// The key queue behind kbhit, getch and the line reads, and every read of a
// terminal: the keyboard's keys and the cursor reports that a terminal sends
// back on the same line.
//
// From a terminal, cursor and function keys arrive as escape sequences; each
// becomes one keystroke of two codes, 0 and the key's PC scan code, as the
// program expects. A cursor report (ESC [ row ; column R) is no keystroke:
// it is kept for the read that waits for it, and dropped when it comes late.
// Any other sequence is one ESC. Standard input that is not a terminal is
// read a byte at a time, and each byte is a key; a NUL byte is the two-code
// key 0, 3 from either.
#include <cerrno>
#include <csignal>
#include <deque>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/pacing.h"
#include "platform/terminal.h"

namespace {

// Bytes of a terminal turned into key codes and cursor reports.
struct Decoder {
  std::deque<int> keys;
  std::string sequence; // an escape sequence still arriving
  Report report = {0, 0};
  bool reported = false;
};

Decoder keyboard; // the keyboard's
Decoder other;    // the screen's terminal, where that is not the keyboard: its keys are no keys

// The scan code of a complete CSI or SS3 sequence, 0 when it names no key.
int scancode(const std::string &s) {
  static const struct {
    const char *tail;
    int code;
  } table[] = {
      {"[A", 72},   {"[B", 80},   {"[C", 77},    {"[D", 75},    {"[H", 71},   {"[F", 79},   {"OA", 72},   {"OB", 80},
      {"OC", 77},   {"OD", 75},   {"OH", 71},    {"OF", 79},    {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},
      {"[1~", 71},  {"[7~", 71},  {"[4~", 79},   {"[8~", 79},   {"[2~", 82},  {"[3~", 83},  {"[5~", 73},  {"[6~", 81},
      {"[11~", 59}, {"[12~", 60}, {"[13~", 61},  {"[14~", 62},  {"[15~", 63}, {"[17~", 64}, {"[18~", 65}, {"[19~", 66},
      {"[20~", 67}, {"[21~", 68}, {"[23~", 133}, {"[24~", 134},
  };
  for (const auto &entry : table)
    if (s.compare(1, std::string::npos, entry.tail) == 0)
      return entry.code;
  return 0;
}

// The one parser of a cursor report: "ESC [ digits ; digits R", both
// numbers from 1.
bool cursorreport(const std::string &s, Report *report) {
  Report found = {0, 0};
  std::size_t i = 2, digits = 0;
  for (int *number : {&found.row, &found.column}) {
    for (digits = i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      *number = *number * 10 + (s[i] - '0');
    if (i == digits || i >= s.size() || s[i++] != (number == &found.row ? ';' : 'R'))
      return false;
  }
  if (i != s.size() || s[1] != '[' || found.row < 1 || found.column < 1)
    return false;
  *report = found;
  return true;
}

void endsequence(Decoder &d) {
  if (cursorreport(d.sequence, &d.report)) {
    d.reported = true;
  } else if (int code = scancode(d.sequence)) {
    d.keys.push_back(0);
    d.keys.push_back(code);
  } else {
    d.keys.push_back(0x1b);
  }
  d.sequence.clear();
}

void feed(Decoder &d, unsigned char byte) {
  if (d.sequence.empty()) {
    if (byte == 0x1b)
      d.sequence += static_cast<char>(byte);
    else
      d.keys.push_back(byte);
    return;
  }
  if (d.sequence.size() == 1) {
    if (byte == '[' || byte == 'O') {
      d.sequence += static_cast<char>(byte);
      return;
    }
    d.keys.push_back(0x1b); // ESC, then an ordinary key
    d.sequence.clear();
    feed(d, byte);
    return;
  }
  d.sequence += static_cast<char>(byte);
  if ((byte >= 0x40 && byte <= 0x7e) || d.sequence.size() > 16)
    endsequence(d);
}

void queuebytes(Decoder &d, const unsigned char *bytes, std::size_t length, bool translate) {
  for (std::size_t i = 0; i < length; ++i) {
    // A NUL byte (^@) is the PC's two-code key 0, 3: alone, a 0 would be
    // taken as the first half of a cursor key and swallow the next byte.
    if (bytes[i] == 0) {
      d.keys.push_back(0);
      d.keys.push_back(3);
    } else if (translate) {
      feed(d, bytes[i]);
    } else {
      d.keys.push_back(bytes[i]);
    }
  }
}

// Reads what `fd` has into `d`; waits up to `milliseconds` (-1: for ever).
// False at the end of input: end of file, a terminal that hung up, or one
// that this process may not read (a job in an orphaned background group).
bool pull(Decoder &d, int fd, bool tty, int milliseconds) {
  // A job in the background (bg) must not take the shell's keys: a look for
  // a key finds none there, and a wait for one stops the job (SIGTTIN), as a
  // read there would, until fg continues it; the caller then looks again,
  // with the screen seen to first (catchup). Where no stop comes (SIGTTIN
  // ignored, or an orphaned group, whose stops the kernel drops), the read
  // itself answers: the end of input.
  const bool background = tty && !inforeground(fd);
  if (background && milliseconds >= 0)
    return true;
  if (background) {
    const sig_atomic_t continues = terminal().continues;
    kill(0, SIGTTIN);
    if (terminal().continues != continues)
      return true;
  } else if (!waitreadable(fd, milliseconds)) {
    return true;
  }
  unsigned char bytes[64];
  ssize_t got = read(fd, bytes, tty ? sizeof bytes : 1);
  if (got < 0 && (errno == EINTR || errno == EAGAIN))
    return true;
  if (got <= 0)
    return false;
  queuebytes(d, bytes, static_cast<std::size_t>(got), tty);
  return true;
}

void pullkeys(int milliseconds) {
  Terminal &t = terminal();
  if (!t.ended && !pull(keyboard, t.keyboard, t.keyboardtty, milliseconds))
    t.ended = true;
}

// A lone ESC is told from the start of a sequence by the pause behind it.
void settlesequence() {
  while (!keyboard.sequence.empty()) {
    std::size_t before = keyboard.keys.size() + keyboard.sequence.size();
    pullkeys(40);
    if (!keyboard.sequence.empty() && keyboard.keys.size() + keyboard.sequence.size() == before)
      endsequence(keyboard);
  }
}

} // namespace

bool waitreadable(int fd, int milliseconds) {
  struct pollfd waiting = {fd, POLLIN, 0};
  if (milliseconds >= 0)
    return poll(&waiting, 1, milliseconds) > 0;
  // For ever, but not past a resize or a continue: the screen is seen to
  // before the wait (catchup), and one that comes between that and the wait
  // must end the wait too, so the signals are let in only inside it.
  sigset_t watched, old;
  sigemptyset(&watched);
  sigaddset(&watched, SIGWINCH);
  sigaddset(&watched, SIGCONT);
  sigprocmask(SIG_BLOCK, &watched, &old);
  int ready = terminal().woken ? 0 : ppoll(&waiting, 1, nullptr, &old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return ready > 0;
}

bool readcursorreport(Report *report) {
  Terminal &t = terminal();
  Decoder &d = t.screenkeys ? keyboard : other;
  const int from = t.screenkeys ? t.keyboard : t.screen;
  d.reported = false;
  // A terminal answers at once; one that never does must not hang the job.
  for (int waits = 0; waits < 20 && !d.reported; ++waits)
    if (!pull(d, from, true, 50))
      break;
  other.keys.clear();
  if (!d.reported)
    return false;
  d.reported = false;
  *report = d.report;
  return true;
}

int kbhit() {
  if (keyboard.keys.empty())
    pullkeys(0);
  settlesequence();
  return keyboard.keys.empty() ? 0 : 1;
}

int getch() {
  for (;;) {
    if (!keyboard.keys.empty()) {
      int key = keyboard.keys.front();
      keyboard.keys.pop_front();
      return key;
    }
    if (terminal().ended)
      return -1;
    // Whatever was printed before the wait, the prompt above all, must be
    // out where a person or a script can see it, on a screen that the shell
    // or a resize may have changed since; keys typed while the terminal was
    // asked about it are in the queue then.
    catchup();
    if (!keyboard.keys.empty())
      continue;
    writeheld();
    pullkeys(-1);
    settlesequence();
  }
}
