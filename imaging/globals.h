// The program's globals, declared once: the four that the jobs and the front
// end share, and the run's outcome. They live at the bottom of the program,
// beneath both.
#ifndef ZANTORIX_IMAGING_GLOBALS_H
#define ZANTORIX_IMAGING_GLOBALS_H

#include <cstdint>

extern std::int16_t COPYMODE; // 1 exactly while a copy job of the menu runs
// The job status word: 0 or the failure of the last job that ran, or for the
// writer of its last diskette begun. A job that refuses what it was given,
// and a writer that finds a key waiting, leave it as it was.
extern std::int16_t ERROR;
extern const char VERSION[12];
extern const char DATE[12];

// A job or a diskette of this run failed: the exit status (outcome.h).
extern bool RUNFAILED;

// A clone-file name may be as long as Linux allows a path.
constexpr int NAME_SIZE = 4096;

#endif
