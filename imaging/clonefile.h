// The clone file of a job, with one owner that closes it on every way out.
#ifndef ZANTORIX_IMAGING_CLONEFILE_H
#define ZANTORIX_IMAGING_CLONEFILE_H

#include <cstdio>

// A clone file that the job opened, closed when its owner goes.
struct CloneFile {
  std::FILE *file;

  explicit CloneFile(std::FILE *opened) : file(opened) {}
  ~CloneFile() { close(); }
  CloneFile(const CloneFile &) = delete;
  CloneFile &operator=(const CloneFile &) = delete;
  explicit operator bool() const { return file != nullptr; }
  // Closes it now: 0, or EOF when what stdio still held could not be written.
  int close();
};

// Opens the clone file `name` for reading, positioned at its first byte, or
// gives null when the name is no clone file that can be read: missing, not
// readable, a directory (which opens on Linux but yields no bytes), or a
// FIFO (whose open would wait for another process to write to it). An empty
// file can be read. The writer's start and each diskette's reopen test a
// clone file with this, and only with this.
std::FILE *openclone(const char *name);

#endif
