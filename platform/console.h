// The text console: output, colour, cursor and the keyboard queue. The screen
// is the terminal window, whatever its size; 80 x 25 where the size cannot be
// learnt. A resized window counts from the next call, and so does a stop and
// continue; the shell may print and erase rows meanwhile.
// Seam: built twice, by the platform (screen, keyboard, terminal, linekeys,
// cells) and by the fake.
#ifndef ZANTORIX_PLATFORM_CONSOLE_H
#define ZANTORIX_PLATFORM_CONSOLE_H

#include <cstddef>

// Formatted output to the console, one call per text, in the order of the
// calls. It is held rather than written at once; when what is held is out,
// on the screen or in the file the output is redirected to, is the contract
// of platform/pacing.h. Redirected output holds the plain texts, whole, with
// no sequences: the cut of a line drawn in place (inplace) is the screen's.
[[gnu::format(printf, 1, 2)]] void cprintf(const char *format, ...);

void textattr(int attribute);     // PC text-mode attribute: bits 0-3 fg, 4-6 bg, 7 blink
void gotoxy(int column, int row); // 1-based; a place off the screen is ignored
void clreol();                    // blanks in the current attribute to the end of the row; the cursor stays
int wherey();                     // the cursor's row, 1 to the screen's height
int screenheight();               // the screen's rows

// The row on which to draw a line over in place (a progress line) that was
// begun on `row`, which later calls are then given: `row` itself; after a
// resize, the row that the line stands on now, one that the window has;
// the first time after the program was stopped and continued, the start of a
// row of its own below what the shell printed meanwhile. In the background,
// where the shell's prompt holds the cursor, the line is not drawn: until a
// text with a line feed, moves, erases and texts are held back, and that
// text comes with what it ends on a row of its own. From the call to the
// next line feed, a text without one is cut at the window's last column, so
// that in a window narrower than the line no redraw wraps or scrolls; a
// text with a line feed (a message that ends the line) ends the cut.
int inplace(int row);

// The keyboard queue. kbhit never takes a key. getch waits for one and
// returns its code (0 to 255); a key that sends two codes gives 0 first.
// Both report the end of input: kbhit as 0, getch as -1. While getch waits
// the screen is kept right: after a stop and a continue in the foreground,
// what the cursor's row held since its last line feed (the prompt and what
// was typed) is shown again at the start of a row of its own below what the
// shell printed.
int kbhit();
int getch();

// Shows typed text while a line is read, where the keyboard is a terminal
// that the program echoes on: each character in the cells the terminal
// gives it, a tab up to the next tab stop.
void echokey(const char *text);
// Takes back the echo of `character`, the last one echoed (its `length`
// bytes): the cursor goes back over exactly the cells its echo took, which
// are blanked. Returns whether the character has a cell of its own: false
// for a combining mark, which goes with the character before it. Where
// nothing is echoed it says so all the same.
bool eraseecho(const char *character, std::size_t length);

// What a line read needs to edit a line as the terminal's own line editing
// would: the terminal's erase, kill and word-erase characters (stty's erase,
// kill and werase; the word erase only while iexten is on, as in Linux),
// each -1 where it is disabled or the keyboard is no terminal; and whether
// typed text is UTF-8 (the locale's character set, or the terminal's iutf8
// flag), so that an erase takes a whole character.
struct LineKeys {
  int erase;
  int kill;
  int werase;
  bool utf8;
};
LineKeys linekeys();

// Sets the terminal up for single keys and restores it on every way out.
void consoleopen();

#endif
