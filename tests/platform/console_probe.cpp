// Runs one console operation in a pseudo-terminal for the console tests, and
// prints what it saw as plain text lines they can read.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/input.h"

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
  } else if (mode == "wait") {
    cprintf("ready\n");
    getch();
    cprintf("after\n");
  }
  return 0;
}
