// What the console's parts share on Linux: which descriptors are the keyboard
// and the screen, and how bytes typed reach the key queue.
// The real platform's own: no part of the seam, never seen by the program or
// the fake.
#ifndef ZANTORIX_PLATFORM_TERMINAL_H
#define ZANTORIX_PLATFORM_TERMINAL_H

#include <cstddef>

struct Terminal {
  int keyboard = 0; // standard input
  bool keyboardtty = false;
  int screen = -1;         // where escape sequences go: a terminal, or -1 for none
  bool screenkeys = false; // bytes read from the screen's terminal are keystrokes too
  bool ended = false;      // the keyboard has reported the end of its input
};

Terminal &terminal();

// Writes all of `length` bytes to a descriptor; EINTR is retried, a failure
// (a terminal that hung up) is given up silently.
void writeall(int fd, const char *data, std::size_t length);

// Sends bytes to the screen: through standard output's buffer when that is
// the terminal, so they keep their place among the texts; straight to the
// controlling terminal when the output goes elsewhere; nowhere without one.
void toscreen(const char *bytes, std::size_t length);

// Hands bytes that came from the keyboard's terminal to the key queue, which
// turns escape sequences of cursor and function keys into two codes.
void queuekeybytes(const unsigned char *bytes, std::size_t length);

// Waits up to `milliseconds` (-1: for ever) for `fd` to have bytes; EINTR
// ends the wait early. True when bytes (or the end of input) wait.
bool waitreadable(int fd, int milliseconds);

#endif
