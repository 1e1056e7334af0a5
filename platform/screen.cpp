// The screen is a VT terminal, and the screen's size is the terminal
// window's (80 x 25 where it cannot be learnt). Every byte the console sends
// goes out here. Sequences sent:
//   SGR  ESC [ 0 ; fg ; bg (; 5) m   textattr; again after a stop
//   SGR  ESC [ 0 m                   on every way out and at a stop, where
//                                    the program set colours: the shell's
//                                    own colours back
//   CUP  ESC [ row ; column H        gotoxy
//   EL   ESC [ K                     clreol, where the terminal erases in the
//                                    current background (terminfo's bce)
//   ESC 7  ESC [ ? 7 l  blanks  ESC [ ? 7 h  ESC 8
//                                    clreol elsewhere: the blanks take the
//                                    current colours, autowrap is off so none
//                                    spills onto the next row, and the cursor
//                                    is put back where it was
//   DSR  ESC [ 6 n                   wherey; the reply ESC [ row ; column R is
//                                    read by the keyboard (keyboard.cpp)
// Texts and sequences go to standard output, in order, held as pacing.h
// says. Redirected output is plain text, with no sequences in it: those go
// to the controlling terminal, or nowhere.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/pacing.h"
#include "platform/terminal.h"

namespace {

// Where the cursor should be, followed through every text and move: the
// answer to wherey when the terminal gives none.
int lastrow = 1;
int lastcolumn = 1;
// A character has landed in the last column: as on a VT terminal, the next
// one goes on at the start of the next row, and a line feed moves just once.
bool wrapping = false;

void nextrow(const Window &window) {
  lastcolumn = 1;
  wrapping = false;
  lastrow = lastrow < window.rows ? lastrow + 1 : window.rows; // the bottom row scrolls
}

void follow(const char *text, std::size_t length) {
  const Window window = windowsize();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') {
      nextrow(window);
      continue;
    }
    if (wrapping)
      nextrow(window);
    if (lastcolumn < window.columns)
      ++lastcolumn;
    else
      wrapping = true;
  }
}

void control(const char *sequence) { toscreen(sequence, std::strlen(sequence)); }

// The SGR sequence that sets a PC attribute's colours, "ESC [ 0 ; fg ; bg
// (; 5) m", written to `out`; its length. Async-signal-safe.
constexpr std::size_t ATTRIBUTE_SEQUENCE_SIZE = 16;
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

// The window's size, asked of the terminal. A serial line or a console that
// was never told its size reports 0.
Window asksize() {
  struct winsize size = {};
  int screen = terminal().screen;
  if (screen < 0 || ioctl(screen, TIOCGWINSZ, &size) != 0)
    return {80, 25};
  return {size.ws_col > 0 ? size.ws_col : 80, size.ws_row > 0 ? size.ws_row : 25};
}

} // namespace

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
  Terminal &t = terminal();
  if (t.resized) {
    t.resized = 0;
    known = asksize();
  }
  return known;
}

void screenopen() {}

void leavescreen() {
  const Terminal &t = terminal();
  if (t.screen >= 0 && t.attribute >= 0)
    writeall(t.screen, "\x1b[0m", 4);
}

void retakescreen() {
  const Terminal &t = terminal();
  if (t.screen < 0 || t.attribute < 0)
    return;
  char sequence[ATTRIBUTE_SEQUENCE_SIZE];
  writeall(t.screen, sequence, attributesequence(t.attribute, sequence));
}

void cprintf(const char *format, ...) {
  char small[512];
  std::va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0)
    return;
  std::string large;
  const char *text = small;
  if (static_cast<std::size_t>(length) >= sizeof small) {
    large.resize(static_cast<std::size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    text = large.data();
  }
  std::fwrite(text, 1, static_cast<std::size_t>(length), stdout);
  follow(text, static_cast<std::size_t>(length));
}

void echokey(const char *text) {
  if (terminal().keyboardtty)
    toscreen(text, std::strlen(text));
}

void textattr(int attribute) {
  char sequence[ATTRIBUTE_SEQUENCE_SIZE];
  std::size_t length = attributesequence(attribute, sequence);
  terminal().attribute = attribute;
  toscreen(sequence, length);
}

void gotoxy(int column, int row) {
  const Window window = windowsize();
  if (column < 1 || column > window.columns || row < 1 || row > window.rows)
    return;
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  control(sequence);
  lastrow = row;
  lastcolumn = column;
  wrapping = false;
}

void clreol() {
  if (terminal().can.erasesincolour) {
    control("\x1b[K");
    return;
  }
  // A whole row of blanks: with autowrap off, those past the last column
  // land in it, so the count need not rest on the followed column.
  const char savecursor[] = "\x1b\x37", restorecursor[] = "\x1b\x38"; // ESC 7, ESC 8
  std::string blanks = std::string(savecursor) + "\x1b[?7l";
  blanks.append(static_cast<std::size_t>(windowsize().columns), ' ');
  blanks += std::string("\x1b[?7h") + restorecursor;
  toscreen(blanks.data(), blanks.size());
}

int screenheight() { return windowsize().rows; }

int wherey() {
  if (terminal().screen < 0)
    return 1;
  control("\x1b[6n");
  writeheld();
  Report report;
  if (readcursorreport(&report))
    lastrow = report.row;
  return lastrow;
}
