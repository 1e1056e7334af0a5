// What the terminal's terminfo entry says, through libtinfo. Alone in its
// file: <term.h> defines a macro for every capability's name.
#include <cstdlib>

#include "platform/terminal.h"

#include <term.h>

Capabilities capabilities(int fd) {
  Capabilities can;
  const char *name = std::getenv("TERM");
  int error = 0;
  if (name == nullptr || name[0] == '\0' || setupterm(name, fd, &error) != 0) // 0 is OK, -1 ERR
    return can;
  can.erasesincolour = tigetflag("bce") != 0;
  del_curterm(cur_term);
  return can;
}
