#include "mechanics.h"

#include <cstdlib>

namespace ufi {

void Mechanics::settimed(bool timed) {
  timed_ = timed;
  turning_ = false;
}

// The motor stops IDLE after the last access; the next access waits for it
// to come up to speed, and the index passes the head at that moment.
Nanos Mechanics::spinning(Nanos now) {
  if (!turning_ || now - lastaccess_ > IDLE) {
    turning_ = true;
    origin_ = now + SPINUP;
    return origin_;
  }
  return now;
}

Nanos Mechanics::move(Nanos now, int cylinder) {
  if (cylinder == cylinder_)
    return now;
  Nanos travel = STEP * std::abs(cylinder - cylinder_) + SETTLE;
  cylinder_ = cylinder;
  return now + travel;
}

Nanos Mechanics::next(Nanos now, Nanos offset) const {
  Nanos since = now - origin_ - offset;
  if (since <= 0)
    return origin_ + offset;
  Nanos turns = (since + REVOLUTION - 1) / REVOLUTION;
  return origin_ + offset + turns * REVOLUTION;
}

Nanos Mechanics::done(Nanos end) {
  lastaccess_ = end;
  return end;
}

Nanos Mechanics::sector(Nanos now, int cylinder, int index, int pertrack, int retries) {
  if (!timed_) {
    cylinder_ = cylinder;
    return now;
  }
  Nanos ready = move(spinning(now), cylinder);
  Nanos start = next(ready, REVOLUTION * index / pertrack);
  Nanos end = origin_ + (start - origin_) / REVOLUTION * REVOLUTION + REVOLUTION * (index + 1) / pertrack;
  return done(end + retries * REVOLUTION);
}

Nanos Mechanics::search(Nanos now, int cylinder) {
  if (!timed_) {
    cylinder_ = cylinder;
    return now;
  }
  return done(move(spinning(now), cylinder) + SEARCH_REVOLUTIONS * REVOLUTION);
}

Nanos Mechanics::format(Nanos now, int cylinder) {
  if (!timed_) {
    cylinder_ = cylinder;
    return now;
  }
  return done(next(move(spinning(now), cylinder), 0) + REVOLUTION);
}

Nanos Mechanics::seek(Nanos now, int cylinder) {
  if (!timed_) {
    cylinder_ = cylinder;
    return now;
  }
  // The head moves whether the disk turns or not.
  return move(now, cylinder);
}

} // namespace ufi
