// How long a 3.5-inch high-density drive takes, by textbook figures: a disk
// that turns at 300 rpm with its sectors passing the head in order, a head
// that steps and settles, a motor that stops when the drive is idle and spins
// up again, a cost for each command. Weak and unformatted sectors cost whole
// revolutions, as a controller retries or searches for them.
//
// Times are nanoseconds on the caller's clock. An untimed drive takes none:
// every operation ends when it begins.
#ifndef ZANTORIX_UFI_MECHANICS_H
#define ZANTORIX_UFI_MECHANICS_H

#include <cstdint>

namespace ufi {

using Nanos = std::int64_t;

constexpr Nanos MILLISECOND = 1'000'000;
constexpr Nanos REVOLUTION = 200 * MILLISECOND; // 300 rpm
constexpr Nanos STEP = 3 * MILLISECOND;         // a cylinder
constexpr Nanos SETTLE = 15 * MILLISECOND;      // after the last step
constexpr Nanos SPINUP = 500 * MILLISECOND;
constexpr Nanos IDLE = 2000 * MILLISECOND; // the motor stops this long after the last access
constexpr Nanos COMMAND = 1 * MILLISECOND; // the drive's own work on each command
constexpr int WEAK_RETRIES = 3;            // revolutions a failing sector costs more
constexpr int SEARCH_REVOLUTIONS = 2;      // revolutions spent looking for a sector not there

// Where the drive stands: its head's cylinder, the phase of the disk (a time
// at which the index passed the head), when the medium was last accessed.
class Mechanics {
public:
  explicit Mechanics(bool timed) : timed_(timed) {}

  bool timed() const { return timed_; }
  // Timing on or off from now on; the disk is then at rest.
  void settimed(bool timed);

  // A command has arrived at `now`: when the drive has done its own part.
  Nanos command(Nanos now) const { return timed_ ? now + COMMAND : now; }

  // Sector `index` (from 0) of a side of cylinder `cylinder`, on a medium of
  // `pertrack` sectors a side, read or written from `now` on: the head moved
  // there, the wait until the sector comes round, its passing. With `retries`,
  // that many revolutions more. Returns when it has passed.
  Nanos sector(Nanos now, int cylinder, int index, int pertrack, int retries = 0);

  // Looking on cylinder `cylinder` for a sector that is not there (an
  // unformatted track): the head moved there, then SEARCH_REVOLUTIONS turns.
  Nanos search(Nanos now, int cylinder);

  // A side of cylinder `cylinder` formatted: the head moved there, the wait
  // for the index, one revolution.
  Nanos format(Nanos now, int cylinder);

  // The head moved to `cylinder` without a transfer (SEEK, REZERO UNIT).
  Nanos seek(Nanos now, int cylinder);

  int cylinder() const { return cylinder_; }

private:
  Nanos spinning(Nanos now);
  Nanos move(Nanos now, int cylinder);
  // The first time at or after `now` at which the disk is `offset` past the
  // index.
  Nanos next(Nanos now, Nanos offset) const;
  Nanos done(Nanos end);

  bool timed_;
  bool turning_ = false;
  Nanos origin_ = 0;     // the index passed the head at this time
  Nanos lastaccess_ = 0; // the end of the last access to the medium
  int cylinder_ = 0;
};

} // namespace ufi

#endif
