#include "imaging/imaging.h"

char spinner(int track) {
  static const char shapes[9] = {'|', '/', '-', '\\', '|', '/', '-', '\\', '|'};
  // The index swings from 0 up to 8 and back down to 1: sixteen tracks, and
  // both ends of the table shown once a swing.
  int step = (track - 1) % 16;
  return shapes[step <= 8 ? step : 16 - step];
}
