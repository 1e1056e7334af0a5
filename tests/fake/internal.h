// What the parts of the fake platform tell each other.
#ifndef ZANTORIX_TESTS_FAKE_INTERNAL_H
#define ZANTORIX_TESTS_FAKE_INTERNAL_H

#include <cstddef>
#include <string>

#include "fake.h"

namespace fake::internal {

void logevent(std::string event);
std::size_t printed();

// The program asked for a diskette: the next one of the queue goes in. True
// when the queue had one.
bool diskprompt();
// The nth call of `op` has returned: keys scripted for it arrive.
void transferdone(Op op, int nth);

void resetdisk();
void resetconsole();
void resetsystem();
void resetlog();

} // namespace fake::internal

#endif
