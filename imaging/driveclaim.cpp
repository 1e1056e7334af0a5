/*
 * Takes and gives up drive A, with `held` recording whether there is a claim to give up.
 */
#include "imaging/driveclaim.h"

#include <cerrno>

#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "platform/console.h"
#include "platform/disk.h"

int DriveClaim::release() {
  if (!held)
    return 0;
  // Cleared before the drive is released, so the destructor does nothing after an explicit call.
  held = false;
  return releasedrive(DRIVE_A) == 0 ? 0 : -1;
}

int takeclaim(DriveClaim *claim, int forwriting) {
  if (claimdrive(DRIVE_A, static_cast<std::int16_t>(forwriting)) == 0) {
    claim->held = true;
    return 1;
  }
  if (errno == EBUSY)
    cprintf("ERROR:drive A is mounted; unmount the floppy first!\n");
  else if (errno == EAGAIN)
    cprintf("ERROR:drive A is in use by another program!\n");
  else
    return 1;
  ERROR = 1;
  return 0;
}
