#include <cstdint>
#include <cstdio>

#include "imaging/clonefile.h"
#include "imaging/driveclaim.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/outcome.h"
#include "imaging/trackbuffer.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace {

enum CaptureResult { READ_ALL, READ_FAILED, WRITE_FAILED };

void drawtrack(const char *name, int shown, char figure, int final) {
  const char *verb = final ? "reading" : "Reading";
  if (COPYMODE == 0)
    cprintf("%s track %d of 80   %c   into clone file: %s", verb, shown, figure, name);
  else
    cprintf("%s track %d of 80   %c   into temporary file", verb, shown, figure);
}

// The track loop: each track's line is drawn before its sectors are read,
// and the first track that cannot be read or stored ends it. The final line
// names the track that failed.
CaptureResult readtracks(const char *name, std::FILE *clone, unsigned char *track) {
  int row = progressbegin();
  int done = 0;
  CaptureResult outcome = READ_ALL;
  for (std::int32_t sector = 0; done < TRACKS; ++done, sector += TRACK_SECTORS) {
    progressredraw(&row);
    drawtrack(name, done + 1, spinner(done + 1), 0);
    ERROR = absread(DRIVE_A, TRACK_SECTORS, sector, track);
    if (ERROR != 0) {
      outcome = READ_FAILED;
      break;
    }
    if (std::fwrite(track, SECTOR_BYTES, TRACK_SECTORS, clone) != TRACK_SECTORS) {
      outcome = WRITE_FAILED;
      break;
    }
  }
  progressfinish(&row);
  drawtrack(name, outcome == READ_ALL ? done : done + 1, ' ', 1);
  return outcome;
}

void report(const char *name, CaptureResult outcome) {
  cprintf("\n\n");
  if (outcome == READ_ALL) {
    if (COPYMODE == 0)
      cprintf("Clone file %s was made OK!\n", name);
    else
      cprintf("Temporary clone-file was made OK!\n");
    return;
  }
  ERROR = 1;
  if (outcome == READ_FAILED)
    cprintf("ERROR:one or more sectors had a read-error!\n");
  else if (COPYMODE == 0)
    cprintf("ERROR:the clone file %s could not be written whole. Is the disk full?\n", name);
  else
    cprintf("ERROR:the temporary clone file could not be written whole. Is the disk full?\n");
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
  if (!waitforkey())
    return;
  cprintf("\nRunning...\n");

  DriveClaim drive;
  if (!takeclaim(&drive, 0))
    return;
  if (checkmedia() != 0)
    return;

  // Exclusive creation: a file that appeared since the test above is never
  // overwritten.
  CloneFile clone(std::fopen(name, "wbx"));
  if (!clone) {
    drive.release();
    ERROR = 1;
    if (fileexists(name))
      cprintf("ERROR:A file by that name already exists!\n");
    else
      cprintf("ERROR:can't open file named %s. Is the disk full or write-protected?\n", name);
    return;
  }
  // Unbuffered: each track reaches the file system in its own write, so a
  // disk that fills up fails the track that did not fit, not a later one
  // whose write flushed what a buffer held back.
  std::setvbuf(clone.file, nullptr, _IONBF, 0);
  TrackBuffer track;
  if (!track) {
    drive.release();
    cprintf("ERROR:unable to allocate memory for track-buffer\n");
    clone.close();
    std::remove(name);
    ERROR = 1;
    return;
  }

  CaptureResult outcome = readtracks(name, clone.file, track.bytes);
  drive.release();
  // Made OK means on the disk: the flush and the close must work too.
  if (outcome == READ_ALL && syncfile(clone.file) != 0)
    outcome = WRITE_FAILED;
  if (clone.close() != 0 && outcome == READ_ALL)
    outcome = WRITE_FAILED;
  // ... and found under its name after a power cut: on FAT the file's own
  // fsync writes its short entry, while its long-name entries may lie in
  // another sector of the folder, which only the folder's fsync writes.
  if (outcome == READ_ALL && syncfolder(name) != 0)
    outcome = WRITE_FAILED;
  report(name, outcome);
}

} // namespace

void makeclone(const char *name) {
  capture(name);
  noteoutcome();
}
