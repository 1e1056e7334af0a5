// The rescue's map of the diskette on the screen. Eighty tracks fill an
// 80-column row, so the rows carry no labels: a ruler above names every
// tenth track, with its last digit over the track's column, and the legend
// below says which row is which side.
#include <string>

#include "imaging/rescue.h"
#include "platform/console.h"

namespace {

constexpr int SIDE_SECTORS = TRACK_SECTORS / 2;

// One (track, side): its worst sector. A side that a rescue never reached
// (its drive went) shows '?', which a finished rescue never shows.
char cell(const SectorStates &sectors, int track, int side) {
  char shown = '.';
  for (int s = 0; s < SIDE_SECTORS; ++s) {
    SectorState state = sectors[static_cast<std::size_t>(track * TRACK_SECTORS + side * SIDE_SECTORS + s)];
    if (state == SECTOR_UNREADABLE)
      return 'X';
    if (state == SECTOR_UNTRIED)
      shown = '?';
    else if (state == SECTOR_REREAD && shown == '.')
      shown = 'r';
  }
  return shown;
}

} // namespace

void showdiskmap(const SectorStates &sectors) {
  std::string ruler = "1";
  for (int track = 10; track <= TRACKS; track += 10)
    ruler += std::string(track == 10 ? 7 : 8, ' ') + std::to_string(track);
  cprintf("%s\n", ruler.c_str());
  for (int side = 0; side < 2; ++side) {
    std::string row;
    for (int track = 0; track < TRACKS; ++track)
      row += cell(sectors, track, side);
    cprintf("%s\n", row.c_str());
  }
  cprintf(". read at once  r read after more tries  X unreadable  (side 0 above, 1 below)\n");
}
