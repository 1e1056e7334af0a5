// Line and count input over the keyboard queue, as C's stdin would give them:
// what a line read has buffered is out of reach of kbhit and getch, and what a
// count read leaves of a line is read first by the next read.
//
// A line is typed, echoed and edited as in the terminal's own line editing:
// DEL, ^H and the terminal's erase character take off the last character (in
// UTF-8 all its bytes, and a combining mark with the character it sits on),
// its kill character the whole line, its word-erase character the last
// word; each erase takes back exactly the cells its echo took. Enter ends
// the line, and ^D on an empty line the input; a cursor or function key is
// no text; other control characters are neither echoed nor kept, but for
// Tab, which goes into the line except at a file-name prompt. What a count
// read left of a line was edited as it was typed, and is read as it stands.
//
// The program's own logic over the seam: getch, echokey, eraseecho and
// linekeys (console.h), entriesbeginning (files.h), so the fake keyboard and
// folders feed it as the real ones.
#ifndef ZANTORIX_FRONT_INPUT_H
#define ZANTORIX_FRONT_INPUT_H

#include <cstddef>
#include <cstdint>

enum LineResult { LINE_OK = 0, LINE_TOO_LONG = 1, LINE_END = -1 };

// FILE_NAMES: the line is a file name, and Tab completes its last part when
// exactly one entry of its folder begins so; otherwise Tab does nothing.
enum Completion { NO_COMPLETION, FILE_NAMES };

// Reads one whole line without its line end into `line` (room for size - 1
// characters and the terminator). A longer line is consumed whole; `line`
// then holds its first size - 1 characters and LINE_TOO_LONG is returned.
// LINE_END: the input has ended and no line came.
LineResult readline(char *line, std::size_t size, Completion completion = NO_COMPLETION);

enum CountResult { COUNT_OK = 0, COUNT_NOT_A_NUMBER = 1, COUNT_OUT_OF_RANGE = 2, COUNT_END = -1 };

// The "%d%*c" read: skips white space (line ends included), reads an
// optional sign and digits, then drops the one character behind them.
// A line that holds no number there, or a number outside the 16-bit range,
// is dropped to its end and reported; `count` is left unchanged.
CountResult readcount(std::int16_t *count);

// The same read of a count in `text`, the command line's "%d": white space,
// an optional sign, the digits. `end`, when given, is set behind what was
// read. The one grammar and the one range of every count.
CountResult scancount(const char *text, const char **end, std::int16_t *count);

// Forgets whatever a line read has buffered, so that no test reads a line
// another one typed.
void inputreset();

#endif
