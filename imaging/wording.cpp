/*
 * Words the messages about a clone file, each function choosing its text by COPYMODE at the moment
 * of the call. The progress texts carry no line feed, so the same row can be drawn over; the other
 * printed texts end their line. Only theclonefile prints nothing and hands its phrase back.
 */
#include "imaging/wording.h"

#include "imaging/globals.h"
#include "imaging/rescue.h"
#include "platform/console.h"

void sayreading(const char *name, int shown, char figure, bool final) {
  const char *verb = final ? "reading" : "Reading";
  // Any COPYMODE but 0 takes the temporary-file text, which leaves `name` unused.
  if (COPYMODE == 0)
    cprintf("%s track %d of 80   %c   into clone file: %s", verb, shown, figure, name);
  else
    cprintf("%s track %d of 80   %c   into temporary file", verb, shown, figure);
}

void sayrereading(const char *name, int shown, char figure, int sector, int read) {
  // With `read` 2, sector 0 gives "read 2 of ..." and sector 7 gives "sector 7 of 36, read 2 of
  // ...".
  std::string what = sector == 0 ? "read " : "sector " + std::to_string(sector) + " of 36, read ";
  what += std::to_string(read) + " of " + std::to_string(RESCUE_READS);
  if (COPYMODE == 0)
    cprintf("Re-reading track %d of 80   %c   %s   into clone file: %s", shown, figure, what.c_str(), name);
  else
    cprintf("Re-reading track %d of 80   %c   %s   into temporary file", shown, figure, what.c_str());
}

void saycaptured(const char *name) {
  if (COPYMODE == 0)
    cprintf("Clone file %s was made OK!\n", name);
  else
    cprintf("Temporary clone-file was made OK!\n");
}

void sayheading(const char *name) {
  if (COPYMODE == 0)
    cprintf("Clone file: %s\n", name);
  else
    cprintf("COPY mode\n");
}

void saywritten(const char *name) {
  if (COPYMODE == 0)
    cprintf("Floppy disk made OK from the clone file: %s\n", name);
  else
    cprintf("Floppy disk made OK from temporary file\n");
}

void sayunreadable(const char *name, int count, const std::string &map) {
  // Only a count of 1 drops the plural "s"; `name` is printed in both modes.
  cprintf("ERROR:%d sector%s could not be read: the %s %s holds zeros in their place, and the map %s lists them!\n",
          count, count == 1 ? "" : "s", COPYMODE == 0 ? "clone file" : "temporary file", name, map.c_str());
}

std::string theclonefile(const char *name) {
  return COPYMODE == 0 ? std::string("the clone file ") + name : std::string("the temporary clone file");
}
