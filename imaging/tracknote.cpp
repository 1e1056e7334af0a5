#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "platform/console.h"

// One line, so that a marginal diskette stands out among those made OK.
void notetracks(const char *done, const std::vector<std::string> &tracks) {
  if (tracks.empty())
    return;
  std::string named;
  for (const std::string &track : tracks)
    named += (named.empty() ? "" : ", ") + track;
  cprintf("NOTE:tracks %s more than once: %s\n", done, named.c_str());
}
