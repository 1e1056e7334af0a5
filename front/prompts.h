// Reading names and counts at the prompts, with the refusals they share.
#ifndef ZANTORIX_FRONT_PROMPTS_H
#define ZANTORIX_FRONT_PROMPTS_H

#include <cstdint>

// Reads a clone-file name line into `name` (NAME_SIZE bytes). Returns 1 when a
// name (perhaps empty) was read, 0 when the option must end: the input has
// ended, or the line was too long and has been refused with a message.
int readname(char *name);

// Prints `prompt` and reads a count, asking again after a line that holds no
// number in range. Returns 1 with the count set, 0 at the end of the input.
int askcount(const char *prompt, std::int16_t *count);

// Copies a command-line argument into `name`, refusing one that is too long.
int copyname(char *name, const char *argument);

// Reads a count from a command-line argument as "%d" would: 1 when set.
int parsecount(const char *argument, std::int16_t *count);

void toolongerror();
void counterror();

#endif
