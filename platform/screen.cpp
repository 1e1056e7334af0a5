// The screen is a VT terminal, and the screen's size is the terminal
// window's (80 x 25 where it cannot be learnt). Sequences sent:
//   SGR  ESC [ 0 ; fg ; bg (; 5) m   textattr
//   CUP  ESC [ row ; column H        gotoxy
//   EL   ESC [ K                     clreol, where the terminal erases in the
//                                    current background (terminfo's bce)
//   ESC 7  ESC [ ? 7 l  blanks  ESC [ ? 7 h  ESC 8
//                                    clreol elsewhere: the blanks take the
//                                    current colours, autowrap is off so none
//                                    spills onto the next row, and the cursor
//                                    is put back where it was
//   DSR  ESC [ 6 n                   wherey; the reply ESC [ row ; column R is read
//                                    out of the keyboard input, keys around it kept
// Text and sequences for the terminal go to standard output, in order, and
// are held until the program waits for a key or a cursor report, or ends, or
// begins a transfer on a drive slow enough to watch (pacing.h). So a redraw
// of a progress line reaches the terminal whole, in one write instead of one
// per piece, and on a real drive is on the screen while its track is read or
// written. Redirected output is plain text, buffered, with no sequences in
// it: those go to the controlling terminal, or nowhere.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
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

// Finds "ESC [ row ; column R" in `bytes`; returns its row, or 0.
int findreport(const std::string &bytes, std::size_t *start, std::size_t *end) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    int row = 0, column = 0;
    std::size_t i = at + 2;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
      row = row * 10 + (bytes[i++] - '0');
    if (i >= bytes.size() || bytes[i] != ';')
      continue;
    std::size_t digits = ++i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
      column = column * 10 + (bytes[i++] - '0');
    if (i < bytes.size() && bytes[i] == 'R' && i > digits && row > 0) {
      *start = at;
      *end = i + 1;
      return row;
    }
  }
  return 0;
}

} // namespace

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
  if (terminal().erasesincolour) {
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
  Terminal &t = terminal();
  if (t.screen < 0)
    return 1;
  int from = t.screenkeys ? t.keyboard : t.screen;
  control("\x1b[6n");
  writeheld();
  std::string bytes;
  // A terminal answers at once; one that never does must not hang the job.
  for (int waits = 0; waits < 20; ++waits) {
    if (!waitreadable(from, 50))
      continue;
    char chunk[64];
    ssize_t got = read(from, chunk, sizeof chunk);
    if (got <= 0)
      break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0, end = 0;
    if (int row = findreport(bytes, &start, &end)) {
      bytes.erase(start, end - start);
      if (t.screenkeys)
        queuekeybytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
      lastrow = row;
      return row;
    }
  }
  if (t.screenkeys)
    queuekeybytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  return lastrow;
}
