// When held output is written out before a drive transfer, on times given by
// the test: a whole diskette on a floppy's pace and on an image file's.
#include <vector>

#include <gtest/gtest.h>

#include "platform/pacing.h"

namespace {

enum Kind { WAIT, TRANSFER };
struct Event {
  Kind kind;
  double at; // seconds
};

// The transfers, counted from 1, before which the output was written out.
std::vector<int> writtenout(const std::vector<Event> &events) {
  ScreenPace pace;
  std::vector<int> flushed;
  int transfers = 0;
  for (const Event &e : events) {
    if (e.kind == WAIT) {
      pace.beforewait();
    } else {
      ++transfers;
      if (pace.transferbegins(e.at))
        flushed.push_back(transfers);
    }
  }
  return flushed;
}

// One diskette as a job goes through it: the key prompt (a key typed ahead,
// so it is over at once); the media check's probe, which takes `probe`
// seconds, and its read past the end, refused at once; the cursor query that
// places the progress line; then 80 tracks `pertrack` seconds apart, but the
// track numbered `stall` takes `stalled` seconds. Transfers 1 and 2 are the
// probes, transfer 2 + N is track N.
std::vector<Event> diskette(double probe, double pertrack, int stall = 0, double stalled = 0) {
  double at = 0.0001 + probe;
  std::vector<Event> events{{WAIT, 0}, {TRANSFER, 0.0001}, {TRANSFER, at}, {WAIT, at + 0.0001}};
  at += 0.0002;
  for (int track = 1; track <= 80; ++track) {
    events.push_back({TRANSFER, at});
    at += track == stall ? stalled : pertrack;
  }
  return events;
}

std::vector<int> upto(int last) {
  std::vector<int> all;
  for (int n = 1; n <= last; ++n)
    all.push_back(n);
  return all;
}

TEST(Flushing, BeforeTransfersWhereTheDriveIsSlow) {
  struct Case {
    const char *name;
    std::vector<Event> events;
    std::vector<int> flushed;
  } cases[] = {
      {"a floppy: before every transfer", diskette(0.2, 0.2), upto(82)},
      // The probe and track 1 come first after a wait; then nothing until
      // track 68, the first to begin more than a frame after track 1
      // (67 x 0.00025 s = 0.01675 s).
      {"an image file: after each wait, and once a frame", diskette(0.0001, 0.00025), {1, 3, 70}},
      // A drive that is fast, stalls at track 10 for half a second, then is
      // fast again: track 11 shows, and the next is a frame later.
      {"a stall: the track after it", diskette(0.0001, 0.00025, 10, 0.5), {1, 3, 13, 80}},
      // Exactly a frame is not longer than a frame.
      {"a frame apart: not yet",
       {{TRANSFER, 0}, {TRANSFER, FRAME_SECONDS}, {TRANSFER, 2 * FRAME_SECONDS + 1e-6}},
       {1, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writtenout(c.events), c.flushed);
  }
}

} // namespace
