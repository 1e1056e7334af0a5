#include <cstdint>
#include <cstdio>
#include <cstring>

#include "front/globals.h"
#include "imaging/imaging.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "platform/heap.h"

namespace {

enum Diskette { NEXT_DISKETTE, END_OF_CALL };

// A FIFO would hold the open until some other process writes to it: it is
// no clone file.
std::FILE *openclone(const char *name) { return isfifo(name) ? nullptr : std::fopen(name, "rb"); }

// Writes the 80 tracks of one diskette. `count` is lowered by a stop request.
Diskette writediskette(const char *name, std::int16_t copy, std::int16_t *count) {
  cprintf("\nWARNING:the previous contents of floppy will be overwritten!\n");
  cprintf("Insert a formatted floppy into drive A and press any key...");
  if (getch() < 0) {
    nokeyerror();
    return END_OF_CALL;
  }
  std::FILE *clone = openclone(name);
  if (clone == nullptr) {
    cprintf("ERROR:can't find the file named %s\n", name);
    ERROR = 1;
    return END_OF_CALL;
  }
  cprintf("\nRunning...\n\n");
  cprintf("Floppy %d of %d     ", copy + 1, *count);
  if (COPYMODE == 0)
    cprintf("Clone file: %s\n", name);
  else
    cprintf("COPY mode\n");

  if (checkmedia() != 0) {
    std::fclose(clone);
    ERROR = 1;
    return END_OF_CALL;
  }
  auto *track = static_cast<unsigned char *>(heapalloc(TRACK_BUFFER_BYTES));
  if (track == nullptr) {
    cprintf("ERROR:unable to allocate memory for track-buffer\n");
    std::fclose(clone);
    ERROR = 1;
    return END_OF_CALL;
  }

  int stop = 0;
  int shortfile = 0;
  int row = progressbegin();
  TrackMarker marker;
  int done = 0;
  while (done < TRACKS && ERROR == 0) {
    // A short clone file leaves the rest of the diskette blank, never
    // whatever an earlier track left in the buffer. Counted in bytes, so the
    // bytes of a partial last sector that the file does hold are kept.
    std::size_t got = std::fread(track, 1, TRACK_BYTES, clone);
    if (got < TRACK_BYTES) {
      std::memset(track + got, 0, TRACK_BYTES - got);
      shortfile = 1;
    }
    progressredraw(row);
    cprintf("Writing track %d of 80 ", done + 1);
    cprintf("%s ", markerstep(&marker));
    if (stop)
      *count = static_cast<std::int16_t>(copy + 1);
    if (copy + 1 == *count)
      cprintf("** LAST floppy **");
    ERROR = abswrite(DRIVE_A, TRACK_SECTORS, std::int32_t{TRACK_SECTORS} * done, track);
    if (ERROR != 0)
      cprintf("ERROR:while writing track to floppy disk\n");
    if (kbhit())
      stop = 1;
    ++done;
  }
  progressfinish(row);
  cprintf("Writing track %d of 80 ", done);
  cprintf("   \n");
  std::fclose(clone);
  heapfree(track);

  if (ERROR != 0) {
    cprintf("\n");
    cprintf("ERROR:one or more sectors had a write-error!\n");
    cprintf("Check if floppy is write-protected!\n");
  }
  if (ERROR == 0 && done == TRACKS) {
    cprintf("\n");
    if (COPYMODE == 0)
      cprintf("Floppy disk made OK from the clone file: %s\n", name);
    else
      cprintf("Floppy disk made OK from temporary file\n");
  }
  if (done < TRACKS) {
    cprintf("\n");
    cprintf("ERROR:less than 80 tracks were written!\n");
    ERROR = 1;
  }
  if (shortfile)
    cprintf(
        "WARNING:the clone file was shorter than a full diskette image; the rest of the floppy was written with zeros!\n");
  return stop ? END_OF_CALL : NEXT_DISKETTE;
}

} // namespace

void makefloppy(const char *name, std::int16_t count) {
  if (kbhit())
    return;
  if (name[0] == '\0') {
    cprintf("ERROR:no file name!\n");
    ERROR = 1;
    return;
  }
  // A directory opens for reading on Linux but yields no bytes: only a
  // file whose first read works counts as found.
  std::FILE *clone = openclone(name);
  if (clone != nullptr && (std::fgetc(clone), std::ferror(clone))) {
    std::fclose(clone);
    clone = nullptr;
  }
  if (clone == nullptr) {
    cprintf("ERROR:can't find the file %s\n", name);
    ERROR = 1;
    return;
  }
  std::fclose(clone);
  for (std::int16_t copy = 0; copy < count; ++copy) {
    if (writediskette(name, copy, &count) == END_OF_CALL)
      return;
  }
}
