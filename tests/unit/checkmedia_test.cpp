// The media check run before every capture and every diskette written.
#include <string>
#include <vector>

#include "harness.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"

namespace {

using namespace texts;

using fake::Op;

// One row of the table: the diskette to insert and what the check must do with it. `result`
// matters as zero or nonzero, while `probes` gives the exact sectors read, in order.
struct Outcome {
  const char *what;
  fake::Disk diskette;
  int result; // 0: passed
  std::int16_t error;
  std::string message; // "" when nothing is printed
  // A 1.44 MB diskette holds sectors 0 to 2879, so a readable sector 2880 means it is larger: 2881
  // sectors fail, 1440 pass. A failed read of sector 0 ends the check, leaving {0}.
  std::vector<std::int32_t> probes;
};

class MediaCheck : public Zantorix {};

TEST_F(MediaCheck, Outcomes) {
  auto badzero = fake::blank();
  badzero->badread.insert(0);
  Outcome cases[] = {
      {"1.44 MB", fake::blank(2880), 0, 0, "", {0, 2880}},
      {"2.88 MB", fake::blank(5760), 1, 1, TOO_BIG + "\n", {0, 2880}},
      {"one sector too many", fake::blank(2881), 1, 1, TOO_BIG + "\n", {0, 2880}},
      {"720 KB", fake::blank(1440), 0, 0, "", {0, 2880}},
      {"no diskette", nullptr, 1, -1, NO_DISKETTE + "\n", {0}},
      {"sector 0 unreadable", badzero, 1, -1, NO_DISKETTE + "\n", {0}},
  };
  for (const Outcome &c : cases) {
    fake::reset();
    fake::insert(c.diskette);
    ERROR = 7; // the check sets it afresh
    EXPECT_EQ(checkmedia() != 0, c.result != 0) << c.what;
    EXPECT_EQ(ERROR, c.error) << c.what;
    std::vector<std::string> printed;
    if (!c.message.empty())
      printed.push_back(c.message);
    EXPECT_EQ(fake::transcript(), printed) << c.what;
    std::vector<std::int32_t> probes;
    // Failed reads are recorded too, so an unreadable sector 0 still counts as a probe.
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
  // A copy of the bytes, as `disk` still refers to the diskette that is inserted.
  auto before = disk->bytes;
  fake::insert(disk);
  checkmedia();
  EXPECT_TRUE(disk->bytes == before);
  EXPECT_TRUE(fake::transfers(Op::WRITE).empty());
}

} // namespace
