// System calls of the platform that a test can make fail. The test binary is
// linked with -Wl,--wrap for each, so the platform's calls come here; they
// pass through to the real call until a test arms one.
#ifndef ZANTORIX_TESTS_PLATFORM_FAILING_H
#define ZANTORIX_TESTS_PLATFORM_FAILING_H

#include <cerrno>

enum class Call { FDATASYNC, CLOSE, FSYNC, SYNCFS, PREAD };

// The next call of `call` does its work, then reports `error` (EIO), as a
// drive or a disk does whose write-back fails, or whose medium fails a read.
void failnext(Call call, int error = EIO);
// How often `call` has been made since the program started.
int made(Call call);
// What the descriptor of the last fsync or syncfs was open on, as /proc
// names it.
const char *lastsynced();

#endif
