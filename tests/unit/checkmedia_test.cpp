// The media check run before every capture and every diskette written. What
// each outcome prints, and the ERROR it leaves, is the jobs' to show
// (makeclone_test, makefloppy_test).
#include <string>
#include <vector>

#include "harness.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"

namespace {

using namespace texts;

using fake::Op;

struct Outcome {
  const char *what;
  fake::Disk diskette;
  ::MediaCheck result;
  // A 1.44 MB diskette holds sectors 0 to 2879, so a readable sector 2880 means it is larger: 2881
  // sectors fail, 1440 pass. A failed read of sector 0 ends the check, leaving {0}.
  std::vector<std::int32_t> probes;
};

class MediaCheck : public Zantorix {};

TEST_F(MediaCheck, Outcomes) {
  auto badzero = fake::blank();
  badzero->badread.insert(0);
  Outcome cases[] = {
      {"1.44 MB", fake::blank(2880), MEDIA_PASSED, {0, 2880}},
      {"2.88 MB", fake::blank(5760), MEDIA_TOO_BIG, {0, 2880}},
      {"one sector too many", fake::blank(2881), MEDIA_TOO_BIG, {0, 2880}},
      {"720 KB", fake::blank(1440), MEDIA_PASSED, {0, 2880}},
      {"no diskette", nullptr, MEDIA_UNREADABLE, {0}},
      {"sector 0 unreadable", badzero, MEDIA_UNREADABLE, {0}},
  };
  for (const Outcome &c : cases) {
    fake::reset();
    fake::insert(c.diskette);
    EXPECT_EQ(checkmedia(false), c.result) << c.what;
    // Its texts come from the job, once the claim is given up.
    EXPECT_EQ(fake::output(), "") << c.what;
    std::vector<std::int32_t> probes;
    for (const fake::Transfer &t : fake::transfers()) {
      EXPECT_EQ(t.op, Op::READ) << c.what;
      EXPECT_EQ(t.count, 1) << c.what;
      EXPECT_EQ(t.drive, 0) << c.what;
      probes.push_back(t.sector);
    }
    EXPECT_EQ(probes, c.probes) << c.what;
  }
}

TEST_F(MediaCheck, LeavesTheDisketteUntouched) {
  auto disk = fake::patterned();
  auto before = disk->bytes;
  fake::insert(disk);
  checkmedia(false);
  EXPECT_TRUE(disk->bytes == before);
  EXPECT_TRUE(fake::transfers(Op::WRITE).empty());
}

} // namespace
