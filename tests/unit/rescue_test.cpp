// The rescue capture (ZANTORIX_RESCUE) on the fake platform: sectors that fail
// for their first reads or for every one, the reads again with a seek away
// and back before each new try, the clone file whole with zeros where a
// sector stayed unreadable, its map, the screen, a drive that goes, the going
// on from a map, and the copy job.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "front/front.h"
#include "harness.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/rescuemap.h"

namespace {

using namespace texts;

using fake::Op;

constexpr int ALWAYS = -1;

// A row of the diskette's map: '.' but for the tracks given (from 1).
std::string side(const std::map<int, char> &tracks) {
  std::string row(80, '.');
  for (const auto &[track, shown] : tracks)
    row[static_cast<std::size_t>(track - 1)] = shown;
  return row;
}

std::string diskmap(const std::map<int, char> &side0, const std::map<int, char> &side1) {
  return DISKMAP_RULER + "\n" + side(side0) + "\n" + side(side1) + "\n" + DISKMAP_LEGEND + "\n";
}

std::vector<unsigned char> withzeros(std::vector<unsigned char> bytes, const std::set<int> &sectors) {
  for (int s : sectors)
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(s) * 512, 512, 0);
  return bytes;
}

// The reads of the capture after its media check, as "COUNT@SECTOR RESULT".
std::vector<std::string> trackreads() {
  std::vector<std::string> reads;
  std::vector<fake::Transfer> all = fake::transfers(Op::READ);
  for (std::size_t i = 2; i < all.size(); ++i)
    reads.push_back(std::to_string(all[i].count) + "@" + std::to_string(all[i].sector) + " " +
                    std::to_string(all[i].result));
  return reads;
}

// The reads of one track that reads at once.
std::string whole(int track) { return "36@" + std::to_string(36 * (track - 1)) + " 0"; }

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Single-sector reads of sectors [first, end) that work at once.
std::vector<std::string> singles(int first, int end) {
  std::vector<std::string> reads;
  for (int s = first; s < end; ++s)
    reads.push_back("1@" + std::to_string(s) + " 0");
  return reads;
}

// What the program printed from the last place where `from` stands on: the
// final text of a progress line, which the lines of a track read again also
// hold ("Re-reading track 80 of 80").
std::string fromlast(const std::string &from) {
  const std::string &out = fake::output();
  std::size_t at = out.rfind(from);
  return at == std::string::npos ? "" : out.substr(at);
}

// The error of a rescue of clone.img that left `sectors` ("2 sectors") unread.
std::string lost(const std::string &sectors) {
  return "ERROR:" + sectors +
         " could not be read: the clone file clone.img holds zeros in their place, and the map clone.img.map lists "
         "them!\n";
}

std::string text(const std::string &name) {
  std::vector<unsigned char> bytes = readfile(name);
  return {bytes.begin(), bytes.end()};
}

class Rescue : public Zantorix {
protected:
  fake::Disk source = fake::patterned(2880, 3);
  void SetUp() override {
    Zantorix::SetUp();
    setenv("ZANTORIX_RESCUE", "1", 1);
    insertatprompts({source});
  }
  void TearDown() override {
    unsetenv("ZANTORIX_RESCUE");
    Zantorix::TearDown();
  }
  // Sector `sector` fails its first `reads` reads, or every one.
  void failing(int sector, int reads) {
    if (reads == ALWAYS)
      source->badread.insert(sector);
    else
      source->badreadfor[sector] = reads;
  }
  // For the next case of a table: a fresh fake, an empty folder, and a new
  // source whose sectors fail as `failures` says.
  void afresh(const std::map<int, int> &failures) {
    fake::reset();
    for (const std::string &name : listdirectory())
      std::remove(name.c_str());
    source = fake::patterned(2880, 3);
    insertatprompts({source});
    for (const auto &[sector, reads] : failures)
      failing(sector, reads);
  }
};

// Sectors that fail for their first reads or for good, on the first track,
// one inside, the last; several on one track, and a whole one. What reads in
// the end is in the clone file, what does not is zeros there and in the map.
TEST_F(Rescue, WhatReadsInTheEndIsKeptAndTheRestIsZeros) {
  struct Case {
    const char *what;
    std::map<int, int> failing; // sector: reads that fail
    std::set<int> unreadable;
    std::string result; // the texts after the diskette's map
    std::map<int, char> side0, side1;
  };
  std::map<int, int> track41;
  std::set<int> all41;
  for (int s = 1440; s < 1476; ++s) {
    track41[s] = ALWAYS;
    all41.insert(s);
  }
  const std::vector<Case> cases = {
      {"track 1, once",
       {{17, 1}},
       {},
       "Clone file clone.img was made OK!\nNOTE:tracks read more than once: 1 (2 reads)\n",
       {{1, 'r'}},
       {{1, 'r'}}},
      {"track 41, twice",
       {{1460, 2}},
       {},
       "Clone file clone.img was made OK!\nNOTE:tracks read more than once: 41 (3 reads)\n",
       {{41, 'r'}},
       {{41, 'r'}}},
      {"track 80, three times: the track's reads fail, the sector's own first one works",
       {{2879, 3}},
       {},
       "Clone file clone.img was made OK!\nNOTE:tracks read more than once: 80 (sector by sector)\n",
       {{80, 'r'}},
       {{80, 'r'}}},
      {"track 1, always", {{17, ALWAYS}}, {17}, lost("1 sector"), {{1, 'X'}}, {{1, 'r'}}},
      {"track 41, always", {{1460, ALWAYS}}, {1460}, lost("1 sector"), {{41, 'r'}}, {{41, 'X'}}},
      {"track 80, always", {{2879, ALWAYS}}, {2879}, lost("1 sector"), {{80, 'r'}}, {{80, 'X'}}},
      {"three on track 41: once, always, twice",
       {{1441, 1}, {1450, ALWAYS}, {1460, 2}},
       {1450},
       lost("1 sector"),
       {{41, 'X'}},
       {{41, 'r'}}},
      {"the whole of track 41", track41, all41, lost("36 sectors"), {{41, 'X'}}, {{41, 'X'}}},
      {"tracks 1 and 80 always, 41 once",
       {{17, ALWAYS}, {2879, ALWAYS}, {1460, 1}},
       {17, 2879},
       lost("2 sectors"),
       {{1, 'X'}, {41, 'r'}, {80, 'r'}},
       {{1, 'r'}, {41, 'r'}, {80, 'X'}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    afresh(c.failing);
    makeclone("clone.img");
    EXPECT_EQ(fromlast("reading track 80 of 80"), "reading track 80 of 80       into clone file: clone.img\n\n" +
                                                      diskmap(c.side0, c.side1) + "\n" + c.result);
    EXPECT_EQ(ERROR, c.unreadable.empty() ? 0 : 1);
    EXPECT_TRUE(readfile("clone.img") == withzeros(source->bytes, c.unreadable));
    EXPECT_EQ(exists("clone.img.map"), !c.unreadable.empty());
    if (!c.unreadable.empty()) {
      SectorStates sectors;
      ASSERT_EQ(parsemap(text("clone.img.map"), &sectors).result, MAP_READ);
      std::set<int> listed;
      for (int s = 0; s < 2880; ++s)
        if (sectors[static_cast<std::size_t>(s)] != SECTOR_READ)
          listed.insert(s);
      EXPECT_EQ(listed, c.unreadable);
    }
  }
}

// Each new read of a track, and of a sector, comes after a seek away to the
// far half of the diskette and back; a track that reads at once is read once.
TEST_F(Rescue, EachNewTryAfterASeekAwayAndBack) {
  failing(17, ALWAYS);
  failing(1460, 1);
  makeclone("clone.img");
  std::vector<std::string> trackone = {"36@0 -1", "1@2844 0", "36@0 -1", "1@2844 0", "36@0 -1"};
  std::vector<std::string> sector17 = {"1@17 -1", "1@2844 0", "1@17 -1", "1@2844 0", "1@17 -1"};
  std::vector<std::string> track41 = {"36@1440 -1", "1@0 0", "36@1440 0"};
  std::vector<std::string> middle, rest;
  for (int track = 2; track <= 40; ++track)
    middle.push_back(whole(track));
  for (int track = 42; track <= 80; ++track)
    rest.push_back(whole(track));
  EXPECT_EQ(trackreads(), joined({trackone, singles(0, 17), sector17, singles(18, 36), middle, track41, rest}));
}

TEST_F(Rescue, TheMapFileBytes) {
  failing(17, ALWAYS);
  failing(18, ALWAYS);
  failing(2879, ALWAYS);
  makeclone("clone.img");
  EXPECT_EQ(text("clone.img.map"), MAP_HEADER + "0x00000000  0x00002200  +\n"
                                                "0x00002200  0x00000400  -\n"
                                                "0x00002600  0x00165800  +\n"
                                                "0x00167E00  0x00000200  -\n");
}

// The clone file, then its map, are on the disk before the report, and the
// folder that holds both after them.
TEST_F(Rescue, TheMapIsSyncedWithItsFolderBeforeTheReport) {
  failing(17, ALWAYS);
  makeclone("clone.img");
  std::vector<std::string> order;
  for (const std::string &e : fake::events())
    if (e.starts_with("sync") || e.starts_with("print ERROR") || e.starts_with("print \n\n1 "))
      order.push_back(e.substr(0, e.find(' ', e.find(' ') + 1)));
  EXPECT_EQ(order, (std::vector<std::string>{"sync 0", "sync 0", "syncfolder clone.img", "print \n\n1"}));
}

// A file that took the map's name while the tracks were read is never
// written over: the rescue says that its map could not be written, and the
// clone file is not made OK.
TEST_F(Rescue, AMapThatCannotBeWrittenIsAnError) {
  failing(17, ALWAYS);
  fake::whenprinted("reading track 80 of 80       into clone file: clone.img", [] {
    writefile("clone.img.map", {'o', 't', 'h', 'e', 'r'});
  });
  makeclone("clone.img");
  EXPECT_TRUE(outputfrom(DISKMAP_LEGEND)
                  .ends_with("ERROR:the map clone.img.map could not be written whole. Is the disk full?\n"));
  EXPECT_EQ(printed("made OK"), 0);
  EXPECT_EQ(ERROR, 1);
  EXPECT_EQ(readfile("clone.img.map"), (std::vector<unsigned char>{'o', 't', 'h', 'e', 'r'}));
  EXPECT_TRUE(readfile("clone.img") == withzeros(source->bytes, {17}));
}

// While a track is read again its progress line says so, on its row; the
// final text clears what the longer line left.
TEST_F(Rescue, TheProgressLineShowsTheReadsAgainInPlace) {
  failing(2879, ALWAYS);
  std::set<std::string> rows;
  makeclone("clone.img");
  for (const std::string &e : fake::events())
    if (e.starts_with("gotoxy"))
      rows.insert(e);
  EXPECT_EQ(rows, std::set<std::string>{"gotoxy 1,3"});
  std::vector<std::string> drawn = drawings();
  auto count = [&](const std::string &what) { return std::count(drawn.begin(), drawn.end(), what); };
  EXPECT_EQ(count("Re-reading track 80 of 80   /   read 2 of 3   into clone file: clone.img"), 1);
  EXPECT_EQ(count("Re-reading track 80 of 80   /   read 3 of 3   into clone file: clone.img"), 1);
  EXPECT_EQ(count("Re-reading track 80 of 80   /   sector 1 of 36, read 1 of 3   into clone file: clone.img"), 1);
  EXPECT_EQ(count("Re-reading track 80 of 80   /   sector 36 of 36, read 3 of 3   into clone file: clone.img"), 1);
  EXPECT_EQ(fake::rowtext(3), "reading track 80 of 80       into clone file: clone.img");
}

// A read that finds no medium ends the rescue at once, as a failed track
// ends a capture: no loop, the tracks before it kept, a map only where a
// sector before it stayed unreadable.
TEST_F(Rescue, ADriveThatGoesEndsItAtOnce) {
  struct Case {
    const char *what;
    std::map<int, int> failing;
    int gone; // the read from which there is no medium
    long size;
    std::string result;
    std::vector<std::string> lastreads;
  };
  const std::vector<Case> cases = {
      {"at a track's second read",
       {{184, ALWAYS}},
       2 + 5 + 2,
       5 * TRACKBYTES,
       "reading track 6 of 80       into clone file: clone.img\n\n" + READ_ERROR + "\n",
       {"36@180 -1", "1@2844 -1", "36@180 -1"}},
      {"at a sector's read, after an unreadable sector",
       {{17, ALWAYS}, {185, ALWAYS}},
       2 + 5 + 36 + 4 + 4 + 5 + 5 + 2,
       5 * TRACKBYTES,
       "reading track 6 of 80       into clone file: clone.img\n\n" + READ_ERROR + "\n" + lost("1 sector"),
       {"1@184 0", "1@185 -1", "1@2844 -1", "1@185 -1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    afresh(c.failing);
    fake::nomediumfrom(c.gone);
    makeclone("clone.img");
    EXPECT_EQ(fromlast("reading track 6 of 80"), c.result);
    EXPECT_EQ(ERROR, 1);
    EXPECT_EQ(filesize("clone.img"), c.size);
    std::vector<std::string> reads = trackreads();
    ASSERT_GE(reads.size(), c.lastreads.size());
    EXPECT_EQ(std::vector<std::string>(reads.end() - static_cast<std::ptrdiff_t>(c.lastreads.size()), reads.end()),
              c.lastreads);
    EXPECT_EQ(static_cast<int>(fake::transfers(Op::READ).size()), c.gone + 1);
  }
  // The map of the second: sector 17 unreadable, the track that the drive
  // went in not tried, as none of its sectors is in the clone file.
  SectorStates sectors;
  ASSERT_EQ(parsemap(text("clone.img.map"), &sectors).result, MAP_READ);
  EXPECT_EQ(sectors[17], SECTOR_UNREADABLE);
  EXPECT_EQ(sectors[179], SECTOR_READ);
  EXPECT_EQ(sectors[180], SECTOR_UNTRIED);
  EXPECT_EQ(sectors[184], SECTOR_UNTRIED);
  EXPECT_EQ(sectors[2879], SECTOR_UNTRIED);
}

// The setting's rule, as verify's: unset, empty or 0 is off, and a failed
// track then ends the capture as always; any other value is on.
TEST_F(Rescue, OnForAnyValueButEmptyAndZero) {
  for (const char *value : {"", "0", "1", "yes", "00"}) {
    SCOPED_TRACE(std::string("ZANTORIX_RESCUE=") + value);
    afresh({{40, 1}});
    setenv("ZANTORIX_RESCUE", value, 1);
    makeclone("clone.img");
    bool on = std::string(value) != "" && std::string(value) != "0";
    EXPECT_EQ(ERROR, on ? 0 : 1);
    EXPECT_EQ(filesize("clone.img"), on ? IMAGEBYTES : TRACKBYTES);
    EXPECT_EQ(printed(READ_ERROR), on ? 0 : 1);
  }
  unsetenv("ZANTORIX_RESCUE");
}

// --- Going on from a map -----------------------------------------------------

class GoingOn : public Rescue {
protected:
  // What a rescue left of `source` with sectors 17 and 2879 unreadable.
  void SetUp() override {
    Rescue::SetUp();
    failing(17, ALWAYS);
    failing(2879, ALWAYS);
    makeclone("clone.img");
    ASSERT_TRUE(exists("clone.img.map"));
    leftmap = text("clone.img.map");
    fake::reset();
    source = fake::patterned(2880, 3);
    insertatprompts({source});
  }
  std::string leftmap;
};

TEST_F(GoingOn, OnlyTheUnreadSectorsAreReadAndTheMapGoes) {
  makeclone("clone.img");
  EXPECT_EQ(trackreads(), (std::vector<std::string>{"1@17 0", "1@2879 0"}));
  EXPECT_TRUE(readfile("clone.img") == source->bytes);
  EXPECT_FALSE(exists("clone.img.map"));
  EXPECT_EQ(ERROR, 0);
  EXPECT_EQ(fromlast("reading track 80 of 80"),
            "reading track 80 of 80       into clone file: clone.img\n\n" + diskmap({{1, 'r'}}, {{80, 'r'}}) +
                "\nClone file clone.img was made OK!\n"
                "NOTE:tracks read more than once: 1 (sector by sector), 80 (sector by sector)\n"
                "NOTE:every sector is read now; the map clone.img.map is removed\n");
  EXPECT_EQ(listdirectory(), std::vector<std::string>{"clone.img"});
}

TEST_F(GoingOn, WhatStillFailsStaysInTheRewrittenMap) {
  failing(2879, ALWAYS);
  makeclone("clone.img");
  EXPECT_EQ(trackreads(),
            (std::vector<std::string>{"1@17 0", "1@2879 -1", "1@0 0", "1@2879 -1", "1@0 0", "1@2879 -1"}));
  EXPECT_TRUE(readfile("clone.img") == withzeros(source->bytes, {2879}));
  SectorStates sectors;
  ASSERT_EQ(parsemap(text("clone.img.map"), &sectors).result, MAP_READ);
  EXPECT_EQ(sectorsin(sectors, SECTOR_UNREADABLE), 1);
  EXPECT_EQ(sectors[2879], SECTOR_UNREADABLE);
  EXPECT_EQ(ERROR, 1);
  EXPECT_TRUE(outputfrom(DISKMAP_LEGEND).ends_with(lost("1 sector")));
  EXPECT_EQ(listdirectory(), (std::vector<std::string>{"clone.img", "clone.img.map"}));
}

// A map that cannot be gone on from is refused before the prompt, and
// changes nothing; without a rescue, or without a map, an existing clone
// file is refused as always.
TEST_F(GoingOn, RefusedBeforeThePromptChangingNothing) {
  struct Case {
    const char *what;
    std::string map;     // written over the map; "" leaves it
    long clonesize;      // the clone file cut to this; -1 leaves it
    bool removemap;      //
    const char *setting; // ZANTORIX_RESCUE
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"a map that is no mapfile", "0x0 +\n0x0 0x168000 +\n0x168000 junk\n", -1, false, "1",
       "ERROR:the map clone.img.map is no ddrescue mapfile (line 3)!\n"},
      {"a map of a 720 KB image", "0 + 1\n0 737280 +\n", -1, false, "1",
       "ERROR:the map clone.img.map is not the map of a 1.44 MB diskette of 1474560 bytes!\n"},
      {"a clone file cut short", "", 40 * TRACKBYTES, false, "1",
       "ERROR:the clone file clone.img is not a whole image of 1474560 bytes, so the map clone.img.map cannot be "
       "gone on from!\n"},
      {"no rescue asked for", "", -1, false, "0", ALREADY_EXISTS + "\n"},
      {"no map", "", -1, true, "1", ALREADY_EXISTS + "\n"},
  };
  const std::vector<unsigned char> clone = readfile("clone.img");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    insertatprompts({source});
    writefile("clone.img",
              c.clonesize < 0 ? clone : std::vector<unsigned char>(clone.begin(), clone.begin() + c.clonesize));
    writefile("clone.img.map", std::vector<unsigned char>(leftmap.begin(), leftmap.end()));
    if (!c.map.empty())
      writefile("clone.img.map", std::vector<unsigned char>(c.map.begin(), c.map.end()));
    if (c.removemap)
      std::remove("clone.img.map");
    const std::vector<unsigned char> before = readfile("clone.img"), mapbefore = readfile("clone.img.map");
    setenv("ZANTORIX_RESCUE", c.setting, 1);
    ERROR = 5;
    makeclone("clone.img");
    EXPECT_EQ(fake::output(), c.refusal);
    EXPECT_EQ(ERROR, 5);
    EXPECT_TRUE(fake::transfers().empty());
    EXPECT_TRUE(readfile("clone.img") == before);
    EXPECT_TRUE(readfile("clone.img.map") == mapbefore);
  }
  setenv("ZANTORIX_RESCUE", "1", 1);
}

// Going on writes the clone file in place: it is locked for writing, as a
// new clone file is, and one that a writer is reading (or another rescue
// going on with it) is left as it is, with its map.
TEST_F(GoingOn, NotIntoACloneFileThatAnotherProgramHolds) {
  const std::vector<unsigned char> before = readfile("clone.img");
  for (char lock : {'r', 'w'}) {
    SCOPED_TRACE(lock);
    fake::reset();
    insertatprompts({source});
    fake::lockedelsewhere("clone.img", lock);
    makeclone("clone.img");
    EXPECT_TRUE(fake::output().ends_with(
        "ERROR:the clone file clone.img cannot be gone on with: it is no longer a whole image of 1474560 bytes, or "
        "cannot be written!\n"))
        << fake::output();
    EXPECT_EQ(ERROR, 1);
    EXPECT_EQ(trackreads(), std::vector<std::string>{});
    EXPECT_TRUE(readfile("clone.img") == before);
    EXPECT_EQ(text("clone.img.map"), leftmap);
  }
}

TEST_F(Rescue, AMapWithoutItsCloneFileIsNeverWrittenOver) {
  writefile("clone.img.map", {'k', 'e', 'e', 'p'});
  makeclone("clone.img");
  EXPECT_EQ(fake::output(), "ERROR:the map clone.img.map already exists, without its clone file!\n");
  EXPECT_FALSE(exists("clone.img"));
  EXPECT_EQ(readfile("clone.img.map"), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
}

// --- The copy job -------------------------------------------------------------

class RescuedCopy : public Rescue {
protected:
  void copy(int count, std::vector<fake::Disk> blanks) {
    std::vector<fake::Disk> queue{source};
    queue.insert(queue.end(), blanks.begin(), blanks.end());
    insertatprompts(queue);
    atprompt(SELECT, {"3\n", "9\n"});
    atprompt(ASK_COPIES, {std::to_string(count) + "\n"});
    atprompt(ASK_CONTINUE, {"C\n"});
    menu();
  }
};

// A damaged master is copied never: the job ends as after a failed capture,
// and the temporary file and its map stay, named by the error.
TEST_F(RescuedCopy, AnUnreadableSectorEndsTheJobBeforeAnyCopy) {
  failing(1460, ALWAYS);
  fake::Disk blank = fake::blank();
  copy(2, {blank});
  ASSERT_EQ(fake::tempnames().size(), 1u);
  const std::string temporary = fake::tempnames()[0];
  EXPECT_EQ(printed("ERROR:1 sector could not be read: the temporary file " + temporary +
                    " holds zeros in their place, and the map " + temporary + ".map lists them!\n"),
            1);
  EXPECT_EQ(printed(REMOVE_SOURCE), 0);
  EXPECT_TRUE(fake::transfers(Op::WRITE).empty());
  EXPECT_EQ(listdirectory(), (std::vector<std::string>{temporary, temporary + ".map"}));
  EXPECT_TRUE(readfile(temporary) == withzeros(source->bytes, {1460}));
  EXPECT_EQ(COPYMODE, 0);
}

// A sector that reads at its second try makes a whole master: the copies are
// written from it, and the temporary file goes.
TEST_F(RescuedCopy, AWeakSectorThatReadsMakesWholeCopies) {
  failing(1460, 1);
  std::vector<fake::Disk> blanks{fake::blank(), fake::blank()};
  copy(2, blanks);
  EXPECT_EQ(printed("Temporary clone-file was made OK!\nNOTE:tracks read more than once: 41 (2 reads)\n"), 1);
  for (const fake::Disk &d : blanks)
    EXPECT_TRUE(d->bytes == source->bytes);
  EXPECT_TRUE(listdirectory().empty());
}

} // namespace
