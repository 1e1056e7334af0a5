#include <cstdint>
#include <cstdio>

#include "front/front.h"
#include "front/input.h"
#include "front/prompts.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/outcome.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// Asks until the answer begins with one of the four letters; the end of the
// input counts as Q, so the temporary file is still deleted.
char askcontinue() {
  char answer[80];
  for (;;) {
    cprintf("Remove source floppy NOW!\n");
    cprintf("Then enter C to continue or Q to quit > ");
    if (readline(answer, sizeof answer) == LINE_END)
      return 'q';
    switch (answer[0]) {
    case 'c':
    case 'C':
    case 'q':
    case 'Q':
      return answer[0];
    default:
      break;
    }
  }
}

void runcopyjob(char *name, std::int16_t *count) {
  if (tempname(name, NAME_SIZE) != 0) {
    cprintf("ERROR:can't make a name for the temporary clone file!\n");
    notefailure();
    return;
  }
  if (!askcount("How many copies? > ", count))
    return;
  if (*count < 1) {
    cprintf("The count is less than 1, nothing to do!\n");
    return;
  }
  // Only a capture that reads the whole diskette sets ERROR to 0: one that
  // refuses its name leaves it as it was.
  ERROR = 1;
  makeclone(name);
  // A failed capture keeps whatever it left under the temporary name.
  if (ERROR != 0)
    return;
  char answer = askcontinue();
  if (answer == 'c' || answer == 'C')
    makefloppy(name, *count);
  std::remove(name);
}

} // namespace

void copyjob(char *name, std::int16_t *count) {
  COPYMODE = 1;
  runcopyjob(name, count);
  COPYMODE = 0;
}
