#include "imaging/imaging.h"

const char *trackmarker(int track) {
  // The arrow starts in the first cell, moving right; from track 2 on it
  // goes to the third cell and back to the first, four frames a cycle.
  static const char *const cycle[4] = {" > ", "  >", " < ", "<  "};
  return track == 1 ? ">  " : cycle[(track - 2) % 4];
}
