#include "imaging/imaging.h"

const char *markerstep(TrackMarker *marker) {
  marker->cells[0] = marker->cells[1] = marker->cells[2] = ' ';
  marker->cells[marker->cell - 1] = marker->left ? '<' : '>';
  marker->cell += marker->left ? -1 : 1;
  if (marker->cell > 3) {
    marker->left = 1;
    marker->cell = 2;
  } else if (marker->cell < 1) {
    marker->left = 0;
    marker->cell = 2;
  }
  return marker->cells;
}
