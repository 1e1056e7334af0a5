#include "front/globals.h"
#include "imaging/imaging.h"

namespace {
bool failed = false;
}

void noteoutcome() {
  if (ERROR != 0)
    failed = true;
}

void notefailure() { failed = true; }

int anyfailed() { return failed ? 1 : 0; }

void forgetoutcomes() { failed = false; }
