#include "imaging/imaging.h"

char spinnerstep(Spinner *spinner) {
  static const char shapes[9] = {'|', '/', '-', '\\', '|', '/', '-', '\\', '|'};
  char shown = shapes[spinner->index];
  if (!spinner->backwards) {
    if (++spinner->index > 8) {
      spinner->index = 7;
      spinner->backwards = 1;
    }
  } else if (--spinner->index < 0) {
    spinner->index = 1;
    spinner->backwards = 0;
  }
  return shown;
}
