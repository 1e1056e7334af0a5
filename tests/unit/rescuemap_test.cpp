// The rescue map: the bytes of NAME.map for what a rescue learnt, the maps
// it reads back (its own and those GNU ddrescue writes), the ones it refuses,
// and the file's writing, which never overwrites and never leaves half a map.
#include <string>
#include <sys/stat.h>
#include <vector>

#include "harness.h"
#include "imaging/rescuemap.h"

namespace {

// Baseline for the expected states: each test starts from all sectors read and marks the few that
// differ, so a case lists just its exceptions.
SectorStates allread() {
  SectorStates sectors;
  sectors.fill(SECTOR_READ);
  return sectors;
}

// Marks the given sectors on a copy of `sectors`, so the caller's states stay as they were. Sector
// numbers count from 0 and are not checked here: they must be below IMAGE_SECTORS.
SectorStates with(std::vector<int> unreadable, SectorStates sectors = allread()) {
  for (int sector : unreadable)
    sectors[static_cast<std::size_t>(sector)] = SECTOR_UNREADABLE;
  return sectors;
}

// ddrescue's own status line and comments, for the maps it writes.
const std::string DDRESCUE = "# Mapfile. Created by GNU ddrescue version 1.27\n"
                             "# Command line: ddrescue -d -r3 /dev/sdb clone.img clone.img.map\n"
                             "# current_pos  current_status  current_pass\n"
                             "0x00167E00     +               4\n"
                             "#      pos        size  status\n";

// Offsets and sizes in the map are bytes, 512 for each sector, and neighbours in the same state
// share one block. Sector 17 starts at 17 * 512 = 8704 = 0x2200; with sector 18 it makes a block
// of 0x400, and the next block starts at 0x2600. The blocks have to cover the image without a gap,
// up to 0x168000.
TEST(MapText, TheBytesOfTheFile) {
  struct Case {
    const char *what;
    SectorStates sectors;
    std::string blocks;
  };
  SectorStates reread = with({17, 18, 2879});
  reread[100] = SECTOR_REREAD; // read in the end: '+' as any other
  const std::vector<Case> cases = {
      {"every sector read", allread(), "0x00000000  0x00168000  +\n"},
      {"sectors 17 and 18 of track 1, and the last of track 80", reread,
       "0x00000000  0x00002200  +\n"
       "0x00002200  0x00000400  -\n"
       "0x00002600  0x00165800  +\n"
       "0x00167E00  0x00000200  -\n"},
      {"the first sector", with({0}),
       "0x00000000  0x00000200  -\n"
       "0x00000200  0x00167E00  +\n"},
      {"the whole of track 41", with([] {
         // Track 41 is sectors 1440 to 1475, 18 on each of its two sides. It starts at 1440 * 512
         // = 0xB4000, and its 36 sectors are 0x4800 bytes, so the read part goes on at 0xB8800.
         std::vector<int> track;
         for (int s = 1440; s < 1476; ++s)
           track.push_back(s);
         return track;
       }()),
       "0x00000000  0x000B4000  +\n"
       "0x000B4000  0x00004800  -\n"
       "0x000B8800  0x000AF800  +\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(maptext(c.sectors), texts::MAP_HEADER + c.blocks) << c.what;
}

// A rescue that ended early leaves a tail of untried sectors. They get a '?' block of their own,
// and the status line has '?' as its current status too, which tells a reader of the map that the
// work is unfinished.
TEST(MapText, TracksNeverTriedAreNotFinished) {
  SectorStates sectors = with({40});
  for (int s = 1440; s < IMAGE_SECTORS; ++s)
    sectors[static_cast<std::size_t>(s)] = SECTOR_UNTRIED;
  // The header is spelled out here, not taken from MAP_HEADER, because its status line depends on
  // the states. Sector 40 is at 0x5000, so the second '+' block runs from 0x5200 for 0xAEE00 bytes
  // to the first untried sector at 0xB4000.
  EXPECT_EQ(maptext(sectors), "# Mapfile. Created by Zantorix version 1.1\n"
                              "# Sectors of a 1.44 MB diskette, 512 bytes each: + read, - unreadable (zeros in the "
                              "clone file), ? not read yet\n"
                              "# current_pos  current_status  current_pass\n"
                              "0x00000000     ?               1\n"
                              "#      pos        size  status\n"
                              "0x00000000  0x00005000  +\n"
                              "0x00005000  0x00000200  -\n"
                              "0x00005200  0x000AEE00  +\n"
                              "0x000B4000  0x000B4000  ?\n");
}

// The states survive the way through text and back. None of these cases holds SECTOR_REREAD, as it
// is written as '+' and so comes back as SECTOR_READ.
TEST(MapParse, ReadsBackWhatItWrote) {
  SectorStates untried = with({5, 6, 7, 2000});
  for (int s = 2100; s < 2200; ++s)
    untried[static_cast<std::size_t>(s)] = SECTOR_UNTRIED;
  for (const SectorStates &sectors : {allread(), with({0}), with({2879}), with({17, 1460, 1461, 2879}), untried}) {
    SectorStates back;
    // A value that no parsed map gives: a sector that parsemap forgot to set would keep it and
    // fail the comparison.
    back.fill(SECTOR_REREAD);
    ASSERT_EQ(parsemap(maptext(sectors), &back).result, MAP_READ);
    EXPECT_TRUE(back == sectors);
  }
}

// Numbers may be decimal, octal or hexadecimal: 8704, 021000 and 0x2200 are the same offset. Of
// the block statuses, '?', '*' and '/' all come back as untried, '-' as unreadable.
TEST(MapParse, ReadsTheMapsThatDdrescueWrites) {
  struct Case {
    const char *what;
    std::string text;
    // Sectors in neither list are expected as read. Where blocks split a sector the worst part
    // decides: with sector 17 part '+', part '-' and part '?', it is unreadable; with '+' and '?'
    // alone it is untried.
    std::vector<int> unreadable, untried;
  };
  const std::vector<Case> cases = {
      {"ddrescue's own",
       DDRESCUE + "0x00000000  0x00002200  +\n0x00002200  0x00000200  -\n0x00002400  0x00165C00  +\n",
       {17},
       {}},
      {"blank lines, indented comments and tabs",
       "\n  # a comment\n0x0\t+\t1\n\n0x00000000\t0x00002200\t+\r\n0x2200 0x200 -\n0x2400 0x165C00 +",
       {17},
       {}},
      {"no pass on the status line, as before ddrescue 1.20", "0 +\n0 1474560 +\n", {}, {}},
      {"decimal and octal numbers", "0 + 1\n0 8704 +\n021000 512 -\n9216 1465344 +\n", {17}, {}},
      {"ddrescue's non-tried, non-trimmed and non-scraped blocks",
       "0 / 3\n0 0x200 ?\n0x200 0x200 *\n0x400 0x200 /\n"
       "0x600 0x1000 -\n0x1600 0x166A00 +\n",
       {3, 4, 5, 6, 7, 8, 9, 10},
       {0, 1, 2}},
      // Blocks of another sector size: a sector is read only when all of it is.
      {"a block boundary inside a sector",
       "0 + 1\n0 0x2300 +\n0x2300 0x10 -\n0x2310 0x10 ?\n0x2320 0x165CE0 +\n",
       {17},
       {}},
      {"an untried part beside an unreadable one", "0 + 1\n0 0x2300 +\n0x2300 0x10 ?\n0x2310 0x165CF0 +\n", {}, {17}},
  };
  for (const Case &c : cases) {
    SectorStates sectors;
    MapReading reading = parsemap(c.text, &sectors);
    // Stops at the first map refused, since its states would mean nothing; the line number shows
    // where the parser gave up.
    ASSERT_EQ(reading.result, MAP_READ) << c.what << ", line " << reading.line;
    SectorStates want = with(c.unreadable);
    for (int s : c.untried)
      want[static_cast<std::size_t>(s)] = SECTOR_UNTRIED;
    EXPECT_TRUE(sectors == want) << c.what;
  }
}

// Two kinds of refusal. MAP_MALFORMED is text that breaks the format, including blocks that do not
// start where the one before ended. MAP_OTHER_SIZE is a well-formed run of blocks that does not
// cover exactly bytes 0 to 1474560, so a first block at 0x100000 counts as another size and not as
// a gap.
TEST(MapParse, RefusesWhatIsNoMapOfTheImage) {
  struct Case {
    const char *what;
    std::string text;
    MapRead result;
    // Counted from 1. When the text ends before a needed line, it is the line after the last one:
    // 1 for an empty text, 3 after two comments.
    int line;
  };
  const std::vector<Case> cases = {
      {"empty", "", MAP_MALFORMED, 1},
      {"only comments", "# Mapfile\n# nothing\n", MAP_MALFORMED, 3},
      {"no status line", "0x00000000  0x00168000  +\n", MAP_MALFORMED, 1},
      {"a status of no kind", "0 X 1\n0 1474560 +\n", MAP_MALFORMED, 1},
      {"a block status that is the status line's only", "0 + 1\n0 1474560 F\n", MAP_MALFORMED, 2},
      {"a word too many", "0 + 1\n0 1474560 + +\n", MAP_MALFORMED, 2},
      {"a size missing", "0 + 1\n0 +\n", MAP_MALFORMED, 2},
      {"not a number", "0 + 1\n0 0x16800G +\n", MAP_MALFORMED, 2},
      {"a sign", "0 + 1\n0 -1474560 +\n", MAP_MALFORMED, 2},
      {"a size of 0", "0 + 1\n0 0 +\n0 1474560 +\n", MAP_MALFORMED, 2},
      {"a number too large", "0 + 1\n0 0xFFFFFFFFFFFFFFFFFF +\n", MAP_MALFORMED, 2},
      {"a gap", "0 + 1\n0 512 +\n1024 1473536 -\n", MAP_MALFORMED, 3},
      {"an overlap", "0 + 1\n0 1024 +\n512 1474048 -\n", MAP_MALFORMED, 3},
      {"a 720 KB image", "0 + 1\n0 737280 +\n", MAP_OTHER_SIZE, 2},
      {"a 2.88 MB image", "0 + 1\n0 1474560 +\n1474560 1474560 -\n", MAP_OTHER_SIZE, 3},
      {"a part of a larger disk, from its middle", "0 + 1\n0x100000 1474560 +\n", MAP_OTHER_SIZE, 2},
      {"a map cut short", texts::MAP_HEADER + "0x00000000  0x00002200  +\n0x00002200  0x00000400  -\n", MAP_OTHER_SIZE,
       7},
  };
  for (const Case &c : cases) {
    // Sector 99 is marked so that the states differ from a fresh or fully read set; a parser that
    // filled them in before it refused the map would be noticed.
    SectorStates sectors = with({99});
    MapReading reading = parsemap(c.text, &sectors);
    EXPECT_EQ(reading.result, c.result) << c.what;
    // The line is compared for MAP_MALFORMED alone; for other results the reading's own line
    // stands on both sides.
    EXPECT_EQ(reading.line, c.result == MAP_MALFORMED ? c.line : reading.line) << c.what;
    EXPECT_TRUE(sectors == with({99})) << c.what << ": a refused map changed what was known";
  }
}

class MapFile : public Zantorix {};

std::string textof(const std::string &name) {
  std::vector<unsigned char> bytes = readfile(name);
  return {bytes.begin(), bytes.end()};
}

// The last argument of savemap tells whether an existing map may be replaced. With false, a name
// already taken gives -1 and the file there keeps its bytes.
TEST_F(MapFile, ANewMapIsWrittenSyncedAndNeverOverwrites) {
  EXPECT_EQ(savemap("clone.img.map", with({17}), false), 0);
  EXPECT_EQ(textof("clone.img.map"), maptext(with({17})));
  // Checked before the second save, so the one sync belongs to the first.
  EXPECT_EQ(fake::events(), std::vector<std::string>{"sync 0"});
  // A file of that name is never a map to write over.
  EXPECT_EQ(savemap("clone.img.map", allread(), false), -1);
  EXPECT_EQ(textof("clone.img.map"), maptext(with({17})));
  EXPECT_EQ(listdirectory(), std::vector<std::string>{"clone.img.map"});
}

// The folder listing matters as much as the bytes: the new map must not leave its PATH.new behind.
TEST_F(MapFile, AReplacedMapIsTheNewOneWhole) {
  writefile("clone.img.map", {'o', 'l', 'd'});
  EXPECT_EQ(savemap("clone.img.map", with({5, 6}), true), 0);
  EXPECT_EQ(textof("clone.img.map"), maptext(with({5, 6})));
  EXPECT_EQ(listdirectory(), std::vector<std::string>{"clone.img.map"});
}

// After a failed save the folder must look as before: no half-written new map, the old map intact,
// and a PATH.new that was there already neither overwritten nor removed.
TEST_F(MapFile, AMapThatCannotBeWrittenLeavesTheOldOne) {
  struct Case {
    const char *what;
    bool replacing, syncfails, inway;
  };
  for (const Case &c : {Case{"a new map whose sync fails", false, true, false},
                        Case{"a replacement whose sync fails", true, true, false},
                        Case{"a replacement with PATH.new in its way", true, false, true}}) {
    // The cases share one folder, so what the last one left has to go first.
    for (const std::string &name : listdirectory())
      std::remove(name.c_str());
    if (c.replacing)
      writefile("clone.img.map", {'o', 'l', 'd'});
    if (c.inway)
      writefile("clone.img.map.new", {'n', 'e', 'w'});
    fake::failsync(c.syncfails);
    EXPECT_EQ(savemap("clone.img.map", with({5}), c.replacing), -1) << c.what;
    // Switched off at once, so that the failure does not carry over into the next case.
    fake::failsync(false);
    std::vector<std::string> left =
        c.replacing ? std::vector<std::string>{"clone.img.map"} : std::vector<std::string>{};
    // Added last to match the order of the listing, in which clone.img.map comes before
    // clone.img.map.new.
    if (c.inway)
      left.push_back("clone.img.map.new");
    EXPECT_EQ(listdirectory(), left) << c.what;
    if (c.replacing) {
      EXPECT_EQ(readfile("clone.img.map"), (std::vector<unsigned char>{'o', 'l', 'd'})) << c.what;
    }
    if (c.inway) {
      EXPECT_EQ(readfile("clone.img.map.new"), (std::vector<unsigned char>{'n', 'e', 'w'})) << c.what;
    }
  }
}

TEST_F(MapFile, LoadsWhatItSaved) {
  ASSERT_EQ(savemap("clone.img.map", with({17, 2879}), false), 0);
  SectorStates sectors;
  EXPECT_EQ(loadmap("clone.img.map", &sectors).result, MAP_READ);
  EXPECT_TRUE(sectors == with({17, 2879}));
}

// MAP_UNREADABLE is for a path that gives no regular file to read, MAP_MALFORMED for a file whose
// content is refused.
TEST_F(MapFile, WhatCannotBeReadAsAMap) {
  ASSERT_EQ(mkfifo("fifo.map", 0600), 0); // opening it would wait for a writer
  ASSERT_EQ(mkdir("folder.map", 0700), 0);
  // Past 1 MiB no map of a diskette can reach: 2880 blocks and long comments.
  std::string longer = texts::MAP_HEADER + std::string((1 << 20) / 64 * 64, '#');
  // A line end at each 64th byte gives at least 16384 lines, so a reported line above 16000 lies
  // near the end of the file.
  for (std::size_t at = 63; at < longer.size(); at += 64)
    longer[at] = '\n';
  writefile("long.map", std::vector<unsigned char>(longer.begin(), longer.end()));
  SectorStates sectors = with({1});
  EXPECT_EQ(loadmap("absent.map", &sectors).result, MAP_UNREADABLE);
  EXPECT_EQ(loadmap("fifo.map", &sectors).result, MAP_UNREADABLE);
  EXPECT_EQ(loadmap("folder.map", &sectors).result, MAP_UNREADABLE);
  MapReading reading = loadmap("long.map", &sectors);
  EXPECT_EQ(reading.result, MAP_MALFORMED);
  EXPECT_GT(reading.line, 16000);
  // One check for all four loads: none of them may touch the states passed in.
  EXPECT_TRUE(sectors == with({1}));
}

// The suffix goes after the whole name, extension included, and the folder part stays, so the map
// lands next to its clone file.
TEST(MapName, BesideTheCloneFile) {
  EXPECT_EQ(mapname("clone.img"), "clone.img.map");
  EXPECT_EQ(mapname("../images/a b.img"), "../images/a b.img.map");
}

} // namespace
