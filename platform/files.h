// What the imaging jobs and the copy job need of the file system beyond stdio.
// Seam: built twice, by the platform (files.cpp) and by the fake (tests/fake).
#ifndef ZANTORIX_PLATFORM_FILES_H
#define ZANTORIX_PLATFORM_FILES_H

#include <cstddef>
#include <cstdio>

// 1 when something (a file, a directory, a dangling link) has that name.
int fileexists(const char *name);

// 1 when opening that name for reading would wait for another process to
// open it too: a FIFO.
int isfifo(const char *name);

// Makes a bare file name in the current directory that names nothing yet.
// Returns 0, or -1 when none could be found.
int tempname(char *name, std::size_t size);

// How many entries of `folder` ("" for the current one, else ending in '/')
// have names that begin with `prefix`, counted up to 2: "." and ".." never,
// and names that begin with '.' only when `prefix` does, as a shell
// completes. When there is exactly one, its name is in `name` (size bytes),
// with a '/' behind it when it is a folder; a name that does not fit counts
// as none.
int entriesbeginning(const char *folder, const char *prefix, char *name, std::size_t size);

// Locks the open clone file `file` for the job, for as long as it stays open
// (the lock goes with its close): for writing (`forwriting` 1) while a
// capture makes it, so that no writer takes a file that is not whole yet;
// for reading (0) while a writer writes diskettes from it, which other
// writers share. 0, or -1 when another program holds a lock that conflicts;
// a file system that has no locks gives 0.
int lockclone(std::FILE *file, int forwriting);

// Pushes what the stream holds to its disk: 0 on success, -1 otherwise.
int syncfile(std::FILE *file);

// Pushes to its disk the folder that holds the file `name` (a bare name, a
// path with folders, or an absolute path), so that the file is found under
// its name after a power cut: 0 on success, and also where its file system
// does not sync folders or nothing of the file can be reached; -1 on an I/O
// error. Where the folder may not be read (and so not opened), the whole
// file system that holds the file is synced instead (syncfs).
int syncfolder(const char *name);

#endif
