// The screen is a VT terminal, and the screen's size is the terminal
// window's (80 x 25 where it cannot be learnt). Every byte the console sends
// goes out here. Sequences sent, each where terminfo says the terminal has
// it (terminal.h: Capabilities):
//   SGR  ESC [ 0 ; fg ; bg (; 5) m   textattr, on a terminal with colours;
//                                    again after a stop
//   SGR  ESC [ 0 m                   on every way out and at a stop, where
//                                    the program set colours: the shell's
//                                    own colours back
//   CUP  ESC [ row ; column H        gotoxy
//   EL   ESC [ K                     clreol, where the terminal erases in the
//                                    current background (terminfo's bce) or
//                                    has no colours to keep
//   ESC 7  ESC [ ? 7 l  blanks  ESC [ ? 7 h  ESC 8
//                                    clreol elsewhere, and each row that the
//                                    program's texts scroll in there: the
//                                    blanks take the current colours,
//                                    autowrap is off so none spills onto the
//                                    next row, and the cursor is put back
//   DSR  ESC [ 6 n                   wherey, and the row of a progress line
//                                    after a continue; the reply ESC [ row ;
//                                    column R is read by the keyboard
//   ESC 7  ESC [ r  ESC [ 9999 ; 9999 H  DSR  ESC 8
//                                    the window's size, where the kernel
//                                    knows none (a serial line): the reply
//                                    names the bottom right cell, as xterm's
//                                    resize learns it
//   ESC [ 22 ; 0 t  OSC 2 ; title BEL   at start and after a stop: the title
//   ESC [ 23 ; 0 t                   on every way out and at a stop: the old
//                                    title back (xterm's title stack)
// A terminal without cursor moves (dumb) gets text alone: a move to column 1
// of the cursor's own row is a carriage return, other moves, erases and
// cursor reports are left out. So does a progress line continued in the
// background, whose row cannot be asked for there.
// Texts and sequences go to standard output, in order, held as pacing.h
// says. Redirected output is plain text, with no sequences in it: those go
// to the controlling terminal, or nowhere.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/drivepath.h"
#include "platform/pacing.h"
#include "platform/terminal.h"

namespace {

Window known = {80, 25};

// Where the cursor should be, followed through every text and move: the
// answer to wherey when the terminal gives none.
int lastrow = 1;
int lastcolumn = 1;
// A character has landed in the last column: as on a VT terminal, the next
// one goes on at the start of the next row, and a line feed moves just once.
bool wrapping = false;
// A progress line is being drawn: texts without a line feed are cut at the
// window's last column (inplace).
bool cutting = false;
// The terminal's row of the cursor is not known since a continue in the
// background: the progress line is redrawn with a carriage return (inplace).
bool rowunknown = false;

// The title sequences, made once at start so that a signal handler can send
// them: save the old title and set the program's; give the old one back.
char settitle[320];
std::size_t settitlelength = 0;
const char restoretitle[] = "\x1b[23;0t";
volatile sig_atomic_t titleset = 0; // the program's title is on the stack's top

void control(const char *sequence) { toscreen(sequence, std::strlen(sequence)); }

// A row of blanks in the current colours from the cursor on, the cursor
// left where it was. With autowrap off, blanks past the last column land in
// it, so the count need not rest on the followed column.
void blankrow() {
  const char savecursor[] = "\x1b\x37", restorecursor[] = "\x1b\x38"; // ESC 7, ESC 8
  std::string blanks = std::string(savecursor) + "\x1b[?7l";
  blanks.append(static_cast<std::size_t>(windowsize().columns), ' ');
  blanks += std::string("\x1b[?7h") + restorecursor;
  toscreen(blanks.data(), blanks.size());
}

// Rows that scroll in take the current background only on a terminal with
// bce; elsewhere the program paints them itself.
bool paintsscrolledrows() {
  const Terminal &t = terminal();
  return t.can.cursor && t.can.colour && !t.can.erasesincolour && t.attribute >= 0;
}

// What a character printed does to the followed cursor and the screen.
enum Step { MOVED, SCROLLED, PAST_EDGE };

// Moves the followed cursor over one printed character. A line feed, or a
// character past the last column, goes on at column 1 of the next row, and
// on the bottom row scrolls the screen; while a progress line is drawn, a
// character past the last column is cut instead.
Step advance(char c, const Window &window) {
  if (wrapping && cutting && c != '\n' && c != '\r' && c != '\b')
    return PAST_EDGE;
  Step step = MOVED;
  if (c == '\n' || (wrapping && c != '\r' && c != '\b')) {
    step = lastrow == window.rows ? SCROLLED : MOVED;
    lastrow = step == SCROLLED ? lastrow : lastrow + 1;
    lastcolumn = 1;
    wrapping = false;
  }
  if (c == '\r') {
    lastcolumn = 1;
  } else if (c == '\b') {
    lastcolumn = !wrapping && lastcolumn > 1 ? lastcolumn - 1 : lastcolumn;
  } else if (c != '\n') {
    wrapping = lastcolumn == window.columns;
    lastcolumn = wrapping ? lastcolumn : lastcolumn + 1;
    return step;
  }
  wrapping = false;
  return step;
}

// Sends a text through `send`, following the cursor through it. Where rows
// scrolled in are not painted by the terminal, each one that the text brings
// in is painted: after its line feed, or, for a wrap at the bottom row, after
// a line feed sent in the wrap's place. While a progress line is drawn, a
// text with no line feed is cut at the last column; one with a line feed
// ends the cut and wraps.
void sendtext(const char *text, std::size_t length, bool onscreen, void (*send)(const char *, std::size_t)) {
  const Window window = windowsize();
  const bool paint = onscreen && paintsscrolledrows();
  if (cutting && std::memchr(text, '\n', length) != nullptr)
    cutting = false;
  std::size_t from = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const Step step = advance(text[i], window);
    if (step == PAST_EDGE) {
      length = i;
      break;
    }
    if (step != SCROLLED || !paint)
      continue;
    if (text[i] == '\n') {
      send(text + from, i + 1 - from);
      from = i + 1;
    } else {
      send(text + from, i - from);
      send("\n", 1);
      from = i;
    }
    blankrow();
  }
  if (from < length)
    send(text + from, length - from);
}

void tostdout(const char *bytes, std::size_t length) {
  Printing printing;
  std::fwrite(bytes, 1, length, stdout);
}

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

// Asks the terminal where the cursor is; false when it does not answer. A
// cell the terminal reports is on the screen, whatever size was believed.
bool askcursor(const char *query, Report *report) {
  windowsize(); // a size still to be asked is asked first, and the answer then raises it
  control(query);
  writeheld();
  if (!readcursorreport(report))
    return false;
  known.rows = report->row > known.rows ? report->row : known.rows;
  known.columns = report->column > known.columns ? report->column : known.columns;
  return true;
}

// The window's size: the kernel's, or where it has none (0, as on a serial
// line) the terminal's own answer, as xterm's resize asks it: the cursor
// saved, the scroll region reset, a move to a cell far past the bottom right
// corner, which the terminal stops at the corner, and a cursor report.
Window asksize() {
  struct winsize size = {};
  const Terminal &t = terminal();
  if (t.screen < 0 || ioctl(t.screen, TIOCGWINSZ, &size) != 0)
    return {80, 25};
  if (size.ws_col > 0 && size.ws_row > 0)
    return {size.ws_col, size.ws_row};
  Report corner;
  known = {0, 0};
  if (t.can.cursor && inforeground(t.screen) && askcursor("\x1b\x37\x1b[r\x1b[9999;9999H\x1b[6n\x1b\x38", &corner))
    return {corner.column, corner.row};
  return {80, 25};
}

// The title names the program and drive A; control characters (C0, DEL and
// C1 in UTF-8) would end or garble the sequence, and are left out.
void maketitle() {
  std::string title = "\x1b[22;0t\x1b]2;zantorix: ";
  const unsigned char *name = reinterpret_cast<const unsigned char *>(drivepath());
  for (std::size_t i = 0; name[i] != 0 && title.size() < sizeof settitle - 2; ++i) {
    if (name[i] < 0x20 || name[i] == 0x7f)
      continue;
    if (name[i] == 0xc2 && name[i + 1] >= 0x80 && name[i + 1] <= 0x9f) {
      ++i;
      continue;
    }
    title += static_cast<char>(name[i]);
  }
  title += '\x07';
  std::memcpy(settitle, title.data(), title.size());
  settitlelength = title.size();
}

// The row of a line drawn in place once the program was continued.
int rowaftercontinue() {
  Terminal &t = terminal();
  t.continued = 0;
  Report report;
  if (!inforeground(t.screen) || !t.can.cursor || !askcursor("\x1b[6n", &report)) {
    // Continued in the background (bg), where a read of the terminal's
    // answer would stop the program (SIGTTIN), or on a terminal that does
    // not answer: the line goes on at the start of a line of its own, and is
    // redrawn over itself with carriage returns until a row is known again.
    rowunknown = true;
    sendtext("\r\n", 2, true, toscreen);
    return lastrow;
  }
  // Continued in the foreground: the shell has printed below the line, and
  // the line goes on below what it printed.
  lastrow = report.row;
  if (report.column > 1)
    sendtext("\r\n", 2, true, toscreen);
  return lastrow;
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
    tostdout(bytes, length);
  else if (t.screen >= 0)
    writeall(t.screen, bytes, length);
}

Window windowsize() {
  // Cleared before the size is asked: a resize while it is asked for is
  // asked for again at the next call.
  Terminal &t = terminal();
  if (t.resized) {
    t.resized = 0;
    known = asksize();
  }
  return known;
}

void screenopen() {
  const Terminal &t = terminal();
  if (t.screen < 0 || !t.can.title)
    return;
  maketitle();
  writeall(t.screen, settitle, settitlelength);
  titleset = 1;
}

void leavescreen() {
  const Terminal &t = terminal();
  if (t.screen < 0)
    return;
  if (t.attribute >= 0)
    writeall(t.screen, "\x1b[0m", 4);
  if (titleset) {
    writeall(t.screen, restoretitle, sizeof restoretitle - 1);
    titleset = 0;
  }
}

void retakescreen() {
  const Terminal &t = terminal();
  if (t.screen < 0)
    return;
  // A stop that the program did not see (SIGSTOP) gave nothing back.
  if (settitlelength > 0 && !titleset) {
    writeall(t.screen, settitle, settitlelength);
    titleset = 1;
  }
  if (t.attribute < 0)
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
  sendtext(text, static_cast<std::size_t>(length), terminal().screen == STDOUT_FILENO, tostdout);
}

void echokey(const char *text) {
  if (terminal().keyboardtty)
    sendtext(text, std::strlen(text), true, toscreen);
}

void textattr(int attribute) {
  Terminal &t = terminal();
  if (!t.can.colour)
    return;
  char sequence[ATTRIBUTE_SEQUENCE_SIZE];
  std::size_t length = attributesequence(attribute, sequence);
  t.attribute = attribute;
  toscreen(sequence, length);
}

void gotoxy(int column, int row) {
  const Window window = windowsize();
  if (column < 1 || column > window.columns || row < 1 || row > window.rows)
    return;
  if (!terminal().can.cursor || rowunknown) {
    if (column == 1 && row == lastrow)
      control("\r");
    else
      return;
  } else {
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
    control(sequence);
  }
  lastrow = row;
  lastcolumn = column;
  wrapping = false;
}

void clreol() {
  const Capabilities &can = terminal().can;
  if (!can.cursor)
    return;
  // Without colours, the terminal's own background is the only one.
  if (can.erasesincolour || !can.colour)
    control("\x1b[K");
  else
    blankrow();
}

int screenheight() { return windowsize().rows; }

int wherey() {
  Terminal &t = terminal();
  Report report;
  // A row the terminal gives now is below whatever the shell printed during
  // a stop: a line begun on it need not move (inplace).
  if (t.screen >= 0 && t.can.cursor && askcursor("\x1b[6n", &report)) {
    lastrow = report.row;
    t.continued = 0;
    rowunknown = false;
  }
  return t.screen < 0 ? 1 : lastrow;
}

int inplace(int row) {
  Terminal &t = terminal();
  if (t.continued && t.screen >= 0)
    row = rowaftercontinue();
  cutting = true;
  return row;
}
