#include <cstdint>
#include <cstdio>

#include "imaging/clonefile.h"
#include "imaging/diskette.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/outcome.h"
#include "imaging/wording.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace {

enum CaptureResult { READ_ALL, READ_FAILED, WRITE_FAILED };

// The track loop: each track's line is drawn before its sectors are read,
// and the first track that cannot be read or stored ends it. The final line
// names the track that failed.
CaptureResult readtracks(const char *name, std::FILE *clone, unsigned char *track) {
  int row = progressbegin();
  int done = 0;
  CaptureResult outcome = READ_ALL;
  for (std::int32_t sector = 0; done < TRACKS; ++done, sector += TRACK_SECTORS) {
    progressredraw(&row);
    sayreading(name, done + 1, spinner(done + 1), false);
    if (absread(DRIVE_A, TRACK_SECTORS, sector, track) != 0) {
      outcome = READ_FAILED;
      break;
    }
    if (std::fwrite(track, SECTOR_BYTES, TRACK_SECTORS, clone) != TRACK_SECTORS) {
      outcome = WRITE_FAILED;
      break;
    }
  }
  progressfinish(&row);
  sayreading(name, outcome == READ_ALL ? done : done + 1, ' ', true);
  return outcome;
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

// Why the phase did not reach the tracks, said once the drive is free, and
// ERROR as each refusal leaves it: a first sector that cannot be read leaves
// what the sector service gave.
void refused(const char *name, CloneFile *clone, PhaseStart start) {
  sayphase(start);
  if (start == PHASE_NOT_READY) {
    if (fileexists(name))
      cprintf("ERROR:A file by that name already exists!\n");
    else
      cprintf("ERROR:can't open file named %s. Is the disk full or write-protected?\n", name);
  }
  // The clone file made for the tracks that never came does not stay.
  if (start == PHASE_NO_MEMORY) {
    clone->close();
    std::remove(name);
  }
  ERROR = start == PHASE_UNREADABLE ? -1 : 1;
}

void capture(const char *name) {
  if (name[0] == '\0') {
    cprintf("ERROR:no file name supplied or invalid name!\n");
    notefailure();
    return;
  }
  if (fileexists(name)) {
    cprintf("ERROR:A file by that name already exists!\n");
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
  Phase phase =
      claimedphase(false, create, [&](unsigned char *track) { outcome = readtracks(name, clone.file, track); });
  if (phase.start != PHASE_RAN) {
    refused(name, &clone, phase.start);
    return;
  }
  report(name, keep(name, &clone, outcome));
}

} // namespace

void makeclone(const char *name) {
  capture(name);
  noteoutcome();
}
