// The screen is a VT terminal, and the screen's size is the terminal
// window's (80 x 25 where it cannot be learnt). Every byte the console sends
// goes out here. Sequences sent, each where terminfo says the terminal has
// it (terminal.h: Capabilities):
//   SGR  ESC [ 0 ; fg ; bg (; 5) m   textattr, on a terminal with colours;
//                                    again after a stop
//   SGR  ESC [ 0 m                   on every way out and at a stop, where
//                                    the program set colours: the shell's
//                                    own colours back
//   CUP  ESC [ row ; column H        gotoxy; and the cell an erase goes back
//                                    to across a row's edge, and the rows
//                                    painted after a resize or a continue
//   EL   ESC [ K                     clreol, where the terminal erases in the
//                                    current background (terminfo's bce) or
//                                    has no colours to keep
//   ESC 7  ESC [ ? 7 l  blanks  ESC [ ? 7 h  ESC 8
//                                    clreol elsewhere, and each row that the
//                                    program's texts scroll in there: the
//                                    blanks take the current colours,
//                                    autowrap is off so none spills onto the
//                                    next row, and the cursor is put back
//                                    (autowrap left off within a line drawn
//                                    in place)
//   ESC [ ? 7 l ... ESC [ ? 7 h      around a line drawn in place (inplace),
//                                    from its first redraw to the text that
//                                    ends it, and before any wait, stop or
//                                    way out: autowrap off, so that it wraps
//                                    in no window, known or not yet
//   CR LF                            at a stop and on every way out, where
//                                    the cursor stands past column 1, and
//                                    after a continue where the shell left
//                                    it so: a row of its own
//   BS SP BS                         an erase of a typed character, cell by
//                                    cell, within its row
//   DSR  ESC [ 6 n                   wherey, and the cursor once the window
//                                    was resized or the program continued;
//                                    the reply ESC [ row ; column R is read
//                                    by the keyboard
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
// cursor reports are left out.
//
// The cursor is followed through everything sent, by cells: a character
// takes as many as the C library's wcwidth says (cells.cpp), a tab goes on
// to the next multiple of eight. What the current row holds since its line
// began (the line: the prompt and what was typed) is kept, so that an erase
// takes back exactly the cells its character took, and so that the line can
// be shown again after a stop.
//
// The shell may own the terminal between two calls: a resize (SIGWINCH) or
// a stop and continue is seen to at the next call or wait for a key
// (catchup). In the foreground the cursor is then asked for: after a resize
// a line drawn in place keeps to the row the terminal moved it to and the
// rows a larger window brought in are painted; after a continue the line
// goes on at the start of a row of its own below what the shell printed, the
// rows below painted again. In the background (bg) nothing is asked and a
// line drawn in place is not drawn at all: what it ends with is printed once
// it ends, on a row of its own, so nothing lands on the shell's prompt or on
// what the user types there.
//
// Texts and sequences go to standard output, in order, held as pacing.h
// says. Redirected output is plain text, whole, with no sequences in it:
// those go to the controlling terminal, or nowhere.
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
#include <vector>

#include "platform/console.h"
#include "platform/drivepath.h"
#include "platform/pacing.h"
#include "platform/terminal.h"

namespace {

// ---------------------------------------------------------------- the state

Window known = {80, 25};
bool sized = false; // the window's size has been learnt once
// The window changed since the cursor was last known: a terminal may have
// moved its rows, and rewrapped them, as the window shrank or grew.
bool moved = false;
bool grew = false;

// Where the cursor should be, followed through every text and move. A
// character in the last column leaves it there, wrapping: as on a VT
// terminal, the next one goes on at the start of the next row, and a line
// feed moves just once.
struct Cursor {
  int row = 1;
  int column = 1;
  bool wrapping = false;
};
Cursor at;
// The cursor is past column 1, for the signal handlers.
volatile sig_atomic_t midrow = 0;

// The line: the bytes sent to the screen since the last line feed or cursor
// move, the column it began in, and the rows it has wrapped onto since.
// before[i] is the cursor's place before byte i, in cells from the start of
// the line's first row: where an erase of the character there goes back to.
std::string line;
std::vector<int> before;
int linecolumn = 1;
int down = 0;
// The first bytes of a UTF-8 character whose last ones have not come yet:
// held back, since the cells it takes decide where it goes.
std::string partial;

// A progress line is being drawn: texts without a line feed are cut at the
// window's last column (inplace). The terminal's autowrap is off meanwhile
// (`nowrap`), since a terminal may tell of a resize only after it has taken
// effect (tmux does, for resizes that come closer than a quarter of a
// second), and a redraw that wrapped then would scroll the screen.
bool cutting = false;
volatile sig_atomic_t nowrap = 0;
// How far the rows of the line drawn in place moved since the last inplace,
// as a resize seen to meanwhile found them (relearn).
int lineshift = 0;
// The terminal gave no row after a continue: a move to column 1 of the
// cursor's own row is a carriage return, as on a dumb terminal.
bool rowunknown = false;
// A line drawn in place while the program runs in the background: nothing of
// it is shown until a text ends it; `held` is what it holds so far.
bool hidden = false;
std::string held;

// The title sequences, made once at start so that a signal handler can send
// them: save the old title and set the program's; give the old one back.
char settitle[320];
std::size_t settitlelength = 0;
const char restoretitle[] = "\x1b[23;0t";
volatile sig_atomic_t titleset = 0; // the program's title is on the stack's top

// ------------------------------------------------------- bytes and erases

void control(const char *sequence) { toscreen(sequence, std::strlen(sequence)); }

void autowrap(bool on) {
  if (on == !nowrap)
    return;
  control(on ? "\x1b[?7h" : "\x1b[?7l");
  nowrap = on ? 0 : 1;
}

void tostdout(const char *bytes, std::size_t length) {
  Printing printing;
  std::fwrite(bytes, 1, length, stdout);
}

bool onscreen() { return terminal().screen == STDOUT_FILENO; }

void noteplace() { midrow = at.column > 1 || at.wrapping; }

void moveto(int row, int column) {
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  control(sequence);
  at = {row, column, false};
  noteplace();
}

// A row of blanks in the current colours from the cursor on, the cursor
// left where it was. With autowrap off, blanks past the last column land in
// it, so the count need not rest on the followed column.
void blankrow() {
  const char savecursor[] = "\x1b\x37", restorecursor[] = "\x1b\x38"; // ESC 7, ESC 8
  std::string blanks = std::string(savecursor) + "\x1b[?7l";
  blanks.append(static_cast<std::size_t>(windowsize().columns), ' ');
  blanks += std::string(nowrap ? "" : "\x1b[?7h") + restorecursor;
  toscreen(blanks.data(), blanks.size());
}

// Blanks from the cursor to the end of its row in the current colours; the
// cursor stays. Without colours, the terminal's own background is the only
// one.
void erasetoend() {
  const Capabilities &can = terminal().can;
  if (can.erasesincolour || !can.colour)
    control("\x1b[K");
  else
    blankrow();
}

// The program's colours are on the screen, and rows that scroll in or that
// the shell erased must be painted in them.
bool painting() {
  const Terminal &t = terminal();
  return t.can.cursor && t.can.colour && t.attribute >= 0;
}

// Rows that scroll in take the current background only on a terminal with
// bce; elsewhere the program paints them itself.
bool paintsscrolledrows() { return painting() && !terminal().can.erasesincolour; }

// Paints the rows from `first` to the bottom, the cursor left on the last:
// rows below the program's last line that the shell erased in its own
// colours (zsh does), or that a larger window brought in.
void paintfrom(int first) {
  if (!painting())
    return;
  for (int row = first; row <= windowsize().rows; ++row) {
    moveto(row, 1);
    erasetoend();
  }
}

// ------------------------------------------- the followed cursor, the line

// The line begins anew at the cursor.
void newline() {
  line.clear();
  before.clear();
  linecolumn = at.column;
  down = 0;
}

// The cursor's place in cells from the start of the line's first row.
int offset(const Window &window) { return down * window.columns + at.column - 1 + (at.wrapping ? 1 : 0); }

// What a character sent does to the followed cursor and the screen.
enum Step { MOVED, SCROLLED, PAST_EDGE };

// Moves the followed cursor over one character. A line feed, or a character
// that does not fit in the row, goes on at column 1 of the next row, and on
// the bottom row scrolls the screen; while a progress line is drawn, a
// character that does not fit is cut instead.
Step advance(const Character &c, const Window &window) {
  switch (c.code) {
  case '\n': {
    Step step = at.row == window.rows ? SCROLLED : MOVED;
    at = {step == SCROLLED ? at.row : at.row + 1, 1, false};
    newline();
    return step;
  }
  case '\r':
    at = {at.row, 1, false};
    newline();
    return MOVED;
  case '\b':
    if (!at.wrapping && at.column > 1)
      --at.column;
    at.wrapping = false;
    return MOVED;
  case '\t':
    // To the next tab stop, at most the last column; a tab never wraps.
    if (!at.wrapping)
      at.column = std::min(window.columns, (at.column - 1) / 8 * 8 + 9);
    return MOVED;
  default:
    break;
  }
  if (c.cells == 0)
    return MOVED;
  Step step = MOVED;
  if (at.wrapping || at.column + c.cells - 1 > window.columns) {
    if (cutting)
      return PAST_EDGE;
    step = at.row == window.rows ? SCROLLED : MOVED;
    at = {step == SCROLLED ? at.row : at.row + 1, 1, false};
    ++down;
  }
  at.column += c.cells;
  if (at.column > window.columns) {
    at.column = window.columns;
    at.wrapping = true;
  }
  return step;
}

// Sends a text to the screen through `send`, following the cursor through
// it and keeping the line. Where rows scrolled in are not painted by the
// terminal, each one that the text brings in is painted: after its line
// feed, or, for a wrap at the bottom row, after a line feed sent in the
// wrap's place. While a progress line is drawn, a text with no line feed is
// cut at the last column; one with a line feed ends the cut and wraps.
void follow(const char *text, std::size_t length, void (*send)(const char *, std::size_t)) {
  Printing printing; // a stop waits until the bytes and the cursor agree
  const Window window = windowsize();
  const bool paint = paintsscrolledrows();
  if (cutting && std::memchr(text, '\n', length) != nullptr) {
    cutting = false;
    lineshift = 0;
    autowrap(true);
  }
  std::string out;
  bool cut = false;
  characters(text, length, partial, [&](const Character &c) {
    if (cut)
      return;
    const int place = offset(window);
    const Step step = advance(c, window);
    if (step == PAST_EDGE) {
      cut = true;
      return;
    }
    if (step == SCROLLED && paint) {
      out += '\n';
      send(out.data(), out.size());
      out.clear();
      blankrow();
    }
    if (c.code != '\n') {
      out.append(c.bytes, c.length);
      if (c.code != '\r') {
        line.append(c.bytes, c.length);
        before.insert(before.end(), c.length, place);
      }
    } else if (step != SCROLLED || !paint) {
      out += '\n';
    }
  });
  if (!out.empty())
    send(out.data(), out.size());
  noteplace();
}

// The line as the window now lays it out, from the column it began in: the
// places before its bytes afresh, the rows it wraps onto (`down`), and the
// column it ends in, which is returned. The followed cursor stays.
int relayline(const Window &window) {
  const std::string bytes = std::move(line);
  const Cursor kept = at;
  const bool cut = cutting;
  cutting = false; // the terminal rewraps what it holds, cut or not
  at = {1, linecolumn, false};
  newline();
  std::string none;
  characters(bytes.data(), bytes.size(), none, [&](const Character &c) {
    const int place = offset(window);
    advance(c, window);
    line.append(c.bytes, c.length);
    before.insert(before.end(), c.length, place);
  });
  const int column = at.column;
  cutting = cut;
  at = kept;
  return column;
}

// ------------------------------------------------------------ the sequences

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

// ------------------------- the shell's turns: resizes, stops, the background

// The screen is the program's to draw on: it goes to standard output, a
// terminal that moves its cursor, and the program is in the foreground.
bool ownscreen() {
  const Terminal &t = terminal();
  return onscreen() && t.can.cursor && inforeground(t.screen);
}

// After a resize in the foreground: the cursor as the terminal has it now.
// A terminal that rewraps its rows (tmux) moves a wrapped line with the
// cursor; one that cuts them (xterm) keeps it on its row. A line drawn in
// place keeps to the rows it was moved to (`lineshift`), and the rows it was
// rewrapped onto below its first are blanked, since its redraws, cut, go to
// its first row alone. The rows a larger window brought in below are
// painted.
void relearn() {
  moved = false;
  const Window window = windowsize();
  const int firstrow = at.row - down;
  Report report;
  if (!askcursor("\x1b[6n", &report)) {
    at.row = std::min(at.row, window.rows);
    at.column = std::min(at.column, window.columns);
    noteplace();
    return;
  }
  rowunknown = false;
  const int column = relayline(window);
  const int rewrapped = down;
  const bool rewrap = down > 0 && report.column == column;
  at = {report.row, report.column, false};
  down = rewrap ? rewrapped : 0;
  noteplace();
  const Cursor kept = at;
  if (cutting) {
    lineshift += at.row - down - firstrow;
    for (int row = at.row - down + 1; row <= kept.row; ++row) {
      moveto(row, 1);
      erasetoend();
    }
  }
  if (grew && kept.row < window.rows)
    paintfrom(kept.row + 1);
  grew = false;
  if (at.row != kept.row || at.column != kept.column)
    moveto(kept.row, kept.column);
}

// After a continue in the foreground: the shell has printed below the
// program's rows, and left its cursor somewhere. The line goes on at the
// start of a row of its own there, the rows below it painted again (the
// shell may have erased them in its own colours). A terminal that does not
// answer gets a line end, and the line is drawn over itself with carriage
// returns until a row is known again (`rowunknown`).
void rowofitsown() {
  Terminal &t = terminal();
  t.continued = 0;
  moved = grew = false;
  Report report;
  if (!askcursor("\x1b[6n", &report)) {
    rowunknown = true;
    follow("\n", 1, toscreen);
    return;
  }
  rowunknown = false;
  at = {report.row, report.column, false};
  newline();
  if (report.column > 1)
    follow("\n", 1, toscreen);
  const int row = at.row;
  paintfrom(row);
  if (at.row != row || at.column != 1)
    moveto(row, 1);
}

// The line as it stood, again at the start of a row of its own below what
// the shell printed: the prompt and what was typed stand where the user
// looks, and what the screen shows is what the line holds.
void resume() {
  const std::string shown = line;
  rowofitsown();
  follow(shown.data(), shown.size(), toscreen);
}

// A resize or a continue since the last call is seen to before anything is
// drawn; in the background, once the program is back in the foreground.
void settle() {
  windowsize();
  const Terminal &t = terminal();
  if (!moved && !t.continued)
    return;
  if (!ownscreen())
    return;
  if (t.continued)
    resume();
  else
    relearn();
}

// The row of a line drawn in place, begun on `row`, as the shell and the
// window left it since the last call.
int placeline(int row) {
  Terminal &t = terminal();
  if (!onscreen() || !t.can.cursor)
    return row;
  windowsize();
  if (!inforeground(t.screen)) {
    // Continued in the background (bg), or started there: the cursor is
    // the shell's, and cannot be asked for without a stop (SIGTTIN).
    hidden = true;
    held.clear();
    return row;
  }
  hidden = false;
  held.clear();
  if (t.continued) {
    // The shell printed below the line: it goes on below what it printed.
    lineshift = 0;
    rowofitsown();
    return at.row;
  }
  if (moved)
    relearn();
  // The line stands on the rows it was drawn on, or on those the terminal
  // moved it to, and on one the window has.
  row = std::max(1, std::min(row + lineshift, windowsize().rows));
  lineshift = 0;
  return row;
}

} // namespace

// ---------------------------------------------- terminal.h and console.h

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
    const Window old = known;
    known = asksize();
    if (sized && (known.rows != old.rows || known.columns != old.columns)) {
      moved = true;
      grew = grew || known.rows > old.rows || known.columns > old.columns;
    }
    sized = true;
  }
  return known;
}

void catchup() {
  Terminal &t = terminal();
  t.woken = 0;
  if (t.screen < 0)
    return;
  autowrap(true); // no line is drawn in place while a key is waited for
  settle();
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
  if (nowrap) {
    writeall(t.screen, "\x1b[?7h", 5);
    nowrap = 0;
  }
  // The shell's next text (its prompt, or its notice of the stop) stands at
  // the start of a row, not glued onto the program's.
  if (midrow && inforeground(t.screen)) {
    writeall(t.screen, "\r\n", 2);
    midrow = 0;
  }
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
  const std::size_t size = static_cast<std::size_t>(length);
  // Redirected, the texts are kept whole; the screen's rules are its own.
  if (!onscreen()) {
    tostdout(text, size);
    return;
  }
  settle();
  if (hidden) {
    if (std::memchr(text, '\n', size) == nullptr) {
      held.append(text, size);
      return;
    }
    // The line's end, on a row of its own below the shell's prompt, which
    // holds the cursor somewhere that cannot be asked.
    hidden = false;
    cutting = false;
    const std::string shown = "\n" + held + std::string(text, size);
    held.clear();
    follow(shown.data(), shown.size(), tostdout);
    return;
  }
  follow(text, size, tostdout);
}

void echokey(const char *text) {
  if (!terminal().keyboardtty)
    return;
  settle();
  follow(text, std::strlen(text), toscreen);
}

bool eraseecho(const char *character, std::size_t length) {
  // Whether the character has a cell of its own, whether or not it was echoed.
  bool own = true;
  std::string none;
  characters(character, length, none, [&](const Character &c) { own = c.cells > 0 || c.code == '\t'; });
  if (!terminal().keyboardtty)
    return own;
  // The first bytes of a character still held back: they never reached the
  // screen.
  if (!partial.empty()) {
    partial.resize(partial.size() - std::min(partial.size(), length));
    return own;
  }
  settle();
  Printing printing;
  const Window window = windowsize();
  if (line.size() < length || line.compare(line.size() - length, length, character, length) != 0)
    return own; // no longer on the row: nothing to take back
  const int target = before[line.size() - length];
  const int cells = offset(window) - target;
  line.resize(line.size() - length);
  before.resize(line.size());
  if (cells <= 0)
    return own;
  const int rowsback = down - target / window.columns;
  if (!terminal().can.cursor || (rowsback == 0 && !at.wrapping)) {
    std::string rubout;
    for (int i = 0; i < cells; ++i)
      rubout += "\b \b";
    toscreen(rubout.data(), rubout.size());
    at.column = std::max(1, at.column - cells);
  } else {
    // Across a row's edge, where a backspace does not go, or from the last
    // column, where terminals differ on where it goes: the cell itself, and
    // the rest of the line's rows blanked.
    const int row = std::max(1, at.row - rowsback), column = target % window.columns + 1;
    const int last = at.row;
    for (int r = row; r <= last; ++r) {
      moveto(r, r == row ? column : 1);
      erasetoend();
    }
    moveto(row, column);
    down -= rowsback;
  }
  noteplace();
  return own;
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
  settle();
  const Window window = windowsize();
  if (column < 1 || column > window.columns || row < 1 || row > window.rows || (hidden && onscreen()))
    return;
  if (!terminal().can.cursor || rowunknown) {
    if (column != 1 || row != at.row)
      return;
    control("\r");
    at = {row, 1, false};
    noteplace();
  } else {
    moveto(row, column);
  }
  newline();
}

void clreol() {
  if (!terminal().can.cursor || (hidden && onscreen()))
    return;
  settle();
  erasetoend();
}

int screenheight() { return windowsize().rows; }

int wherey() {
  Terminal &t = terminal();
  settle();
  Report report;
  // A row the terminal gives now is below whatever the shell printed during
  // a stop: a line begun on it need not move (inplace).
  if (t.screen >= 0 && t.can.cursor && askcursor("\x1b[6n", &report)) {
    at = {report.row, report.column, false};
    noteplace();
    newline();
    t.continued = 0;
    rowunknown = false;
  }
  return t.screen < 0 ? 1 : at.row;
}

int inplace(int row) {
  row = placeline(row);
  cutting = true;
  if (onscreen() && terminal().can.cursor && !hidden)
    autowrap(false);
  return row;
}
