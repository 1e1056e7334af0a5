// The terminal's own line-editing characters and the character set, for the
// line reads that the program edits itself.
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

// A character set to _POSIX_VDISABLE (0 on Linux) is no key at all: taken as
// one, it would match the 0 that begins every cursor key's two codes.
int editkey(cc_t character) { return character == _POSIX_VDISABLE ? -1 : character; }

} // namespace

LineKeys linekeys() {
  LineKeys keys = {-1, -1, -1, textisutf8()};
  const Terminal &t = terminal();
  struct termios mode;
  // Asked at every line: stty may have changed them while the program was stopped.
  if (t.keyboardtty && tcgetattr(t.keyboard, &mode) == 0) {
    keys.erase = editkey(mode.c_cc[VERASE]);
    keys.kill = editkey(mode.c_cc[VKILL]);
    // Linux's line editing takes the word erase only with IEXTEN on.
    keys.werase = (mode.c_lflag & IEXTEN) != 0 ? editkey(mode.c_cc[VWERASE]) : -1;
  }
  return keys;
}
