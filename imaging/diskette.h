// One diskette's claimed phase: the one sequence in which both jobs use drive
// A. Drive A is claimed, the medium checked, the job makes ready what it
// needs (the capture its clone file), the track buffer is allocated and the
// job moves its tracks; then the claim is given up, on every path, by the
// scope of the phase. The phase prints nothing but the job's progress line:
// every text on how it went comes after it, with the drive free again, and
// the user may swap the diskette at the next prompt.
#ifndef ZANTORIX_IMAGING_DISKETTE_H
#define ZANTORIX_IMAGING_DISKETTE_H

#include <functional>

enum PhaseStart {
  PHASE_RAN,        // the tracks were moved, or tried
  PHASE_MOUNTED,    // a file system on drive A is mounted
  PHASE_IN_USE,     // another program holds drive A
  PHASE_UNREADABLE, // the media check could not read the first sector
  PHASE_TOO_BIG,    // the medium holds more than the image's sectors
  PHASE_NOT_READY,  // the job could not make ready what it needs
  PHASE_NO_MEMORY,  // no track buffer
};

struct Phase {
  PhaseStart start = PHASE_RAN;
  // The claim for writing was given up with a late write error: what the
  // drive still held of the last track may not have reached the medium.
  bool latefailure = false;
};

// Runs a diskette's phase: `ready` (which may be empty) once the medium has
// passed its check, then `tracks` with the track buffer. A drive that cannot
// be opened at all is no refusal: the media check meets it. `formatting`:
// the tracks will be formatted before they are written (checkmedia).
Phase claimedphase(bool forwriting, bool formatting, const std::function<bool()> &ready,
                   const std::function<void(unsigned char *track)> &tracks);

// Prints why a phase did not reach its tracks, for every start but PHASE_RAN
// and PHASE_NOT_READY, which the job words itself.
void sayphase(PhaseStart start);

#endif
