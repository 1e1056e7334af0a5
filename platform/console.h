// The text console: output, colour, cursor and the keyboard queue. The screen
// is the terminal window, whatever its size; 80 x 25 where the size cannot be
// learnt. A resized window counts from the next call.
// Seam: built twice, by the platform (screen, keyboard, terminal, linekeys) and by
// the fake.
#ifndef ZANTORIX_PLATFORM_CONSOLE_H
#define ZANTORIX_PLATFORM_CONSOLE_H

// Formatted output to the console, one call per text, in the order of the
// calls. It is held rather than written at once; when what is held is out,
// on the screen or in the file the output is redirected to, is the contract
// of platform/pacing.h. Redirected output holds the plain texts, with no
// sequences.
[[gnu::format(printf, 1, 2)]] void cprintf(const char *format, ...);

void textattr(int attribute);     // PC text-mode attribute: bits 0-3 fg, 4-6 bg, 7 blink
void gotoxy(int column, int row); // 1-based; a place off the screen is ignored
void clreol();                    // blanks in the current attribute to the end of the row; the cursor stays
int wherey();                     // the cursor's row, 1 to the screen's height
int screenheight();               // the screen's rows

// The row on which to draw a line over in place (a progress line) that was
// begun on `row`: `row` itself; or, the first time after the program was
// stopped and continued, a new row below what the shell printed meanwhile,
// which later calls are then given (in the background, where the terminal
// cannot be asked, the start of a new line, redrawn with carriage returns
// until the row is known again). From the call to the
// next line feed, a text without one is cut at the window's last column, so
// that in a window narrower than the line no redraw wraps or scrolls; a
// text with a line feed (a message that ends the line) ends the cut.
int inplace(int row);

// The keyboard queue. kbhit never takes a key. getch waits for one and
// returns its code (0 to 255); a key that sends two codes gives 0 first.
// Both report the end of input: kbhit as 0, getch as -1.
int kbhit();
int getch();

// Shows a typed character while a line is read, where the keyboard is a
// terminal that the program echoes on.
void echokey(const char *text);

// What a line read needs to edit a line as the terminal's own line editing
// would: the terminal's erase, kill and word-erase characters (stty's erase,
// kill and werase), each -1 where it is disabled or the keyboard is no
// terminal; and whether typed text is UTF-8 (the locale's character set),
// so that an erase takes a whole character.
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
