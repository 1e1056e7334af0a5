#include "imaging/wording.h"

#include "imaging/globals.h"
#include "platform/console.h"

void sayreading(const char *name, int shown, char figure, bool final) {
  const char *verb = final ? "reading" : "Reading";
  if (COPYMODE == 0)
    cprintf("%s track %d of 80   %c   into clone file: %s", verb, shown, figure, name);
  else
    cprintf("%s track %d of 80   %c   into temporary file", verb, shown, figure);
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

std::string theclonefile(const char *name) {
  return COPYMODE == 0 ? std::string("the clone file ") + name : std::string("the temporary clone file");
}
