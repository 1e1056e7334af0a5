/*
 * Paints the screen, then chooses by the number of arguments: the menu, help or a write of one
 * diskette, or a write of a given count. The outcomes are cleared before any job runs, because the
 * exit status is drawn from them afterwards. A usage error returns 2 before the drive is used.
 */
#include <cstdint>

#include "front/front.h"
#include "front/input.h"
#include "front/prompts.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/outcome.h"
#include "platform/console.h"

namespace {

constexpr int EXIT_USAGE = 2;

void paintscreen() {
  textattr(0x30);
  const int rows = screenheight();
  for (int row = 1; row <= rows; ++row) {
    gotoxy(1, row);
    clreol();
  }
  gotoxy(1, 1);
}

void banner() {
  cprintf("\n\n");
  cprintf("***** Zantorix     %s *****\n\n", VERSION);
}

// The test for an empty argument keeps argument[1] from being read past the terminator. "/?"
// matches here and goes straight to the instructions, while "/home/a" falls through to slashhelp.
int ishelprequest(const char *argument) {
  return argument[0] == '?' || argument[0] == '-' || (argument[0] != '\0' && argument[1] == '?');
}

void slashhelp() {
  cprintf("Forward slash detected.\n");
  cprintf("HELP requested or an invalid file name.\n");
  cprintf("HINT: Use backward slashes \\ in a path name.\n");
  cprintf("Hit ENTER to see more instructions > ");
  char discarded[80];
  // The result is ignored: an empty line, a long one and the end of the input all lead on to the
  // instructions.
  readline(discarded, sizeof discarded);
  instruct();
  menu();
}

// A write from the command line: a script reads its exit status, and a call
// that wrote no diskette (a key was already waiting) did not do its job.
int commandlinewrite(const char *name, std::int16_t count) {
  makefloppy(name, count);
  return anyfailed() != 0 || diskettes() == 0 ? 1 : 0;
}

} // namespace

int startup(int argc, const char *const *argv) {
  forgetoutcomes();
  paintscreen();
  char name[NAME_SIZE];

  if (argc <= 1) {
    menu();
    return anyfailed();
  }
  if (argc == 2) {
    banner();
    if (ishelprequest(argv[1])) {
      instruct();
      menu();
      return anyfailed();
    }
    if (argv[1][0] == '/') {
      slashhelp();
      return anyfailed();
    }
    if (!copyname(name, argv[1]))
      return EXIT_USAGE;
    return commandlinewrite(name, 1);
  }
  if (argc == 3) {
    banner();
    if (!copyname(name, argv[1]))
      return EXIT_USAGE;
    std::int16_t count = 0;
    // "0" and "-5" parse and end below with status 0; "40000" exceeds 16 bits and is a usage
    // error.
    if (!parsecount(argv[2], &count)) {
      counterror();
      return EXIT_USAGE;
    }
    if (count < 1) {
      cprintf("The count is less than 1, nothing to do!\n");
      return 0;
    }
    return commandlinewrite(name, count);
  }
  cprintf("ERROR:there are too many passed-in arguments!\n");
  cprintf("Refer to the instructions.  At the command prompt, type\n");
  cprintf("the name of this program and ENTER.  Then select instructions\n");
  cprintf("from the menu provided!\n");
  return EXIT_USAGE;
}
