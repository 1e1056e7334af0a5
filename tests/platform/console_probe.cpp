// Runs one console operation in a pseudo-terminal for the console tests, and
// prints what it saw as plain text lines they can read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front/input.h"
#include "platform/console.h"

int main(int argc, char **argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  consoleopen();
  if (mode == "paint") {
    textattr(0x30);
    gotoxy(1, 5);
    clreol();
    gotoxy(81, 1); // off the screen: ignored
    gotoxy(1, 26);
    textattr(0x9e);
    cprintf("X\n");
  } else if (mode == "scroll") {
    // From the bottom row: a line feed, another, then a text one longer
    // than the row, which wraps.
    textattr(0x30);
    gotoxy(1, screenheight());
    cprintf("a\nb\n");
    cprintf("%s", std::string(static_cast<std::size_t>(argc > 2 ? std::atoi(argv[2]) : 80) + 1, 'x').c_str());
  } else if (mode == "reported") {
    // A move to the row the terminal reported, whatever size was believed.
    int row = wherey();
    gotoxy(1, row);
    cprintf("here\n");
  } else if (mode == "wherey") {
    cprintf("\n\n\n");
    int row = wherey();
    cprintf("row=%d\n", row);
    // Keys typed before the terminal's answer must still be waiting.
    while (kbhit())
      cprintf("key=%d\n", getch());
    cprintf("done\n");
  } else if (mode == "keys") {
    int wanted = argc > 2 ? std::atoi(argv[2]) : 1;
    cprintf("ready\n");
    for (int i = 0; i < wanted; ++i)
      cprintf("key=%d\n", getch());
    cprintf("kbhit=%d\n", kbhit());
  } else if (mode == "line") {
    char line[80];
    cprintf("name? > ");
    LineResult result = readline(line, sizeof line);
    cprintf("line=[%s] result=%d\n", line, static_cast<int>(result));
  } else if (mode == "goto") {
    // Column and row pairs; each move is followed by a mark.
    for (int i = 2; i + 1 < argc; i += 2) {
      gotoxy(std::atoi(argv[i]), std::atoi(argv[i + 1]));
      cprintf("|");
    }
    cprintf("done\n");
  } else if (mode == "follow") {
    // Texts printed from the top row, then the row that wherey gives.
    for (int i = 2; i < argc; ++i)
      cprintf("%s", argv[i]);
    int row = wherey();
    cprintf("row=%d\n", row);
  } else if (mode == "resize") {
    cprintf("ready\n");
    getch();
    gotoxy(1, 40);
    cprintf("X\n");
  } else if (mode == "wait") {
    cprintf("ready\n");
    getch();
    cprintf("after\n");
  } else if (mode == "inplace") {
    // A line drawn in place on row 20 as a progress line is drawn; after a
    // key, the row its next redraw goes to.
    textattr(0x30);
    int row = inplace(20);
    gotoxy(1, row);
    clreol();
    cprintf("Writing track 18 of 80  >  ** LAST floppy **");
    getch();
    row = inplace(row);
    cprintf("\nrow=%d\n", row);
  }
  return 0;
}
