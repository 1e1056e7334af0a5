// The console: a model of the text screen and a scripted keyboard.
//
// The screen is 80 x 25 unless a test gives it the size of another window. It
// behaves as the program expects of a PC text console: printed characters
// take the attribute of the cell they land in; a line feed goes to column 1 of
// the next row; a character printed past the last column goes on at column 1
// of the next row (the wrap waits for that character, as on a VT terminal, so
// a text of exactly the width and a line feed leave no blank row); on the
// bottom row both scroll the screen up, and the row that comes in is blank in
// the current attribute. A line drawn in place (inplace) is cut at the last
// column, as the real console cuts it, until a text with a line feed. A tab
// goes on to the next multiple of eight. An erased echo takes back the cells
// its echo took: a tab's own, two for a wide character and none for a
// combining mark, as the C library's wcwidth has them for C.UTF-8.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <functional>
#include <locale.h>
#include <string>
#include <vector>

#include "fake.h"
#include "internal.h"
#include "platform/console.h"

namespace {

int width = 80, height = 25; // the window
std::vector<std::vector<fake::Cell>> screen(25, std::vector<fake::Cell>(80, {' ', 0x07}));
int cx = 1, cy = 1; // the cursor
bool pendingwrap = false;
int current = 0x07;
bool cutting = false;  // a line drawn in place: cut at the last column (inplace)
int continuedat = 0;   // a stop and continue left the cursor here: the next inplace moves the line
int shrunk = 0;        // rows the window's top lost since the last inplace, as a shrink scrolls them off
std::vector<int> tabs; // the cells of each tab echoed, the last one last

std::string printedbytes;
std::string echo;

struct Arrival {
  fake::Op op;
  int nth;
  std::string keys;
};
std::deque<int> keys;
std::vector<Arrival> arrivals;
// A watched text, and how far the output has been searched for it.
struct Watch {
  std::string text;
  std::function<void()> action;
  std::size_t searched = 0;
};
std::vector<Watch> watches;
int getches = 0, kbhits = 0, claimedwaits = 0;
LineKeys editkeys = {0x7f, 0x15, 0x17, false};

std::vector<fake::Cell> blankrow(int attribute) {
  return std::vector<fake::Cell>(static_cast<std::size_t>(width), {' ', static_cast<unsigned char>(attribute)});
}

fake::Cell &at(int c, int r) { return screen[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]; }

void scrollup() {
  screen.erase(screen.begin());
  screen.push_back(blankrow(current));
}

void linefeed() {
  cx = 1;
  pendingwrap = false;
  if (cy == height)
    scrollup();
  else
    ++cy;
}

void put(char ch) {
  if (ch == '\n') {
    linefeed();
    return;
  }
  if (ch == '\b') {
    pendingwrap = false;
    if (cx > 1)
      --cx;
    return;
  }
  if (ch == '\t') {
    if (!pendingwrap)
      cx = std::min(width, (cx - 1) / 8 * 8 + 9);
    return;
  }
  if (pendingwrap)
    linefeed();
  at(cx, cy).ch = ch;
  if (cx == width)
    pendingwrap = true;
  else
    ++cx;
}

void show(const std::string &text) {
  if (text.find('\n') != std::string::npos)
    cutting = false;
  for (char ch : text) {
    if (cutting && pendingwrap)
      return;
    put(ch);
  }
}

} // namespace

namespace fake::internal {

int occurrences(const std::string &text, std::size_t *searched) {
  int found = 0;
  for (std::size_t at = printedbytes.find(text, *searched); at != std::string::npos;
       at = printedbytes.find(text, *searched)) {
    ++found;
    *searched = at + text.size();
  }
  if (printedbytes.size() >= text.size())
    *searched = std::max(*searched, printedbytes.size() - text.size() + 1);
  return found;
}

} // namespace fake::internal

namespace {} // namespace

void cprintf(const char *format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(static_cast<std::size_t>(length < 0 ? 0 : length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  printedbytes += text;
  fake::internal::logprint(text);
  show(text);
  fake::internal::diskprompts();
  // By index: an action may add watches of its own, which look from here on.
  for (std::size_t i = 0, n = watches.size(); i < n; ++i) {
    auto action = watches[i].action; // the vector may grow under it
    for (int found = fake::internal::occurrences(watches[i].text, &watches[i].searched); found > 0; --found)
      action();
  }
}

void textattr(int attribute) {
  current = attribute;
  char event[32];
  std::snprintf(event, sizeof event, "textattr 0x%02x", attribute);
  fake::internal::logevent(event);
}

void gotoxy(int column, int row) {
  fake::internal::logevent("gotoxy " + std::to_string(column) + "," + std::to_string(row));
  if (column < 1 || column > width || row < 1 || row > height)
    return;
  cx = column;
  cy = row;
  pendingwrap = false;
}

void clreol() {
  fake::internal::logevent("clreol");
  for (int c = cx; c <= width; ++c)
    at(c, cy) = {' ', static_cast<unsigned char>(current)};
}

int wherey() {
  fake::internal::logevent("wherey " + std::to_string(cy));
  return cy;
}

int screenheight() { return height; }

int inplace(int row) {
  cutting = true;
  row = std::max(1, row - shrunk);
  shrunk = 0;
  if (continuedat > 0) {
    row = continuedat;
    continuedat = 0;
  }
  return row;
}

int kbhit() {
  ++kbhits;
  int waiting = keys.empty() ? 0 : 1;
  fake::internal::logevent("kbhit " + std::to_string(waiting));
  return waiting;
}

int getch() {
  ++getches;
  if (fake::claimheld() != 0)
    ++claimedwaits;
  int key = -1;
  if (!keys.empty()) {
    key = keys.front();
    keys.pop_front();
  }
  fake::internal::logevent("getch " + std::to_string(key));
  return key;
}

void echokey(const char *text) {
  const int column = cx;
  echo += text;
  show(text);
  if (std::string_view(text) == "\t")
    tabs.push_back(cx - column);
}

bool eraseecho(const char *character, std::size_t length) {
  int cells = 1;
  if (length == 1 && character[0] == '\t') {
    cells = tabs.empty() ? 1 : tabs.back();
    if (!tabs.empty())
      tabs.pop_back();
  } else if (editkeys.utf8 && length > 1) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const locale_t before = uselocale(utf8);
    wchar_t wide = 0;
    std::mbstate_t state{};
    if (std::mbrtowc(&wide, character, length, &state) == length)
      cells = std::max(0, wcwidth(wide));
    uselocale(before);
  }
  for (int i = 0; i < cells; ++i)
    echokey("\b \b");
  return cells > 0 || character[0] == '\t';
}

LineKeys linekeys() { return editkeys; }

void consoleopen() { fake::internal::logevent("consoleopen"); }

namespace fake {

void type(std::string_view typed) {
  for (char ch : typed)
    keys.push_back(static_cast<unsigned char>(ch));
}

void lineediting(int erase, int kill, int werase, bool utf8) { editkeys = {erase, kill, werase, utf8}; }

void typetwocode(int code) {
  keys.push_back(0);
  keys.push_back(code);
}

void whenprinted(std::string text, std::function<void()> action) {
  watches.push_back({std::move(text), std::move(action), printedbytes.size()});
}

void typeafter(Op op, int nth, std::string_view typed) { arrivals.push_back({op, nth, std::string(typed)}); }

std::string keysleft() {
  std::string left;
  for (int key : keys)
    left += static_cast<char>(key);
  return left;
}

int getchcalls() { return getches; }
int waitsunderclaim() { return claimedwaits; }
int kbhitcalls() { return kbhits; }

void window(int columns, int rows) {
  // As a terminal shrinks: rows above the cursor go first, so that the
  // cursor's row stays on the screen.
  const int lost = std::max(0, cy - rows);
  screen.erase(screen.begin(), screen.begin() + lost);
  cy -= lost;
  shrunk += lost;
  width = columns;
  height = rows;
  for (auto &line : screen)
    line.resize(static_cast<std::size_t>(width), {' ', 0x07});
  screen.resize(static_cast<std::size_t>(height), blankrow(0x07));
  cx = std::min(cx, columns);
  pendingwrap = false;
}

void continueat(int row, int column) {
  cx = column;
  cy = row;
  pendingwrap = false;
  // A shell that left its prompt without a line feed: the line goes on at
  // the start of the row below, the screen scrolled up where that is none.
  if (column > 1) {
    linefeed();
  }
  continuedat = cy;
}

Cell cell(int c, int r) { return at(c, r); }

std::string row(int r) {
  std::string text;
  for (int c = 1; c <= width; ++c)
    text += at(c, r).ch;
  return text;
}

std::string rowtext(int r) {
  std::string text = row(r);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int cursorcolumn() { return cx; }
int cursorrow() { return cy; }
int attribute() { return current; }

const std::string &output() { return printedbytes; }

const std::string &echoed() { return echo; }

namespace internal {

std::size_t printed() { return printedbytes.size(); }

void transferdone(Op op, int nth) {
  for (const Arrival &a : arrivals)
    if (a.op == op && a.nth == nth)
      type(a.keys);
}

void resetconsole() {
  current = 0x07;
  width = 80;
  height = 25;
  screen.assign(static_cast<std::size_t>(height), blankrow(current));
  cx = cy = 1;
  pendingwrap = false;
  cutting = false;
  continuedat = 0;
  shrunk = 0;
  tabs.clear();
  printedbytes.clear();
  echo.clear();
  keys.clear();
  arrivals.clear();
  watches.clear();
  getches = kbhits = claimedwaits = 0;
  editkeys = {0x7f, 0x15, 0x17, false};
}

} // namespace internal
} // namespace fake
