// The key queue behind kbhit, getch and the line reads.
//
// From a terminal, cursor and function keys arrive as escape sequences; each
// becomes one keystroke of two codes, 0 and the key's PC scan code, as the
// program expects. Any other sequence is one ESC. Standard input that is not
// a terminal is read a byte at a time, and each byte is a key; a NUL byte
// is the two-code key 0, 3 from either.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/pacing.h"
#include "platform/terminal.h"

namespace {

std::deque<int> keys;
std::string sequence; // an escape sequence still arriving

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

void endsequence() {
  // A cursor-position report that arrived late is no keystroke.
  if (sequence.size() > 2 && sequence[1] == '[' && sequence.back() == 'R') {
    sequence.clear();
    return;
  }
  int code = scancode(sequence);
  if (code != 0) {
    keys.push_back(0);
    keys.push_back(code);
  } else {
    keys.push_back(0x1b);
  }
  sequence.clear();
}

void feed(unsigned char byte) {
  if (sequence.empty()) {
    if (byte == 0x1b)
      sequence += static_cast<char>(byte);
    else
      keys.push_back(byte);
    return;
  }
  if (sequence.size() == 1) {
    if (byte == '[' || byte == 'O') {
      sequence += static_cast<char>(byte);
      return;
    }
    keys.push_back(0x1b); // ESC, then an ordinary key
    sequence.clear();
    feed(byte);
    return;
  }
  sequence += static_cast<char>(byte);
  if ((byte >= 0x40 && byte <= 0x7e) || sequence.size() > 16)
    endsequence();
}

// Reads what the keyboard has; waits up to `milliseconds` (-1: for ever).
// Sets the end of input when the keyboard has none left.
void pull(int milliseconds) {
  Terminal &t = terminal();
  if (t.ended)
    return;
  if (!waitreadable(t.keyboard, milliseconds))
    return;
  unsigned char bytes[64];
  ssize_t got = read(t.keyboard, bytes, t.keyboardtty ? sizeof bytes : 1);
  if (got < 0 && (errno == EINTR || errno == EAGAIN))
    return;
  if (got <= 0) {
    t.ended = true; // end of file, or a terminal that hung up
    return;
  }
  queuekeybytes(bytes, static_cast<std::size_t>(got));
}

// A lone ESC is told from the start of a sequence by the pause behind it.
void settlesequence() {
  while (!sequence.empty()) {
    std::size_t before = keys.size() + sequence.size();
    pull(40);
    if (!sequence.empty() && keys.size() + sequence.size() == before)
      endsequence();
  }
}

} // namespace

void queuekeybytes(const unsigned char *bytes, std::size_t length) {
  bool translate = terminal().keyboardtty;
  for (std::size_t i = 0; i < length; ++i) {
    // A NUL byte (^@) is the PC's two-code key 0, 3: alone, a 0 would be
    // taken as the first half of a cursor key and swallow the next byte.
    if (bytes[i] == 0) {
      keys.push_back(0);
      keys.push_back(3);
    } else if (translate) {
      feed(bytes[i]);
    } else {
      keys.push_back(bytes[i]);
    }
  }
}

int kbhit() {
  if (keys.empty())
    pull(0);
  settlesequence();
  return keys.empty() ? 0 : 1;
}

int getch() {
  for (;;) {
    if (!keys.empty()) {
      int key = keys.front();
      keys.pop_front();
      return key;
    }
    if (terminal().ended)
      return -1;
    // Whatever was printed before the wait, the prompt above all, must be
    // out where a person or a script can see it.
    writeheld();
    pull(-1);
    settlesequence();
  }
}

void echokey(const char *text) {
  if (terminal().keyboardtty)
    toscreen(text, std::strlen(text));
}
