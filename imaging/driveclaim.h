// The claim on drive A for one diskette's transfers, with one owner that
// gives it up on every way out. A job takes it before the diskette's first
// transfer, its media check, and gives it up before the diskette's report
// and before any prompt: the user may swap the diskette only then.
#ifndef ZANTORIX_IMAGING_DRIVECLAIM_H
#define ZANTORIX_IMAGING_DRIVECLAIM_H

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

// Claims drive A into `claim`, for writing (`forwriting` 1: the writer) or for
// reading (0: the capture, which other captures may share). 1 when the job
// may go on: claimed, or the drive could not be opened at all, which the
// media check then meets and reports as it would without a claim. 0 when
// drive A is in use, mounted or by another program: said so, ERROR set to 1.
int takeclaim(DriveClaim *claim, int forwriting);

#endif
