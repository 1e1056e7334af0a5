#include <cstdint>

#include "front/front.h"
#include "front/input.h"
#include "front/prompts.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "platform/console.h"

void menu() {
  char choice[80];
  char name[NAME_SIZE] = "";
  // Kept from pass to pass: a count prompt that reads no number keeps it.
  std::int16_t count = 0;

  for (;;) {
    cprintf("\n\n");
    cprintf("***** Zantorix    %s *****\n\n", VERSION);
    cprintf(" 1) Make a CLONE FILE from a floppy\n");
    cprintf(" 2) Make a FLOPPY from a clone file\n");
    cprintf(" 3) Make 1 or more copies of a floppy\n");
    cprintf(" 8) Instructions\n");
    cprintf(" 9) Quit this program\n");
    cprintf("\n");
    cprintf("Select > ");
    // The end of the input can bring no further choice: it quits.
    if (readline(choice, sizeof choice) == LINE_END)
      return;

    switch (choice[0]) {
    case '1':
      cprintf("Name for the clone file? > ");
      if (readname(name))
        makeclone(name);
      break;
    case '2':
      cprintf("What is the name of the clone file to use? > ");
      if (readname(name) && askcount("How many floppies do you want to make? > ", &count))
        makefloppy(name, count);
      break;
    case '3':
      copyjob(name, &count);
      break;
    case '8':
      instruct();
      break;
    case '9':
      return;
    default:
      break;
    }
  }
}
