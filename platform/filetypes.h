// What a name stands for in the file system.
// Shared logic: built once, into the program's library, and used over the
// real platform and the tests' fake alike (real files serve both).
#ifndef ZANTORIX_PLATFORM_FILETYPES_H
#define ZANTORIX_PLATFORM_FILETYPES_H

// 1 when something (a file, a directory, a dangling link) has that name.
int fileexists(const char *name);

// 1 when opening that name for reading would wait for another process to
// open it too: a FIFO.
int isfifo(const char *name);

#endif
