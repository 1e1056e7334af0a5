// The rescue capture (ZANTORIX_RESCUE) of the built program, with drive A
// failing reads at chosen sectors (the drive shim's E2E_DRIVE_BADREAD): the
// screen after it, the clone file and its map as GNU ddrescue's tools read
// them, ddrescue going on from the map with another drive, and the program
// going on from it too.
#include <string>
#include <vector>

#include "command.h"
#include "jobrun.h"

namespace {

using namespace e2e;

// A whole diskette and its re-reads, on a machine busy with the rest of the suite.
constexpr Duration JOB{60000};

// Sector 17 (the last of side 0 of track 1) and 2879 (the diskette's last)
// never read; 1460 (track 41) fails its first read only.
const std::string BAD = "17,2879,1460:1";

const std::string ERROR_LINE = "ERROR:2 sectors could not be read: the clone file clone.img holds zeros in their "
                               "place, and the map clone.img.map lists them!";

const std::string MAP = MAP_HEADER + "0x00000000  0x00002200  +\n"
                                     "0x00002200  0x00000200  -\n"
                                     "0x00002400  0x00165A00  +\n"
                                     "0x00167E00  0x00000200  -\n";

// The diskette's map on the screen: track 1's side 0 and track 80's side 1
// unreadable, their other sides read sector by sector, track 41 read again.
const std::string RULER = DISKMAP_RULER;
const std::string SIDE0 = "X" + std::string(39, '.') + "r" + std::string(38, '.') + "r";
const std::string SIDE1 = "r" + std::string(39, '.') + "r" + std::string(38, '.') + "X";
const std::string LEGEND = DISKMAP_LEGEND;

std::string withholes(std::string diskette, const std::vector<int> &sectors) {
  for (int s : sectors)
    diskette.replace(static_cast<std::size_t>(s) * SECTOR_BYTES, SECTOR_BYTES, SECTOR_BYTES, '\0');
  return diskette;
}

Options rescuing(const ScratchDir &dir, const std::string &bad) {
  Options options = zantorix(dir);
  options.env["ZANTORIX_RESCUE"] = "1";
  if (!bad.empty())
    failing(&options, {{"E2E_DRIVE_BADREAD", bad}});
  return options;
}

// Menu option 1 into clone.img, to the menu again.
::testing::AssertionResult capture(Session &session) {
  return converse(session, {{SELECT, "1\r"}, {ASK_NAME, "clone.img\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}});
}

// Drive A holding image(seed), a rescue into clone.img of it with BAD
// failing, which leaves two sectors unread.
::testing::AssertionResult rescuedwithholes(const ScratchDir &dir, unsigned seed) {
  writefile(dir / DRIVE, image(seed));
  Session session(rescuing(dir, BAD));
  if (!capture(session))
    return ::testing::AssertionFailure() << "the rescue's dialogue";
  if (session.wait(JOB) != 1)
    return ::testing::AssertionFailure() << "the rescue did not fail\n" << session.dump();
  return ::testing::AssertionSuccess();
}

TEST(Rescue, TwoSectorsThatNeverReadAreZerosAndListedInTheMap) {
  ScratchDir dir;
  writefile(dir / DRIVE, image(7));
  Session session(rescuing(dir, BAD));
  ASSERT_TRUE(capture(session));
  EXPECT_EQ(session.wait(JOB), 1) << session.dump();

  // Each row of the map on a row of its own, the error below it.
  for (const std::string &row : {RULER, SIDE0, SIDE1, LEGEND})
    EXPECT_EQ(session.rowswith(row).size(), 1u) << row << "\n" << session.dump();
  std::vector<int> ruler = session.rowswith(RULER);
  ASSERT_FALSE(ruler.empty());
  EXPECT_EQ(session.row(ruler[0] + 1), SIDE0);
  EXPECT_EQ(session.row(ruler[0] + 2), SIDE1);
  EXPECT_EQ(session.row(ruler[0] + 3), LEGEND);
  EXPECT_NE(printedtext(session).find(LEGEND + "\n\n" + ERROR_LINE + "\n"), std::string::npos) << session.dump();
  EXPECT_EQ(printedtext(session).find("made OK"), std::string::npos);

  EXPECT_EQ(difference(withholes(image(7), {17, 2879}), readfile(dir / "clone.img")), "");
  EXPECT_EQ(readfile(dir / "clone.img.map"), MAP);
  EXPECT_EQ(readfile(dir / DRIVE), image(7)) << "the rescue changed its diskette";
}

// What GNU ddrescue makes of the map: ddrescuelog lists the bad sectors, and
// ddrescue, given the same diskette in a drive that reads it whole, reads
// just those and finishes the clone file.
TEST(Rescue, DdrescueReadsTheMapAndGoesOnFromIt) {
  Result found = run({"sh", "-c", "command -v ddrescuelog && command -v ddrescue"});
  if (found.status != 0)
    GTEST_SKIP() << "GNU ddrescue is not installed (Debian's gddrescue)";
  ScratchDir dir;
  ASSERT_TRUE(rescuedwithholes(dir, 8));
  Result listed = run({"ddrescuelog", "-l-", "-b512", dir / "clone.img.map"});
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output, "17\n2879\n");
  Result done = run({"ddrescuelog", "-D", dir / "clone.img.map"});
  EXPECT_EQ(done.status, 1) << "ddrescuelog takes the rescue for finished: " << done.output;

  Result rescued = run({"ddrescue", "-q", "-b512", "-r3", dir / DRIVE, dir / "clone.img", dir / "clone.img.map"});
  EXPECT_EQ(rescued.status, 0) << rescued.output;
  EXPECT_EQ(difference(image(8), readfile(dir / "clone.img")), "");
  Result finished = run({"ddrescuelog", "-D", dir / "clone.img.map"});
  EXPECT_EQ(finished.status, 0) << "after ddrescue: " << finished.output;
}

// The program goes on from its own map: with another drive (here the shim
// failing nothing), only the two sectors are read again, the clone file is
// whole, the map goes, and the clone file is made OK.
TEST(Rescue, GoesOnFromItsMapWithAnotherDrive) {
  ScratchDir dir;
  ASSERT_TRUE(rescuedwithholes(dir, 9));
  Session session(rescuing(dir, ""));
  ASSERT_TRUE(capture(session));
  EXPECT_EQ(session.wait(JOB), 0) << session.dump();
  std::string printed = printedtext(session);
  EXPECT_NE(printed.find("Clone file clone.img was made OK!\n"
                         "NOTE:tracks read more than once: 1 (sector by sector), 80 (sector by sector)\n"
                         "NOTE:every sector is read now; the map clone.img.map is removed\n"),
            std::string::npos)
      << printed;
  // The sectors read now were read after more tries; the rest as the map had them.
  std::vector<int> ruler = session.rowswith(RULER);
  ASSERT_EQ(ruler.size(), 1u) << session.dump();
  EXPECT_EQ(session.row(ruler[0] + 1), "r" + std::string(79, '.'));
  EXPECT_EQ(session.row(ruler[0] + 2), std::string(79, '.') + "r");
  EXPECT_EQ(difference(image(9), readfile(dir / "clone.img")), "");
  EXPECT_FALSE(exists(dir / "clone.img.map"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"clone.img", DRIVE}));
}

// While a failed track is read again, its progress line says so on the row
// where the track's first line stood.
TEST(Rescue, TheProgressLineShowsTheTrackReadAgainInPlace) {
  ScratchDir dir;
  writefile(dir / DRIVE, image(10));
  Options options = rescuing(dir, "17");
  // The media check's read, track 1's, the seek away: the 4th read is the
  // track's second. Each read takes longer than a frame, as a drive's does,
  // so that the line drawn before a read is on the screen when it begins.
  HeldDrive held(&options, 'r', 4, 20);
  Session session(options);
  ASSERT_TRUE(converse(session, {{SELECT, "1\r"}, {ASK_NAME, "clone.img\r"}, {INSERT_SOURCE, " "}}));
  ASSERT_TRUE(held.waitheld(session)) << session.dump();
  const std::string again = "Re-reading track 1 of 80   |   read 2 of 3   into clone file: clone.img";
  ASSERT_TRUE(session.waitscreen(again)) << session.dump();
  std::vector<int> running = session.rowswith(RUNNING);
  ASSERT_EQ(running.size(), 1u) << session.dump();
  EXPECT_EQ(session.row(running[0] + 1), again) << session.dump();
  EXPECT_TRUE(session.rowswith("Reading track 1 of 80").empty()) << session.dump();
  held.release();
  ASSERT_TRUE(session.prompted(SELECT, JOB)) << session.dump();
  session.type("9\r");
  EXPECT_EQ(session.wait(JOB), 1);
}

} // namespace
