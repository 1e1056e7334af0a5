/*
 * Defines the shared globals; each 11-character text fills its array with the terminator.
 */
#include "imaging/globals.h"

std::int16_t COPYMODE = 0;
std::int16_t ERROR = 0;
const char VERSION[12] = "version 1.1";
const char DATE[12] = "May 9, 2000";
bool RUNFAILED = false;
