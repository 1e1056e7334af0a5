#include "imaging/outcome.h"

#include "imaging/globals.h"

namespace {
bool failed = false;
}

void noteoutcome() {
  if (ERROR != 0)
    failed = true;
}

void notefailure() { failed = true; }

// A diskette counts by ERROR alone: its report has already turned every
// shortfall of `written` into ERROR. The copy and the tracks are the place
// for a record per diskette.
void notediskette(std::int16_t /*copy*/, const Written & /*written*/) { noteoutcome(); }

int anyfailed() { return failed ? 1 : 0; }

void forgetoutcomes() { failed = false; }
