// The front end: start-up, the menu with its copy job, the instructions.
#ifndef ZANTORIX_FRONT_FRONT_H
#define ZANTORIX_FRONT_FRONT_H

#include <cstdint>

// Paints the screen and dispatches on the command line. Returns the exit
// status: 2 for a usage error; 1 when a job or a diskette of the run failed,
// the menu's jobs included (anyfailed), or a write from the command line
// wrote no diskette; 0 otherwise.
int startup(int argc, const char *const *argv);

void menu();
void copyjob(char *name, std::int16_t *count);
void instruct();

#endif
