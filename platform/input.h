// Line and count input over the keyboard queue, as C's stdin would give them:
// what a line read has buffered is out of reach of kbhit and getch, and what a
// count read leaves of a line is read first by the next read.
// Shared logic: built once, into the shared library, over the seam's
// kbhit and getch (console.h), so the fake keyboard feeds it as the real one.
#ifndef ZANTORIX_PLATFORM_INPUT_H
#define ZANTORIX_PLATFORM_INPUT_H

#include <cstddef>
#include <cstdint>

enum LineResult { LINE_OK = 0, LINE_TOO_LONG = 1, LINE_END = -1 };

// Reads one whole line without its line end into `line` (room for size - 1
// characters and the terminator). A longer line is consumed whole; `line`
// then holds its first size - 1 characters and LINE_TOO_LONG is returned.
// LINE_END: the input has ended and no line came.
LineResult readline(char *line, std::size_t size);

enum CountResult { COUNT_OK = 0, COUNT_NOT_A_NUMBER = 1, COUNT_OUT_OF_RANGE = 2, COUNT_END = -1 };

// The "%d%*c" read: skips white space (line ends included), reads an
// optional sign and digits, then drops the one character behind them.
// A line that holds no number there, or a number outside the 16-bit range,
// is dropped to its end and reported; `count` is left unchanged.
CountResult readcount(std::int16_t *count);

// Forgets whatever a line read has buffered (used when a new session of
// input starts, and by tests).
void inputreset();

#endif
