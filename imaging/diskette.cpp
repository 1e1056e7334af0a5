/*
 * Takes a diskette through a chain of gates: claim, media check, the job's preparation, track
 * buffer, tracks. The phase's start keeps the first refusal, and a later gate is tried only while
 * it is still PHASE_RAN. sayphase words that reason separately, so it can be printed once the
 * claim is gone.
 */
#include "imaging/diskette.h"

#include "imaging/driveclaim.h"
#include "imaging/imaging.h"
#include "imaging/trackbuffer.h"
#include "platform/console.h"

namespace {

// A drive that cannot be opened at all is no refusal: the media check meets it.
PhaseStart afterclaim(ClaimResult claim) {
  return claim == CLAIM_MOUNTED ? PHASE_MOUNTED : claim == CLAIM_IN_USE ? PHASE_IN_USE : PHASE_RAN;
}

PhaseStart aftercheck(MediaCheck check) {
  return check == MEDIA_UNREADABLE ? PHASE_UNREADABLE : check == MEDIA_TOO_BIG ? PHASE_TOO_BIG : PHASE_RAN;
}

} // namespace

Phase claimedphase(bool forwriting, bool formatting, const std::function<bool()> &ready,
                   const std::function<void(unsigned char *track)> &tracks) {
  Phase phase;
  DriveClaim drive;
  phase.start = afterclaim(takeclaim(&drive, forwriting));
  if (phase.start == PHASE_RAN)
    phase.start = aftercheck(checkmedia(formatting));
  // An empty `ready` is skipped, since calling an empty std::function throws.
  if (phase.start == PHASE_RAN && ready && !ready())
    phase.start = PHASE_NOT_READY;
  if (phase.start != PHASE_RAN)
    return phase;
  TrackBuffer track;
  if (!track) {
    phase.start = PHASE_NO_MEMORY;
    return phase;
  }
  tracks(track.bytes);
  // Released by hand because the destructor would drop the result; on the early returns above, the
  // destructor does the release.
  phase.latefailure = drive.release() != 0;
  return phase;
}

void sayphase(PhaseStart start) {
  switch (start) {
  case PHASE_RAN:
  case PHASE_NOT_READY:
    break;
  case PHASE_MOUNTED:
    cprintf("ERROR:drive A is mounted; unmount the floppy first!\n");
    break;
  case PHASE_IN_USE:
    cprintf("ERROR:drive A is in use by another program!\n");
    break;
  case PHASE_UNREADABLE:
    cprintf("ERROR:problem reading floppy disk\n");
    break;
  case PHASE_TOO_BIG:
    cprintf("ERROR:floppy contains more than 2880 sectors!\n");
    break;
  case PHASE_NO_MEMORY:
    cprintf("ERROR:unable to allocate memory for track-buffer\n");
    break;
  }
}
