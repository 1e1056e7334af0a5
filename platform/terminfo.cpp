// What the terminal's terminfo entry says, through libtinfo, and what
// NO_COLOR asks of it. Alone in its file: <term.h> defines a macro for every
// capability's name.
#include <cstdlib>

#include "platform/terminal.h"

#include <term.h>

namespace {

bool has(const char *capability) {
  const char *value = tigetstr(capability);
  return value != nullptr && value != reinterpret_cast<const char *>(-1);
}

} // namespace

Capabilities capabilities(int fd) {
  Capabilities can;
  const char *name = std::getenv("TERM");
  int error = 0;
  // A TERM that names no entry (unset, or a terminal whose entry this system
  // lacks) is taken for what every terminal emulator is at least, a VT100:
  // cursor moves, EL and cursor reports, but no colours and no title.
  if (name == nullptr || name[0] == '\0' || setupterm(name, fd, &error) != 0) { // 0 is OK, -1 ERR
    can.colour = false;
    return can;
  }
  // A terminal that cannot move its cursor or erase (dumb) gets text alone.
  can.cursor = has("cup") && has("el");
  can.colour = can.cursor && tigetnum("colors") >= 8;
  can.erasesincolour = tigetflag("bce") > 0;
  can.title = can.cursor && tigetflag("XT") > 0;
  del_curterm(cur_term);
  // NO_COLOR, when set and not empty, asks every program for no colour
  // (no-color.org): the terminal is then taken as one without colours.
  const char *nocolour = std::getenv("NO_COLOR");
  if (nocolour != nullptr && nocolour[0] != '\0')
    can.colour = false;
  return can;
}
