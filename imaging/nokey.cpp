#include "front/globals.h"
#include "imaging/imaging.h"
#include "platform/console.h"

// Without a key there is no word that the diskette is in the drive, so the
// job must not touch it.
void nokeyerror() {
  cprintf("\nERROR:no key was pressed, the input has ended!\n");
  ERROR = 1;
}
