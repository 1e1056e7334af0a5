#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/clonefile.h"
#include "imaging/diskette.h"
#include "imaging/formatting.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/outcome.h"
#include "imaging/settings.h"
#include "imaging/wording.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace {

enum NextStep { NEXT_DISKETTE, END_OF_CALL };

enum ReadBack { READ_BACK_SAME, READ_BACK_FAILED, READ_BACK_DIFFERENT };

// What the user asked of every track written: that it be read back
// (ZANTORIX_VERIFY), that it be formatted first (ZANTORIX_FORMAT).
struct Asked {
  bool verify = false;
  bool format = false;
};

// A track that verify had written more than once, and how many writes it took.
struct Rewritten {
  int track; // as the progress line counts it, from 1
  int writes;
};

// What the writer's track loop left of one diskette, for its report.
struct Written {
  int tracks = 0;                     // the last track begun, named by the finish
  int failure = 0;                    // the sector service's result for that track: 0, or -1
  bool stop = false;                  // a key was found waiting after a track's write
  bool shortfile = false;             // the clone file ended before the image did
  bool unreadable = false;            // a read of the clone file failed
  ReadBack readback = READ_BACK_SAME; // the last read-back of the last track
  std::vector<Rewritten> rewritten;   // in the order they were written
};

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

// What writing one track came to: the sector service's result for its last
// write (a read-back that fails or differs counts as a failed write, and a
// format that fails as a failed first write), how that read-back went, and
// how many writes were made.
struct TrackWrite {
  int result = 0;
  ReadBack readback = READ_BACK_SAME;
  int writes = 0;
};

// Writes one track, formatted first when asked, and with verify reads it
// back, writing it again while it reads back wrong. A write that fails is not
// repeated: the driver has retried it already. The format comes once: a
// track written again is written over the format that took.
TrackWrite writetrack(std::int32_t sector, const unsigned char *track, const Asked &asked) {
  TrackWrite done;
  if (asked.format && formattrack(sector / TRACK_SECTORS) != 0) {
    done.result = -1;
    return done;
  }
  do {
    ++done.writes;
    done.readback = READ_BACK_SAME;
    done.result = abswrite(DRIVE_A, TRACK_SECTORS, sector, track);
    if (done.result != 0 || !asked.verify)
      break;
    done.readback = readtrackback(sector, track);
    if (done.readback != READ_BACK_SAME)
      done.result = -1;
  } while (done.result != 0 && done.writes < VERIFIED_WRITES);
  return done;
}

void drawtrack(int track, bool last) {
  cprintf("Writing track %d of 80 ", track);
  cprintf("%s ", trackmarker(track));
  if (last)
    cprintf("** LAST floppy **");
}

// The track loop: each track is read from the clone file and its line drawn
// before it is written, until all 80 are written or one fails. With verify,
// a track that still does not read back as written after its last write has
// failed. A stop request, a key found waiting after a track's
// writes, makes a diskette the last one from the next track on; `last` says
// that it is the last of the call anyway.
Written writetracks(const char *name, std::FILE *clone, unsigned char *track, bool last, const Asked &asked) {
  Written written;
  int row = progressbegin();
  while (written.tracks < TRACKS && written.failure == 0 && !written.unreadable) {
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
      cprintf("ERROR:while reading track from %s\n", theclonefile(name).c_str());
      break;
    }
    const std::int32_t sector = std::int32_t{TRACK_SECTORS} * (shown - 1);
    TrackWrite done = writetrack(sector, track, asked);
    written.failure = done.result;
    written.readback = done.readback;
    if (done.writes > 1)
      written.rewritten.push_back({shown, done.writes});
    if (done.result != 0)
      cprintf("ERROR:while writing track to floppy disk\n");
    if (kbhit())
      written.stop = true;
  }
  progressfinish(&row);
  cprintf("Writing track %d of 80 ", written.tracks);
  cprintf("   \n");
  return written;
}

// Names the tracks that verify wrote more than once, so that a marginal
// diskette stands out among those made OK.
void noterewrites(const std::vector<Rewritten> &rewritten) {
  std::vector<std::string> tracks;
  for (const Rewritten &r : rewritten)
    tracks.push_back(std::to_string(r.track) + " (" + std::to_string(r.writes) + " writes)");
  notetracks("written", tracks);
}

// The diskette's report; what it came to, for ERROR: 0 when it was made OK,
// 1 when tracks are missing, else the sector service's failure of the 80th.
int report(const char *name, const Written &written) {
  const bool whole = written.tracks == TRACKS && !written.unreadable;
  if (written.failure != 0) {
    cprintf("\n");
    cprintf("ERROR:one or more sectors had a write-error!\n");
    // A write that was taken and then read back wrong is not the tab's doing.
    if (written.readback == READ_BACK_SAME)
      cprintf("Check if floppy is write-protected!\n");
  }
  if (written.failure == 0 && whole) {
    cprintf("\n");
    saywritten(name);
  }
  // The track whose read failed was not written, the 80th included.
  if (!whole) {
    cprintf("\n");
    cprintf("ERROR:less than 80 tracks were written!\n");
  }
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
  return whole ? written.failure : 1;
}

// Asks for diskette `copy` (from 0) of `count` and writes it from the clone
// file, opened afresh so that it is written from the file's first byte. A
// failure before the first track ends the call.
NextStep writediskette(const char *name, std::int16_t copy, std::int16_t count, const Asked &asked) {
  cprintf("\nWARNING:the previous contents of floppy will be overwritten!\n");
  cprintf("Insert a formatted floppy into drive A and press any key...");
  if (!waitforkey()) {
    ERROR = 1;
    return END_OF_CALL;
  }
  CloneFile clone(openclone(name));
  if (!clone) {
    cprintf("ERROR:can't find the file named %s\n", name);
    ERROR = 1;
    return END_OF_CALL;
  }
  cprintf("\nRunning...\n\n");
  cprintf("Floppy %d of %d     ", copy + 1, count);
  sayheading(name);
  // Locked for reading while the diskette is written, which other writers
  // share; a capture still making the file holds it locked for writing.
  if (lockclone(clone.file, 0) != 0) {
    cprintf("ERROR:%s is still being captured; try again when the capture is done!\n", theclonefile(name).c_str());
    ERROR = 1;
    return END_OF_CALL;
  }

  Written written;
  Phase phase = claimedphase(true, asked.format, nullptr, [&](unsigned char *track) {
    written = writetracks(name, clone.file, track, copy + 1 == count, asked);
  });
  if (phase.start != PHASE_RAN) {
    sayphase(phase.start);
    if (phase.start == PHASE_UNREADABLE && !asked.format)
      noteunformatted();
    ERROR = 1;
    return END_OF_CALL;
  }
  // A close that reports a late write error fails the diskette, as a failed
  // flush of its last track would.
  if (phase.latefailure && written.failure == 0)
    written.failure = -1;
  clone.close();
  ERROR = static_cast<std::int16_t>(report(name, written));
  if (written.tracks == 1 && written.failure != 0 && !asked.format)
    noteunformatted();
  notediskette();
  // A short clone file leaves ERROR as it was, but the diskette holds no
  // whole image: the run has failed.
  if (written.shortfile)
    notefailure();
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
  Asked asked;
  asked.verify = setting("ZANTORIX_VERIFY");
  asked.format = formatasked();
  for (std::int16_t copy = 0; copy < count; ++copy) {
    NextStep next = writediskette(name, copy, count, asked);
    if (next == END_OF_CALL)
      return;
  }
}

} // namespace

void makefloppy(const char *name, std::int16_t count) {
  writecopies(name, count);
  noteoutcome();
}
