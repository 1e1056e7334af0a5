// The timing model against the textbook figures it is built from (300 rpm,
// 3 ms a step and 15 ms to settle, 500 ms to spin up after 2 s idle, 1 ms a
// command) and the figures they give a diskette. Times are in microseconds,
// spelt out.
#include "mechanics.h"

#include <gtest/gtest.h>

namespace {

using ufi::Mechanics;
using ufi::Nanos;

constexpr int HD = 18; // sectors a side of a 1.44 MB track

long long us(Nanos t) { return t / 1000; }

// One cylinder read or written in one command: its 36 sectors in order, side
// 0 then side 1, from `now`.
Nanos cylinder(Mechanics &m, Nanos now, int c) {
  Nanos t = m.command(now);
  for (int head = 0; head < 2; ++head)
    for (int s = 0; s < HD; ++s)
      t = m.sector(t, c, s, HD);
  return t;
}

TEST(Mechanics, TheFirstAccessWaitsForTheMotorAndFindsTheIndexThere) {
  Mechanics m(true);
  // The command's own millisecond, 500 ms of spin-up, one sector of 11.1 ms.
  EXPECT_EQ(us(m.sector(m.command(0), 0, 0, HD)), 512'111);
}

TEST(Mechanics, ASectorRightAfterTheOneBeforeItWaitsARevolution) {
  Mechanics m(true);
  Nanos first = m.sector(m.command(0), 0, 4, HD);
  EXPECT_EQ(us(first), 556'555); // 501 ms, then sectors 0 to 3 pass, then sector 4
  // The next command comes the moment the first has ended: its own
  // millisecond lets sector 5 begin under the head, so it waits a turn.
  EXPECT_EQ(us(m.sector(m.command(first), 0, 5, HD)) - us(first), 211'111);
}

TEST(Mechanics, ACylinderIsTwoRevolutionsAndTheNextOneMissesItsFirstSector) {
  Mechanics m(true);
  Nanos first = cylinder(m, 0, 0);
  EXPECT_EQ(us(first), 901'000); // from the index at 501 ms: 400 ms
  // 1 ms, a step of 3 ms and 15 ms to settle: the first sector has begun, so
  // 200 ms a cylinder are lost waiting for it.
  Nanos second = cylinder(m, first, 1);
  EXPECT_EQ(us(second) - us(first), 600'000);
}

TEST(Mechanics, ADisketteACylinderACommandTakesFortyEightSeconds) {
  Mechanics m(true);
  Nanos t = 0;
  for (int c = 0; c < 80; ++c)
    t = cylinder(m, t, c);
  EXPECT_EQ(us(t), 48'301'000);
}

TEST(Mechanics, ASeekStepsEachCylinderAndSettlesOnce) {
  Mechanics m(true);
  EXPECT_EQ(us(m.seek(0, 79)), 252'000);
  EXPECT_EQ(us(m.seek(1'000'000, 79)), 1'000); // already there
}

TEST(Mechanics, TheMotorStopsAfterTwoSecondsIdleAndSpinsUpAgain) {
  Mechanics m(true);
  Nanos first = m.sector(0, 0, 0, HD); // ends at 511.1 ms
  Nanos soon = first + 2'000 * ufi::MILLISECOND;
  // Still turning: sector 1 comes round at once, 2 s after sector 0's end
  // being ten revolutions.
  EXPECT_EQ(us(m.sector(soon, 0, 1, HD)) - us(soon), 11'111);
  Nanos late = m.sector(soon, 0, 1, HD) + 2'001 * ufi::MILLISECOND;
  EXPECT_EQ(us(m.sector(late, 0, 0, HD)) - us(late), 511'111);
}

TEST(Mechanics, BothSidesOfACylinderFormattedTakeFourRevolutions) {
  Mechanics m(true);
  Nanos side0 = m.format(m.command(0), 0);
  EXPECT_EQ(us(side0), 701'000); // the index at 501 ms, a revolution
  // The second command misses the index by its own millisecond.
  Nanos side1 = m.format(m.command(side0), 0);
  EXPECT_EQ(us(side1) - us(side0), 400'000);
  // The next cylinder: its step, the index, a revolution; then the same.
  Nanos next = m.format(m.command(m.format(m.command(side1), 1)), 1);
  EXPECT_EQ(us(next) - us(side1), 800'000);
}

TEST(Mechanics, FailingSectorsCostRevolutions) {
  Mechanics m(true);
  Nanos at = m.sector(0, 0, 0, HD); // the disk turning, sector 0 just passed
  // A weak sector: its pass and three retries.
  EXPECT_EQ(us(m.sector(at, 0, 1, HD, ufi::WEAK_RETRIES)) - us(at), 611'111);
  // An unformatted track: two revolutions searching.
  Nanos now = m.sector(at, 0, 1, HD);
  EXPECT_EQ(us(m.search(now, 0)) - us(now), 400'000);
}

TEST(Mechanics, ADoubleDensityTrackHasNineLongerSectors) {
  Mechanics m(true);
  EXPECT_EQ(us(m.sector(0, 0, 0, 9)), 522'222);
}

TEST(Mechanics, AnUntimedDriveTakesNoTime) {
  Mechanics m(false);
  EXPECT_EQ(m.command(7), 7);
  EXPECT_EQ(m.sector(7, 40, 5, HD, ufi::WEAK_RETRIES), 7);
  EXPECT_EQ(m.format(7, 79), 7);
  EXPECT_EQ(m.search(7, 3), 7);
  EXPECT_EQ(m.seek(7, 0), 7);
}

} // namespace
