// The progress line of a job: one row, saved when the job begins and redrawn
// in place for each track, with the capture's spinner or the writer's track
// marker on it. The console keeps it on its row in a narrow window, and moves
// the saved row below the shell's lines after a stop and continue (inplace).
#include "imaging/imaging.h"
#include "platform/console.h"

int progressbegin() { return wherey(); }

void progressredraw(int *row) {
  *row = inplace(*row);
  gotoxy(1, *row);
  clreol();
}

// The final text is drawn over the last redraw without clearing it, so a
// longer tail of that redraw stays visible.
void progressfinish(int *row) {
  *row = inplace(*row);
  gotoxy(1, *row);
}

char spinner(int track) {
  static const char shapes[9] = {'|', '/', '-', '\\', '|', '/', '-', '\\', '|'};
  // The index swings from 0 up to 8 and back down to 1: sixteen tracks, and
  // both ends of the table shown once a swing.
  int step = (track - 1) % 16;
  return shapes[step <= 8 ? step : 16 - step];
}

const char *trackmarker(int track) {
  // The arrow starts in the first cell, moving right; from track 2 on it
  // goes to the third cell and back to the first, four frames a cycle.
  static const char *const cycle[4] = {" > ", "  >", " < ", "<  "};
  return track == 1 ? ">  " : cycle[(track - 2) % 4];
}
