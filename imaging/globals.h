// The four globals of the program, declared once: the jobs and the front end
// share them, so they live at the bottom of the program, beneath both.
#ifndef ZANTORIX_IMAGING_GLOBALS_H
#define ZANTORIX_IMAGING_GLOBALS_H

#include <cstdint>

extern std::int16_t COPYMODE; // 1 exactly while a copy job of the menu runs
extern std::int16_t ERROR;    // the job status word: 0 or the failure of the last job
extern const char VERSION[12];
extern const char DATE[12];

// A clone-file name may be as long as Linux allows a path.
constexpr int NAME_SIZE = 4096;

#endif
