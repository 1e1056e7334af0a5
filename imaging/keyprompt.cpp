#include "imaging/imaging.h"
#include "platform/console.h"

// Without a key there is no word that the diskette is in the drive, so the
// job must not touch it.
int waitforkey() {
  if (getch() >= 0)
    return 1;
  cprintf("\nERROR:no key was pressed, the input has ended!\n");
  return 0;
}
