// The rescue of a diskette, on request (ZANTORIX_RESCUE): a capture that keeps
// every sector it can read. A track whose read fails is read again, up to
// RESCUE_READS reads in all, each new try after a seek away and back (a read
// on a distant cylinder: drives and drivers recover many marginal sectors on
// a fresh approach); still failing, it is read sector by sector, each
// failing sector again up to RESCUE_READS reads with a seek between. What
// stays unreadable is zeros in the clone file and '-' in its map
// (rescuemap.h). A read that fails for want of a medium (none, the drive
// gone) ends the rescue at once: it never loops on a drive that is not
// there.
#ifndef ZANTORIX_IMAGING_RESCUE_H
#define ZANTORIX_IMAGING_RESCUE_H

#include <cstdio>
#include <vector>

#include "imaging/rescuemap.h"

constexpr int RESCUE_READS = 3;

// Whether a rescue is asked for, by the rule of every setting (settings.h).
bool rescuing();

// A track that took more than one read, for the report.
struct Reread {
  int track;     // as the progress line counts it, from 1
  int reads;     // reads of the whole track
  bool bysector; // then read sector by sector
};

// What a rescue has learnt so far.
struct Rescue {
  SectorStates sectors{};      // every sector of the image
  std::vector<Reread> rereads; // in the order they were read
};

// The progress line that a rescue redraws while it reads a track again: the
// job's clone file and the line's saved row.
struct RescueLine {
  const char *name;
  int *row;
};

enum TrackRescue {
  TRACK_RESCUED,   // every sector of the track was read or tried
  TRACK_NO_MEDIUM, // a read found nothing to read: the rescue ends here
};

// Reads track `track` (from 0) into `buffer`, TRACK_BYTES, as a rescue does.
// Its sectors' states go into `rescue`; what was not read is zeros in the
// buffer. After TRACK_NO_MEDIUM the buffer is not to be used, and the
// track's sectors are all not tried.
TrackRescue rescuetrack(int track, unsigned char *buffer, Rescue *rescue, const RescueLine &line);

enum RescueEnd { RESCUE_DONE, RESCUE_NO_MEDIUM, RESCUE_WRITE_FAILED };

// A rescue that goes on from a map: reads again, each into its place in the
// clone file `clone` (open for update), the sectors that `rescue` does not
// hold as read, tried as in the sector-by-sector reads above, with the
// progress line of the capture. `buffer` is the job's track buffer.
RescueEnd rescueagain(const char *name, std::FILE *clone, unsigned char *buffer, Rescue *rescue);

// The map of the diskette on the screen: a column a track, a row a side, a
// character a (track, side): read at the first try, read after more tries,
// or unreadable; then a line that says which is which. It fits 80 columns.
void showdiskmap(const SectorStates &sectors);

// The line that names the tracks which took more than one read, if any.
void noterereads(const std::vector<Reread> &rereads);

#endif
