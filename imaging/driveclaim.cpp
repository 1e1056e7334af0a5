/*
 * Claims and releases drive A; clearing `held` first makes a second release return 0 without
 * effect.
 */
#include "imaging/driveclaim.h"

#include "imaging/imaging.h"

int DriveClaim::release() {
  if (!held)
    return 0;
  held = false;
  return releasedrive(DRIVE_A) == 0 ? 0 : -1;
}

ClaimResult takeclaim(DriveClaim *claim, bool forwriting) {
  ClaimResult result = claimdrive(DRIVE_A, forwriting ? 1 : 0);
  claim->held = result == CLAIMED;
  return result;
}
