// When the output held for the screen is written out. Used by the console and
// the sector service of the real platform; the program never calls it, and the
// fake platform has no need of it.
//
// What the program prints waits in standard output's buffer. It is written out
// before every wait for a key, a line or a cursor report, so a person or a
// script sees each prompt it answers, and at the end. Before a drive transfer
// it is written out only where a person could tell the difference, that is
// where the drive is slow: when the previous transfer began more than a frame
// ago (it took that long, or a wait came after it), or when what is held has
// waited more than a frame since the last write-out. A real floppy takes a
// fifth of a second a cylinder, so there every track's line is on the screen
// before its transfer begins; an image file takes a fraction of a millisecond,
// so there the 80 redraws of a diskette reach the terminal in a few writes
// instead of 80, byte for byte the same.
#ifndef ZANTORIX_PLATFORM_FLUSHING_H
#define ZANTORIX_PLATFORM_FLUSHING_H

#include <limits>

// One frame of a 60 Hz display: output that reaches the screen sooner than
// this after it was printed looks, to a person, as if it came at once.
inline constexpr double FRAME_SECONDS = 1.0 / 60;

// The rule above on times of a steady clock, in seconds, given by the caller
// so that tests can give their own.
struct FlushPace {
  double lastflush = -std::numeric_limits<double>::infinity();
  double lasttransfer = -std::numeric_limits<double>::infinity();

  // A transfer begins at `now`. True when what is held must be written out
  // before it, which the caller then does at once: the write-out is counted.
  bool transferbegins(double now) {
    bool due = now - lasttransfer > FRAME_SECONDS || now - lastflush > FRAME_SECONDS;
    lasttransfer = now;
    if (due)
      lastflush = now;
    return due;
  }
  // What is held was written out at `now` (before a wait).
  void flushed(double now) { lastflush = now; }
};

// Writes out what is held now. Every wait for a key, a line or a cursor
// report calls it first.
void flushscreen();

// The sector service calls this as each transfer begins; it writes out what
// is held where the rule says so.
void transferbegins();

#endif
