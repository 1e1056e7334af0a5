/*
 * Keeps failure sticky: a later job ending with ERROR 0 leaves RUNFAILED set until forgetoutcomes.
 */
#include "imaging/outcome.h"

#include "imaging/globals.h"

namespace {
int noted = 0;
}

void noteoutcome() {
  if (ERROR != 0)
    RUNFAILED = true;
}

void notefailure() { RUNFAILED = true; }

void notediskette() {
  // Failed diskettes count too.
  ++noted;
  noteoutcome();
}

int anyfailed() { return RUNFAILED ? 1 : 0; }

int diskettes() { return noted; }

void forgetoutcomes() {
  RUNFAILED = false;
  noted = 0;
}
