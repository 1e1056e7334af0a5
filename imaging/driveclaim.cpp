#include "imaging/driveclaim.h"

#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "platform/console.h"
#include "platform/disk.h"

int DriveClaim::release() {
  if (!held)
    return 0;
  held = false;
  return releasedrive(DRIVE_A) == 0 ? 0 : -1;
}

int takeclaim(DriveClaim *claim, int forwriting) {
  switch (claimdrive(DRIVE_A, static_cast<std::int16_t>(forwriting))) {
  case CLAIMED:
    claim->held = true;
    return 1;
  case CLAIM_NOT_OPENED:
    return 1;
  case CLAIM_MOUNTED:
    cprintf("ERROR:drive A is mounted; unmount the floppy first!\n");
    break;
  case CLAIM_IN_USE:
    cprintf("ERROR:drive A is in use by another program!\n");
    break;
  }
  ERROR = 1;
  return 0;
}
