#include <cstdint>
#include <cstdio>
#include <string>

#include "imaging/clonefile.h"
#include "imaging/diskette.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/outcome.h"
#include "imaging/rescue.h"
#include "imaging/rescuemap.h"
#include "imaging/wording.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace {

enum CaptureResult { READ_ALL, READ_FAILED, WRITE_FAILED };

// The track loop: each track's line is drawn before its sectors are read,
// and the first track that cannot be read or stored ends it. The final line
// names the track that failed. With `rescue`, a track is read as a rescue
// reads it (rescue.h), and only a read that finds no medium ends the loop;
// the line of a track read again is longer than the final text, so the
// final text clears the row.
CaptureResult readtracks(const char *name, std::FILE *clone, unsigned char *track, Rescue *rescue) {
  int row = progressbegin();
  const RescueLine line{name, &row};
  int done = 0;
  CaptureResult outcome = READ_ALL;
  for (std::int32_t sector = 0; done < TRACKS; ++done, sector += TRACK_SECTORS) {
    progressredraw(&row);
    sayreading(name, done + 1, spinner(done + 1), false);
    bool read = rescue != nullptr ? rescuetrack(done, track, rescue, line) == TRACK_RESCUED
                                  : absread(DRIVE_A, TRACK_SECTORS, sector, track) == 0;
    if (!read) {
      outcome = READ_FAILED;
      break;
    }
    if (std::fwrite(track, SECTOR_BYTES, TRACK_SECTORS, clone) != TRACK_SECTORS) {
      outcome = WRITE_FAILED;
      break;
    }
  }
  if (rescue != nullptr)
    progressredraw(&row);
  else
    progressfinish(&row);
  sayreading(name, outcome == READ_ALL ? done : done + 1, ' ', true);
  return outcome;
}

CaptureResult goneon(RescueEnd end) {
  return end == RESCUE_DONE ? READ_ALL : end == RESCUE_NO_MEDIUM ? READ_FAILED : WRITE_FAILED;
}

// Made OK means on the disk: the flush and the close must work too, and the
// file must be found under its name after a power cut: on FAT the file's own
// fsync writes its short entry, while its long-name entries may lie in
// another sector of the folder, which only the folder's fsync writes.
CaptureResult keep(const char *name, CloneFile *clone, CaptureResult outcome) {
  if (outcome == READ_ALL && syncfile(clone->file) != 0)
    outcome = WRITE_FAILED;
  if (clone->close() != 0 && outcome == READ_ALL)
    outcome = WRITE_FAILED;
  if (outcome == READ_ALL && syncfolder(name) != 0)
    outcome = WRITE_FAILED;
  return outcome;
}

// What became of a rescue's map.
enum MapKept { MAP_NONE, MAP_WRITTEN, MAP_REMOVED, MAP_NOT_WRITTEN, MAP_NOT_REMOVED };

// A rescue keeps its clone file as any capture does, and whenever a sector
// of it was not read, so that no zeros in it go unrecorded: the file first,
// then the map that says what of it was read, then the folder that holds
// both. A map is written when a sector stayed unreadable, and rewritten
// when the rescue went on from one; one that has nothing left unread goes.
CaptureResult keeprescue(const char *name, CloneFile *clone, CaptureResult outcome, const Rescue &rescue, bool resuming,
                         MapKept *kept) {
  *kept = MAP_NONE;
  const bool unreadable = sectorsin(rescue.sectors, SECTOR_UNREADABLE) > 0;
  const bool untried = sectorsin(rescue.sectors, SECTOR_UNTRIED) > 0;
  if (outcome == WRITE_FAILED || (outcome == READ_FAILED && !unreadable && !resuming))
    return keep(name, clone, outcome);
  if (syncfile(clone->file) != 0)
    outcome = WRITE_FAILED;
  if (clone->close() != 0)
    outcome = WRITE_FAILED;
  if (outcome == WRITE_FAILED)
    return outcome;
  const std::string map = mapname(name);
  if (unreadable || untried)
    *kept = savemap(map, rescue.sectors, resuming) == 0 ? MAP_WRITTEN : MAP_NOT_WRITTEN;
  else if (resuming)
    *kept = std::remove(map.c_str()) == 0 ? MAP_REMOVED : MAP_NOT_REMOVED;
  if (syncfolder(name) != 0)
    outcome = WRITE_FAILED;
  return outcome;
}

// The report, and ERROR for the capture's callers.
void report(const char *name, CaptureResult outcome) {
  cprintf("\n\n");
  ERROR = outcome == READ_ALL ? 0 : 1;
  if (outcome == READ_ALL)
    saycaptured(name);
  else if (outcome == READ_FAILED)
    cprintf("ERROR:one or more sectors had a read-error!\n");
  else
    cprintf("ERROR:%s could not be written whole. Is the disk full?\n", theclonefile(name).c_str());
}

// A rescue's report: after the tracks, the diskette's map on the screen;
// made OK only when every sector was read, else how many were not and where
// the map is that lists them. A rescue that ended for want of a medium
// reports as any capture, and names its map when it wrote one.
void reportrescue(const char *name, CaptureResult outcome, const Rescue &rescue, MapKept kept) {
  const std::string map = mapname(name);
  const int unreadable = sectorsin(rescue.sectors, SECTOR_UNREADABLE);
  if (outcome != READ_ALL) {
    report(name, outcome);
    if (kept == MAP_NOT_WRITTEN)
      cprintf("ERROR:the map %s could not be written whole. Is the disk full?\n", map.c_str());
    else if (kept == MAP_WRITTEN && unreadable > 0)
      sayunreadable(name, unreadable, map);
    return;
  }
  cprintf("\n\n");
  showdiskmap(rescue.sectors);
  cprintf("\n");
  ERROR = 1;
  if (kept == MAP_NOT_WRITTEN)
    cprintf("ERROR:the map %s could not be written whole. Is the disk full?\n", map.c_str());
  else if (kept == MAP_NOT_REMOVED)
    cprintf("ERROR:the map %s could not be removed, though every sector is read now!\n", map.c_str());
  if (kept == MAP_NOT_WRITTEN || kept == MAP_NOT_REMOVED)
    return;
  if (unreadable > 0) {
    sayunreadable(name, unreadable, map);
    return;
  }
  ERROR = 0;
  saycaptured(name);
  noterereads(rescue.rereads);
  if (kept == MAP_REMOVED)
    cprintf("NOTE:every sector is read now; the map %s is removed\n", map.c_str());
}

// Why the phase did not reach the tracks, said once the drive is free, and
// ERROR as each refusal leaves it: a first sector that cannot be read leaves
// what the sector service gave.
void refused(const char *name, CloneFile *clone, PhaseStart start, bool resuming) {
  sayphase(start);
  if (start == PHASE_NOT_READY) {
    if (resuming)
      cprintf("ERROR:the clone file %s cannot be gone on with: it is no longer a whole image of 1474560 bytes, or "
              "cannot be written!\n",
              name);
    else if (fileexists(name))
      cprintf("ERROR:A file by that name already exists!\n");
    else
      cprintf("ERROR:can't open file named %s. Is the disk full or write-protected?\n", name);
  }
  // The clone file made for the tracks that never came does not stay; one
  // that a rescue was to go on with stays as it was.
  if (start == PHASE_NO_MEMORY && !resuming) {
    clone->close();
    std::remove(name);
  }
  ERROR = start == PHASE_UNREADABLE ? -1 : 1;
}

// The size of the file `file`, its position left at its start: -1 when it
// cannot be told.
long lengthof(std::FILE *file) {
  if (std::fseek(file, 0, SEEK_END) != 0)
    return -1;
  long size = std::ftell(file);
  return std::fseek(file, 0, SEEK_SET) == 0 ? size : -1;
}

// Whether a rescue can go on from the map beside the clone file `name`, which
// exists: a whole image and a map of one, which `rescue` then holds. Else
// says why; nothing is changed.
bool cangoon(const char *name, Rescue *rescue) {
  const std::string map = mapname(name);
  CloneFile clone(openclone(name));
  if (!clone || lengthof(clone.file) != IMAGE_BYTES) {
    cprintf("ERROR:the clone file %s is not a whole image of 1474560 bytes, so the map %s cannot be gone on "
            "from!\n",
            name, map.c_str());
    return false;
  }
  MapReading reading = loadmap(map, &rescue->sectors);
  switch (reading.result) {
  case MAP_READ:
    return true;
  case MAP_MALFORMED:
    cprintf("ERROR:the map %s is no ddrescue mapfile (line %d)!\n", map.c_str(), reading.line);
    break;
  case MAP_OTHER_SIZE:
    cprintf("ERROR:the map %s is not the map of a 1.44 MB diskette of 1474560 bytes!\n", map.c_str());
    break;
  case MAP_UNREADABLE:
    cprintf("ERROR:the map %s cannot be read!\n", map.c_str());
    break;
  }
  return false;
}

void capture(const char *name) {
  if (name[0] == '\0') {
    cprintf("ERROR:no file name supplied or invalid name!\n");
    notefailure();
    return;
  }
  const bool rescue = rescuing();
  Rescue rescued;
  rescued.sectors.fill(SECTOR_UNTRIED);
  // With a rescue, a clone file with its map beside it is gone on with;
  // a map without its clone file is never written over.
  const bool mapped = rescue && fileexists(mapname(name).c_str());
  const bool resuming = mapped && fileexists(name);
  if (fileexists(name) && !resuming) {
    cprintf("ERROR:A file by that name already exists!\n");
    notefailure();
    return;
  }
  if (mapped && !resuming) {
    cprintf("ERROR:the map %s already exists, without its clone file!\n", mapname(name).c_str());
    notefailure();
    return;
  }
  if (resuming && !cangoon(name, &rescued)) {
    notefailure();
    return;
  }
  cprintf("Insert the SOURCE diskette into drive A and press any key...");
  if (!waitforkey()) {
    ERROR = 1;
    return;
  }
  cprintf("\nRunning...\n");

  CloneFile clone(nullptr);
  CaptureResult outcome = READ_FAILED;
  auto create = [&] {
    if (resuming) {
      // Opened for update in place, and still the whole image it was; and
      // locked for writing, as a new clone file is, which no writer
      // reading it and no other rescue of it may share.
      clone.file = std::fopen(name, "r+b");
      return clone.file != nullptr && lengthof(clone.file) == IMAGE_BYTES && lockclone(clone.file, 1) == 0;
    }
    // Exclusive creation: a file that appeared since the test above is
    // never overwritten.
    clone.file = std::fopen(name, "wbx");
    if (clone.file == nullptr)
      return false;
    // Locked for writing until the capture's result, so that no writer
    // takes a clone file that is not whole yet. The file is the capture's
    // own by its exclusive creation: a writer that opened it in the moment
    // before the lock writes from an empty file, and says so.
    lockclone(clone.file, 1);
    // Unbuffered: each track reaches the file system in its own write, so a
    // disk that fills up fails the track that did not fit, not a later one
    // whose write flushed what a buffer held back.
    std::setvbuf(clone.file, nullptr, _IONBF, 0);
    return true;
  };
  auto tracks = [&](unsigned char *track) {
    outcome = resuming ? goneon(rescueagain(name, clone.file, track, &rescued))
                       : readtracks(name, clone.file, track, rescue ? &rescued : nullptr);
  };
  Phase phase = claimedphase(false, false, create, tracks);
  if (phase.start != PHASE_RAN) {
    refused(name, &clone, phase.start, resuming);
    return;
  }
  if (!rescue) {
    report(name, keep(name, &clone, outcome));
    return;
  }
  MapKept kept;
  outcome = keeprescue(name, &clone, outcome, rescued, resuming, &kept);
  reportrescue(name, outcome, rescued, kept);
}

} // namespace

void makeclone(const char *name) {
  capture(name);
  noteoutcome();
}
