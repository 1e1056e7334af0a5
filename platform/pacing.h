// The pacing of held output: when what the program printed is written out to
// the screen. This is the one statement of that contract; console.h and
// screen.cpp point here. Used by the console and the sector service of the
// real platform; the program never calls it, and the fake platform has no
// need of it.
//
// What the program prints waits in standard output's buffer. It is written out
// before every wait for a key, a line or a cursor report, so a person or a
// script sees each prompt it answers, and at the end. Before a drive transfer
// it is written out only where a person could tell the difference:
//   - before the first transfer after a wait: the diskette may be another
//     one now, and nothing is known of the drive's pace; so the line of the
//     first track is shown even though the cursor query that placed it has
//     just written everything out;
//   - when the last write-out is more than a frame ago: what is held has
//     waited that long, or the transfer before took that long.
// A real floppy takes a fifth of a second a cylinder, so there every track's
// line is on the screen before its transfer begins. An image file takes a
// fraction of a millisecond, so there the 80 redraws of a diskette reach the
// terminal in a few writes instead of 80, byte for byte the same.
#ifndef ZANTORIX_PLATFORM_PACING_H
#define ZANTORIX_PLATFORM_PACING_H

#include <limits>

// One frame of a 60 Hz display: output that reaches the screen sooner than
// this after it was printed looks, to a person, as if it came at once.
inline constexpr double FRAME_SECONDS = 1.0 / 60;

// The rule above on times of a steady clock, in seconds, given by the caller
// so that tests can give their own.
struct ScreenPace {
  double lastwrite = -std::numeric_limits<double>::infinity();
  bool waited = true; // no transfer since the last wait, or none yet

  // A transfer begins at `now`. True when what is held must be written out
  // before it, which the caller then does at once: the write-out is counted.
  bool transferbegins(double now) {
    bool due = waited || now - lastwrite > FRAME_SECONDS;
    waited = false;
    if (due)
      lastwrite = now;
    return due;
  }
  // The program is about to wait, and has written out what is held.
  void beforewait() { waited = true; }
};

// Writes out what is held. Every wait for a key, a line or a cursor report
// calls it first.
void writeheld();

// The sector service calls this as each transfer begins; it writes out what
// is held where the rule says so.
void transferbegins();

#endif
