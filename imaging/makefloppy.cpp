#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/clonefile.h"
#include "imaging/driveclaim.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/outcome.h"
#include "imaging/trackbuffer.h"
#include "platform/console.h"
#include "platform/disk.h"

namespace {

enum NextStep { NEXT_DISKETTE, END_OF_CALL };

// Verify is asked for by ZANTORIX_VERIFY: off when it is unset, empty or
// 0, on for any other value, so that a value meant to ask for it never
// leaves a diskette unchecked.
bool verifying() {
  const char *verify = std::getenv("ZANTORIX_VERIFY");
  return verify != nullptr && verify[0] != '\0' && std::strcmp(verify, "0") != 0;
}

// Reads the track just written back from the medium and compares it with
// what was written.
ReadBack readtrackback(std::int32_t sector, const unsigned char *track) {
  unsigned char back[TRACK_BYTES];
  if (absreadback(DRIVE_A, TRACK_SECTORS, sector, back) != 0)
    return READ_BACK_FAILED;
  return std::memcmp(back, track, TRACK_BYTES) == 0 ? READ_BACK_SAME : READ_BACK_DIFFERENT;
}

// A worn diskette has weak sectors: the drive takes the write, the sector
// then reads back other bytes, and a second or third write of the same bytes
// may hold. With verify on, a track that does not read back as written is
// written and read back again, up to this many writes in all.
constexpr int VERIFIED_WRITES = 4;

// Writes one track, and with `verify` reads it back, writing it again while
// it reads back wrong. A write that fails is not repeated: the driver has
// retried it already. Returns how many writes were made; ERROR and
// `readback` hold the outcome of the last one.
int writetrack(std::int32_t sector, const unsigned char *track, bool verify, ReadBack *readback) {
  int writes = 0;
  do {
    ++writes;
    *readback = READ_BACK_SAME;
    ERROR = abswrite(DRIVE_A, TRACK_SECTORS, sector, track);
    if (ERROR != 0 || !verify)
      break;
    *readback = readtrackback(sector, track);
    if (*readback != READ_BACK_SAME)
      ERROR = -1;
  } while (ERROR != 0 && writes < VERIFIED_WRITES);
  return writes;
}

// A failure before the diskette's first track: no further diskette is begun.
NextStep endcall() {
  ERROR = 1;
  return END_OF_CALL;
}

void drawtrack(int track, bool last) {
  cprintf("Writing track %d of 80 ", track);
  cprintf("%s ", trackmarker(track));
  if (last)
    cprintf("** LAST floppy **");
}

// The track loop: each track is read from the clone file and its line drawn
// before it is written, until all 80 are written or one fails. With
// `verify`, a track that still does not read back as written after its last
// write has failed. A stop request, a key found waiting after a track's
// writes, makes a diskette the last one from the next track on; `last` says
// that it is the last of the call anyway.
Written writetracks(const char *name, std::FILE *clone, unsigned char *track, bool last, bool verify) {
  Written written;
  int row = progressbegin();
  while (written.tracks < TRACKS && ERROR == 0) {
    std::size_t got = std::fread(track, 1, TRACK_BYTES, clone);
    // A failed read is no short file: what the buffer holds is not the
    // track, and no track after it can be trusted either.
    written.unreadable = std::ferror(clone) != 0;
    // A short clone file leaves the rest of the diskette blank, never
    // whatever an earlier track left in the buffer. Counted in bytes, so the
    // bytes of a partial last sector that the file does hold are kept.
    if (got < TRACK_BYTES && !written.unreadable) {
      std::memset(track + got, 0, TRACK_BYTES - got);
      written.shortfile = true;
    }
    progressredraw(&row);
    int shown = ++written.tracks;
    drawtrack(shown, last || written.stop);
    if (written.unreadable) {
      if (COPYMODE == 0)
        cprintf("ERROR:while reading track from the clone file %s\n", name);
      else
        cprintf("ERROR:while reading track from the temporary clone file\n");
      ERROR = 1;
      break;
    }
    const std::int32_t sector = std::int32_t{TRACK_SECTORS} * (shown - 1);
    int writes = writetrack(sector, track, verify, &written.readback);
    if (writes > 1)
      written.rewritten.push_back({shown, writes});
    if (ERROR != 0)
      cprintf("ERROR:while writing track to floppy disk\n");
    if (kbhit())
      written.stop = true;
  }
  progressfinish(&row);
  cprintf("Writing track %d of 80 ", written.tracks);
  cprintf("   \n");
  return written;
}

// Names the tracks that verify wrote more than once, in one line, so that a
// marginal diskette stands out among those made OK.
void noterewrites(const std::vector<Rewritten> &rewritten) {
  if (rewritten.empty())
    return;
  std::string tracks;
  for (const Rewritten &r : rewritten) {
    if (!tracks.empty())
      tracks += ", ";
    tracks += std::to_string(r.track) + " (" + std::to_string(r.writes) + " writes)";
  }
  cprintf("NOTE:tracks written more than once: %s\n", tracks.c_str());
}

void report(const char *name, const Written &written) {
  if (ERROR != 0 && !written.unreadable) {
    cprintf("\n");
    cprintf("ERROR:one or more sectors had a write-error!\n");
    cprintf("Check if floppy is write-protected!\n");
  }
  if (ERROR == 0 && written.tracks == TRACKS) {
    cprintf("\n");
    if (COPYMODE == 0)
      cprintf("Floppy disk made OK from the clone file: %s\n", name);
    else
      cprintf("Floppy disk made OK from temporary file\n");
  }
  // The track whose read failed was not written, the 80th included.
  if (written.tracks < TRACKS || written.unreadable) {
    cprintf("\n");
    cprintf("ERROR:less than 80 tracks were written!\n");
    ERROR = 1;
  }
  // The write itself was taken: the drive is not write-protected.
  if (written.readback == READ_BACK_DIFFERENT)
    cprintf("ERROR:track %d read back different from what was written; the floppy is worn or damaged!\n",
            written.tracks);
  else if (written.readback == READ_BACK_FAILED)
    cprintf("ERROR:track %d could not be read back after it was written; the floppy is worn or damaged!\n",
            written.tracks);
  if (written.shortfile)
    cprintf(
        "WARNING:the clone file was shorter than a full diskette image; the rest of the floppy was written with zeros!\n");
  noterewrites(written.rewritten);
}

// Asks for diskette `copy` (from 0) of `count` and writes it from the clone
// file, opened afresh so that it is written from the file's first byte. A
// failure before the first track ends the call, and the call's own note at
// its end counts it.
NextStep writediskette(const char *name, std::int16_t copy, std::int16_t count, bool verify) {
  cprintf("\nWARNING:the previous contents of floppy will be overwritten!\n");
  cprintf("Insert a formatted floppy into drive A and press any key...");
  if (!waitforkey())
    return END_OF_CALL;
  CloneFile clone(openclone(name));
  if (!clone) {
    cprintf("ERROR:can't find the file named %s\n", name);
    return endcall();
  }
  cprintf("\nRunning...\n\n");
  cprintf("Floppy %d of %d     ", copy + 1, count);
  if (COPYMODE == 0)
    cprintf("Clone file: %s\n", name);
  else
    cprintf("COPY mode\n");

  // Refused as a failed media check is, before anything is written.
  DriveClaim drive;
  if (!takeclaim(&drive, 1))
    return END_OF_CALL;
  if (checkmedia() != 0)
    return endcall();
  TrackBuffer track;
  if (!track) {
    drive.release();
    cprintf("ERROR:unable to allocate memory for track-buffer\n");
    return endcall();
  }
  Written written = writetracks(name, clone.file, track.bytes, copy + 1 == count, verify);
  // A close that reports a late write error fails the diskette, as a failed
  // flush of its last track would.
  if (drive.release() != 0 && ERROR == 0)
    ERROR = -1;
  clone.close();
  report(name, written);
  notediskette(copy, written);
  // A clone file that failed once would fail the next diskette as well.
  return written.stop || written.unreadable ? END_OF_CALL : NEXT_DISKETTE;
}

void writecopies(const char *name, std::int16_t count) {
  if (kbhit())
    return;
  if (name[0] == '\0') {
    cprintf("ERROR:no file name!\n");
    ERROR = 1;
    return;
  }
  // The same test as each diskette's reopen; the file is closed again at once.
  if (!CloneFile(openclone(name))) {
    cprintf("ERROR:can't find the file %s\n", name);
    ERROR = 1;
    return;
  }
  const bool verify = verifying();
  for (std::int16_t copy = 0; copy < count; ++copy) {
    NextStep next = writediskette(name, copy, count, verify);
    if (next == END_OF_CALL)
      return;
  }
}

} // namespace

void makefloppy(const char *name, std::int16_t count) {
  writecopies(name, count);
  noteoutcome();
}
