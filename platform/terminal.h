// What the console's parts share on Linux, by file: which descriptors are the
// keyboard and the screen and what the terminal can do; the bytes sent to
// the screen (screen.cpp); the reads of the keyboard (keyboard.cpp); the
// terminal's mode and the signals (terminal.cpp); terminfo (terminfo.cpp);
// the character set and the cells a character takes (cells.cpp).
// The real platform's own: no part of the seam, never seen by the program or
// the fake.
#ifndef ZANTORIX_PLATFORM_TERMINAL_H
#define ZANTORIX_PLATFORM_TERMINAL_H

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>

// What the screen's terminal can do, from its terminfo entry (terminfo.cpp).
struct Capabilities {
  // Cursor moves and erases (`cup` and `el`); without them nothing but text
  // and carriage returns is sent.
  bool cursor = true;
  // Colours (`colors`), unless NO_COLOR asks for none; without them no
  // colour is set, and an erase has no background to keep.
  bool colour = true;
  // EL blanks in the current background colour (`bce`), and so do the rows
  // that scroll in.
  bool erasesincolour = true;
  // The window title can be saved and given back (xterm's title stack, the
  // extended `XT` flag).
  bool title = false;
};

struct Terminal {
  int keyboard = 0; // standard input
  bool keyboardtty = false;
  int screen = -1;         // where escape sequences go: a terminal, or -1 for none
  bool screenkeys = false; // bytes read from the screen's terminal are keystrokes too
  bool ended = false;      // the keyboard has reported the end of its input
  Capabilities can;
  // The PC attribute that textattr set last, -1 before the first: what the
  // way out resets and a continued program sets again.
  volatile sig_atomic_t attribute = -1;
  // The window may have another size: set at start, on SIGWINCH and on a
  // continue, during a stop the window may have changed unseen.
  volatile sig_atomic_t resized = 1;
  // Continued after a stop: the shell may have printed below the program's
  // last row meanwhile. Cleared once that is seen to.
  volatile sig_atomic_t continued = 0;
  // How many times the program was continued, never cleared.
  volatile sig_atomic_t continues = 0;
  // A resize or a continue came since the last catchup: a wait for a key
  // must not begin before the screen is seen to.
  volatile sig_atomic_t woken = 0;
  // Standard output's buffer is being filled or written out, or the screen's
  // bytes and the followed cursor disagree for a moment: a stop then waits
  // until that is over (stoppending).
  volatile sig_atomic_t printing = 0;
  volatile sig_atomic_t stoppending = 0;
};

Terminal &terminal();

// Held for each use of standard output's buffer; uses may nest. A stop (^Z)
// that came meanwhile is made at the end of the outermost.
struct Printing {
  sig_atomic_t before = terminal().printing;
  Printing() { terminal().printing = 1; }
  ~Printing() {
    Terminal &t = terminal();
    t.printing = before;
    if (before == 0 && t.stoppending) {
      t.stoppending = 0;
      std::raise(SIGTSTP);
    }
  }
  Printing(const Printing &) = delete;
  Printing &operator=(const Printing &) = delete;
};

// terminfo.cpp: what the terminal named by TERM can do.
Capabilities capabilities(int fd);

// screen.cpp: every byte sent to the screen.

// The screen's size in cells: the terminal window's, asked again after
// every resize or stop; learnt from the terminal itself where the kernel
// knows no size (a serial line); 80 x 25 where neither gives one.
struct Window {
  int columns;
  int rows;
};
Window windowsize();

// Writes all of `length` bytes to a descriptor; EINTR is retried, a failure
// (a terminal that hung up) is given up silently.
void writeall(int fd, const char *data, std::size_t length);

// Sends bytes to the screen: through standard output's buffer when that is
// the terminal, so they keep their place among the texts; straight to the
// controlling terminal when the output goes elsewhere; nowhere without one.
void toscreen(const char *bytes, std::size_t length);

// The title set, once the screen is known (consoleopen).
void screenopen();
// The screen as the program found it, for the shell: colours reset (SGR 0),
// the cursor at the start of a row (a line end where it stood past column 1,
// in the foreground) and the old title given back. Async-signal-safe.
void leavescreen();
// Back from a stop: the program's title and colours again. Async-signal-safe.
void retakescreen();
// Before every wait for a key: a resize or a continue since the last output
// is seen to now, in the foreground (screen.cpp says how), so that the
// screen is right while the program waits.
void catchup();

// cells.cpp: the character set and the cells of the screen.

// Text typed and shown is UTF-8: the locale's character set is, or the
// terminal's iutf8 flag is set (as the kernel's own line editing takes it).
bool textisutf8();
// The cells a character takes on the screen, as the C library's wcwidth
// gives them for the locale (C.UTF-8's where the locale is no UTF-8 one): 0
// for a combining mark and for a control character, 2 for a wide one, 1 for
// the rest, a code the C library does not know included.
int cellwidth(char32_t c);

// One character as the screen takes it: its bytes, its code (a control
// character is known by what it does) and the cells it fills.
struct Character {
  const char *bytes;
  std::size_t length;
  char32_t code;
  int cells;
};
// Splits bytes into characters, each given to `each` in turn: in UTF-8 a
// whole sequence is one, and a byte that begins none is a character of its
// own, one cell, as a terminal shows it; otherwise every byte is one, one
// cell. The first bytes of a sequence not yet whole wait in `pending` for the
// next call.
void characters(const char *bytes, std::size_t length, std::string &pending,
                const std::function<void(const Character &)> &each);

// terminal.cpp: the terminal's mode and the signals.

// The program's process group is the foreground one of the terminal on
// `fd`, or `fd` is no controlling terminal: the program may change its mode
// and read it without being stopped (SIGTTOU, SIGTTIN). Async-signal-safe.
bool inforeground(int fd);

// keyboard.cpp: every read of the keyboard or of the screen's terminal.

// Waits up to `milliseconds` (-1: for ever) for `fd` to have bytes; EINTR
// ends the wait early, and so does a resize or a continue, even one that
// came just before the wait for ever began (`woken`). True when bytes (or
// the end of input) wait.
bool waitreadable(int fd, int milliseconds);

// The terminal's answer to a cursor report (DSR) just sent: ESC [ row ;
// column R, read out of the input, keys typed around it staying queued. False
// when no answer came within a second.
struct Report {
  int row;
  int column;
};
bool readcursorreport(Report *report);

#endif
