// The claim on drive A for one diskette's transfers, with one owner that
// gives it up on every way out. The claimed phase (diskette.h) holds it.
#ifndef ZANTORIX_IMAGING_DRIVECLAIM_H
#define ZANTORIX_IMAGING_DRIVECLAIM_H

#include "platform/disk.h"

struct DriveClaim {
  bool held = false;

  DriveClaim() = default;
  ~DriveClaim() { release(); }
  DriveClaim(const DriveClaim &) = delete;
  DriveClaim &operator=(const DriveClaim &) = delete;
  // Gives it up now: 0, or -1 when drive A was claimed for writing and its
  // close reported a late write error.
  int release();
};

// Claims drive A into `claim`, for writing (the writer) or for reading (the
// capture, which other captures may share); what the claim came to.
ClaimResult takeclaim(DriveClaim *claim, bool forwriting);

#endif
