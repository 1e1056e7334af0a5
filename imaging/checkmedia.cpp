#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "platform/console.h"
#include "platform/disk.h"

int checkmedia() {
  unsigned char scratch[SECTOR_BYTES];
  ERROR = absread(DRIVE_A, 1, 0, scratch);
  if (ERROR != 0) {
    cprintf("ERROR:problem reading floppy disk\n");
    return 1;
  }
  // A sector past the image that can be read means a larger medium.
  if (absread(DRIVE_A, 1, IMAGE_SECTORS, scratch) == 0) {
    ERROR = 1;
    cprintf("ERROR:floppy contains more than 2880 sectors!\n");
    return 1;
  }
  return 0;
}
