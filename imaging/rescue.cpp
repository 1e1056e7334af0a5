#include "imaging/rescue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/imaging.h"
#include "imaging/settings.h"
#include "imaging/wording.h"
#include "platform/console.h"
#include "platform/disk.h"

namespace {

std::int32_t firstsector(int track) { return std::int32_t{TRACK_SECTORS} * track; }

// A seek away and back before a new try: one sector of the cylinder
// farthest from the track, the first of the last cylinder for the lower
// half of the diskette, the first of all for the upper half. The head comes
// back for the try itself, and lands afresh. What the seek's read gives is
// of no account: a drive that went meanwhile fails the try that follows.
void seekaway(int track) {
  unsigned char scratch[SECTOR_BYTES];
  (void)absreadwhy(DRIVE_A, 1, firstsector(track < TRACKS / 2 ? TRACKS - 1 : 0), scratch);
}

// Shows that track `track` (from 0) is being read again, with read `read`
// of the whole track (`sector` 0) or of the sector `sector` (1 to 36).
void showagain(const RescueLine &line, int track, int sector, int read) {
  progressredraw(line.row);
  sayrereading(line.name, track + 1, spinner(track + 1), sector, read);
}

// Reads one sector of track `track` into its place in `buffer`, up to
// RESCUE_READS reads, with a seek before each new try; unread, it is zeros
// there. Its state changes unless a read found no medium.
SectorRead readsector(int track, int sector, unsigned char *buffer, const RescueLine &line, SectorState *state) {
  unsigned char *place = buffer + static_cast<std::ptrdiff_t>(sector) * SECTOR_BYTES;
  for (int read = 1; read <= RESCUE_READS; ++read) {
    showagain(line, track, sector + 1, read);
    if (read > 1)
      seekaway(track);
    SectorRead got = absreadwhy(DRIVE_A, 1, firstsector(track) + sector, place);
    if (got == SECTORS_READ) {
      *state = SECTOR_REREAD;
      return got;
    }
    if (got == NO_MEDIUM)
      return got;
  }
  std::memset(place, 0, SECTOR_BYTES);
  *state = SECTOR_UNREADABLE;
  return MEDIUM_ERROR;
}

SectorState *statesof(Rescue *rescue, int track) {
  return rescue->sectors.data() + static_cast<std::ptrdiff_t>(firstsector(track));
}

} // namespace

bool rescuing() { return setting("ZANTORIX_RESCUE"); }

TrackRescue rescuetrack(int track, unsigned char *buffer, Rescue *rescue, const RescueLine &line) {
  SectorState *states = statesof(rescue, track);
  for (int read = 1; read <= RESCUE_READS; ++read) {
    if (read > 1) {
      showagain(line, track, 0, read);
      seekaway(track);
    }
    SectorRead got = absreadwhy(DRIVE_A, TRACK_SECTORS, firstsector(track), buffer);
    if (got == NO_MEDIUM)
      return TRACK_NO_MEDIUM;
    if (got == SECTORS_READ) {
      std::fill(states, states + TRACK_SECTORS, read == 1 ? SECTOR_READ : SECTOR_REREAD);
      if (read > 1)
        rescue->rereads.push_back({track + 1, read, false});
      return TRACK_RESCUED;
    }
  }
  // Which sectors failed the track's reads is not known: each is read on
  // its own, and each that is read counts as read after more tries.
  for (int sector = 0; sector < TRACK_SECTORS; ++sector)
    if (readsector(track, sector, buffer, line, &states[sector]) == NO_MEDIUM) {
      // Nothing of the track reaches the clone file.
      std::fill(states, states + TRACK_SECTORS, SECTOR_UNTRIED);
      return TRACK_NO_MEDIUM;
    }
  rescue->rereads.push_back({track + 1, RESCUE_READS, true});
  return TRACK_RESCUED;
}

RescueEnd rescueagain(const char *name, std::FILE *clone, unsigned char *buffer, Rescue *rescue) {
  int row = progressbegin();
  const RescueLine line{name, &row};
  RescueEnd end = RESCUE_DONE;
  int track = 0;
  for (; track < TRACKS && end == RESCUE_DONE; ++track) {
    SectorState *states = statesof(rescue, track);
    bool reread = false;
    for (int sector = 0; sector < TRACK_SECTORS && end == RESCUE_DONE; ++sector) {
      if (states[sector] == SECTOR_READ)
        continue;
      reread = true;
      SectorRead got = readsector(track, sector, buffer, line, &states[sector]);
      // After NO_MEDIUM the sector stays as the map had it.
      if (got == NO_MEDIUM) {
        end = RESCUE_NO_MEDIUM;
      } else if (got == SECTORS_READ) {
        const long at = (long{firstsector(track)} + sector) * SECTOR_BYTES;
        unsigned char *place = buffer + static_cast<std::ptrdiff_t>(sector) * SECTOR_BYTES;
        if (std::fseek(clone, at, SEEK_SET) != 0 || std::fwrite(place, SECTOR_BYTES, 1, clone) != 1)
          end = RESCUE_WRITE_FAILED;
      }
    }
    if (reread)
      rescue->rereads.push_back({track + 1, 0, true});
  }
  // The last re-read's line is longer than the final text: it goes first.
  progressredraw(&row);
  sayreading(name, end == RESCUE_DONE ? TRACKS : track, ' ', true);
  return end;
}

void noterereads(const std::vector<Reread> &rereads) {
  std::vector<std::string> tracks;
  for (const Reread &r : rereads)
    tracks.push_back(std::to_string(r.track) +
                     (r.bysector ? std::string(" (sector by sector)") : " (" + std::to_string(r.reads) + " reads)"));
  notetracks("read", tracks);
}
