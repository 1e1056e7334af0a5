// What the console's parts share on Linux: which descriptors are the keyboard
// and the screen, and how bytes typed reach the key queue.
// The real platform's own: no part of the seam, never seen by the program or
// the fake.
#ifndef ZANTORIX_PLATFORM_TERMINAL_H
#define ZANTORIX_PLATFORM_TERMINAL_H

#include <csignal>
#include <cstddef>

struct Terminal {
  int keyboard = 0; // standard input
  bool keyboardtty = false;
  int screen = -1;         // where escape sequences go: a terminal, or -1 for none
  bool screenkeys = false; // bytes read from the screen's terminal are keystrokes too
  bool ended = false;      // the keyboard has reported the end of its input
  // EL blanks in the current background colour (terminfo's `bce`): true
  // unless the screen's terminfo entry says it does not.
  bool erasesincolour = true;
  // The PC attribute that textattr set last, -1 before the first: what the
  // way out resets and a continued program sets again.
  volatile sig_atomic_t attribute = -1;
};

Terminal &terminal();

// The screen's size in cells: the terminal window's, asked of the terminal
// again after every resize (SIGWINCH) or stop, so a resized window counts
// from the next operation; 80 x 25 where it cannot be learnt (no terminal,
// or a size of 0).
struct Window {
  int columns;
  int rows;
};
Window windowsize();

// Whether the terminal on `fd` erases in the current background colour, as
// the terminfo entry named by TERM says (`bce`). True when TERM is unset or
// names no entry, since most terminals do.
bool erasesincolour(int fd);

// The SGR sequence that sets a PC attribute's colours, "ESC [ 0 ; fg ; bg
// (; 5) m", written to `out` (ATTRIBUTE_SEQUENCE_SIZE bytes at least); its
// length. Async-signal-safe.
constexpr std::size_t ATTRIBUTE_SEQUENCE_SIZE = 16;
std::size_t attributesequence(int attribute, char *out);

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
