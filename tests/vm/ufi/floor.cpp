// ufifloor: the least time the drive model takes for each job of the
// benchmark on the timed drive (bench/ufi.py), from its motor at rest, with
// no time between the commands but the drive's own: each a cylinder's 36
// sectors in one command. Prints "JOB SECONDS" a line:
//   write, capture   each cylinder in one command
//   formatted        each cylinder's two sides formatted, then written
//   verified         each cylinder written, then read back
#include <cstdio>

#include "mechanics.h"

namespace {

using ufi::Mechanics;
using ufi::Nanos;

Nanos cylinder(Mechanics &m, Nanos t, int c) {
  t = m.command(t);
  for (int head = 0; head < 2; ++head)
    for (int s = 0; s < 18; ++s)
      t = m.sector(t, c, s, 18);
  return t;
}

double seconds(int job) {
  Mechanics m(true);
  Nanos t = 0;
  for (int c = 0; c < 80; ++c) {
    if (job == 1)
      for (int side = 0; side < 2; ++side)
        t = m.format(m.command(t), c);
    t = cylinder(m, t, c);
    if (job == 2)
      t = cylinder(m, t, c);
  }
  return static_cast<double>(t) / 1e9;
}

} // namespace

int main() {
  std::printf("write %.3f\ncapture %.3f\nformatted %.3f\nverified %.3f\n", seconds(0), seconds(0), seconds(1),
              seconds(2));
  return 0;
}
