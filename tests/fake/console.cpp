// The console: a model of the 80 x 25 text screen and a scripted keyboard.
//
// The screen behaves as the program expects of a PC text console: printed
// characters take the attribute of the cell they land in; a line feed goes to
// column 1 of the next row; a character printed past column 80 goes on at
// column 1 of the next row (the wrap waits for that character, as on a VT
// terminal, so a text of exactly 80 columns and a line feed leave no blank
// row); on row 25 both scroll the screen up, and the row that comes in is
// blank in the current attribute.
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "fake.h"
#include "internal.h"
#include "platform/console.h"

namespace {

constexpr int COLUMNS = 80, ROWS = 25;

fake::Cell screen[ROWS][COLUMNS];
int cx = 1, cy = 1; // the cursor
bool pendingwrap = false;
int current = 0x07;

std::vector<std::string> texts;
std::string echo;

struct Arrival {
  fake::Op op;
  int nth;
  std::string keys;
};
std::deque<int> keys;
std::vector<Arrival> arrivals;
std::vector<std::pair<std::string, std::function<void()>>> watches;
int getches = 0, kbhits = 0;

void scrollup() {
  for (int r = 0; r + 1 < ROWS; ++r)
    for (int c = 0; c < COLUMNS; ++c)
      screen[r][c] = screen[r + 1][c];
  for (int c = 0; c < COLUMNS; ++c)
    screen[ROWS - 1][c] = {' ', static_cast<unsigned char>(current)};
}

void linefeed() {
  cx = 1;
  pendingwrap = false;
  if (cy == ROWS)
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
  if (pendingwrap)
    linefeed();
  screen[cy - 1][cx - 1].ch = ch;
  if (cx == COLUMNS)
    pendingwrap = true;
  else
    ++cx;
}

void show(const std::string &text) {
  for (char ch : text)
    put(ch);
}

bool endswith(const std::string &text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

void cprintf(const char *format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(static_cast<std::size_t>(length < 0 ? 0 : length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  texts.push_back(text);
  fake::internal::logevent("print " + text);
  show(text);
  if (endswith(text, "press any key..."))
    fake::internal::diskprompt();
  // A copy: an action may add watches of its own.
  auto now = watches;
  for (auto &[watched, action] : now)
    if (watched == text)
      action();
}

void textattr(int attribute) {
  current = attribute;
  char event[32];
  std::snprintf(event, sizeof event, "textattr 0x%02x", attribute);
  fake::internal::logevent(event);
}

void gotoxy(int column, int row) {
  fake::internal::logevent("gotoxy " + std::to_string(column) + "," + std::to_string(row));
  if (column < 1 || column > COLUMNS || row < 1 || row > ROWS)
    return;
  cx = column;
  cy = row;
  pendingwrap = false;
}

void clreol() {
  fake::internal::logevent("clreol");
  for (int c = cx; c <= COLUMNS; ++c)
    screen[cy - 1][c - 1] = {' ', static_cast<unsigned char>(current)};
}

int wherey() {
  fake::internal::logevent("wherey " + std::to_string(cy));
  return cy;
}

int kbhit() {
  ++kbhits;
  int waiting = keys.empty() ? 0 : 1;
  fake::internal::logevent("kbhit " + std::to_string(waiting));
  return waiting;
}

int getch() {
  ++getches;
  int key = -1;
  if (!keys.empty()) {
    key = keys.front();
    keys.pop_front();
  }
  fake::internal::logevent("getch " + std::to_string(key));
  return key;
}

void echokey(const char *text) {
  echo += text;
  show(text);
}

void consoleopen() { fake::internal::logevent("consoleopen"); }

namespace fake {

void type(std::string_view typed) {
  for (char ch : typed)
    keys.push_back(static_cast<unsigned char>(ch));
}

void typetwocode(int code) {
  keys.push_back(0);
  keys.push_back(code);
}

void whenprinted(std::string text, std::function<void()> action) {
  watches.emplace_back(std::move(text), std::move(action));
}

void typeafter(Op op, int nth, std::string_view typed) { arrivals.push_back({op, nth, std::string(typed)}); }

std::string keysleft() {
  std::string left;
  for (int key : keys)
    left += static_cast<char>(key);
  return left;
}

int getchcalls() { return getches; }
int kbhitcalls() { return kbhits; }

Cell cell(int c, int r) { return screen[r - 1][c - 1]; }

std::string row(int r) {
  std::string text;
  for (int c = 0; c < COLUMNS; ++c)
    text += screen[r - 1][c].ch;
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

const std::vector<std::string> &transcript() { return texts; }

std::string output() {
  std::string all;
  for (const std::string &text : texts)
    all += text;
  return all;
}

const std::string &echoed() { return echo; }

namespace internal {

std::size_t printed() { return texts.size(); }

void transferdone(Op op, int nth) {
  for (const Arrival &a : arrivals)
    if (a.op == op && a.nth == nth)
      type(a.keys);
}

void resetconsole() {
  current = 0x07;
  for (auto &line : screen)
    for (Cell &c : line)
      c = {' ', static_cast<unsigned char>(current)};
  cx = cy = 1;
  pendingwrap = false;
  texts.clear();
  echo.clear();
  keys.clear();
  arrivals.clear();
  watches.clear();
  getches = kbhits = 0;
}

} // namespace internal
} // namespace fake
