// What the parts of the fake platform tell each other.
#ifndef ZANTORIX_TESTS_FAKE_INTERNAL_H
#define ZANTORIX_TESTS_FAKE_INTERNAL_H

#include <cstddef>
#include <string>

#include "fake.h"

namespace fake::internal {

void logevent(std::string event);
// A text printed: one "print" event with the texts printed since the last
// event of another kind, so that no test rests on how many calls made them.
void logprint(const std::string &text);
// How many bytes the program has printed.
std::size_t printed();
// How often `text` has come to stand in the output since `*searched`, which
// then moves past what has been looked at.
int occurrences(const std::string &text, std::size_t *searched);

// The program printed: for each prompt that asks for a diskette that now
// stands in the output, the next diskette of the queue goes in.
void diskprompts();
// The nth call of `op` has returned: keys scripted for it arrive.
void transferdone(Op op, int nth);

void resetdisk();
void resetconsole();
void resetsystem();
void resetlog();

} // namespace fake::internal

#endif
