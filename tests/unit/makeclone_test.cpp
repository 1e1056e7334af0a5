// The clone capture: a diskette read into a new clone file, its progress
// line with the spinner, and every way it can fail.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"

namespace {

using namespace texts;

using fake::Op;

// Runs makeclone against a faked drive, keyboard and screen and compares the printed texts, the
// sector transfers, the global ERROR and the resulting file with what each situation demands. The
// fixture supplies one patterned diskette for the insert prompt, and a test changes that script or
// arranges a fault before the call. Expected progress texts are built by line and spinnerframe, so
// the wording and the animation are each stated once. COPYMODE and ERROR are globals shared with
// the code under test, so tests that depend on them set them before calling makeclone.
std::string line(int track, char spinner, const std::string &name, bool final = false) {
  return std::string(final ? "reading" : "Reading") + " track " + std::to_string(track) + " of 80   " + spinner +
         "   into clone file: " + name;
}

// The spinner on tracks 1 to 80: the index swings 0 to 8 and back down to 1
// over the table | / - \ | / - \ |, sixteen tracks a swing.
const std::string SWING = "|/-\\|/-\\|\\-/|\\-/";
// Five swings of 16 characters make exactly 80, one per track. Track 17 starts the second swing
// with '|' again, and track 80 falls on the last character of the fifth, '/'.
const std::string FRAMES = SWING + SWING + SWING + SWING + SWING;
// Tracks count from 1 and the string from 0. Only 1 to 80 are valid: track 0 would wrap to a huge
// index.
char spinnerframe(int track) { return FRAMES[static_cast<std::size_t>(track - 1)]; }

// The length must lie between 0 and the size of the vector; 0 gives an empty vector, which is what
// a failure on track 1 is compared with.
std::vector<unsigned char> prefix(const std::vector<unsigned char> &bytes, long length) {
  return {bytes.begin(), bytes.begin() + length};
}

class Capture : public Zantorix {
protected:
  fake::Disk source = fake::patterned(2880, 5);
  void SetUp() override {
    Zantorix::SetUp();
    insertatprompts({source});
  }
  void TearDown() override {
    if (limited) {
      struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &unlimited);
      std::signal(SIGXFSZ, SIG_DFL);
    }
    Zantorix::TearDown();
  }
  // Files can grow no larger than `bytes` from now on.
  void limitfiles(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    limited = true;
  }
  bool limited = false;
};

TEST_F(Capture, WholeDisketteExactDialogueAndFile) {
  makeclone("clone.img");
  std::string expected = INSERT_SOURCE + "\n" + RUNNING + "\n";
  for (int track = 1; track <= 80; ++track)
    expected += line(track, spinnerframe(track), "clone.img");
  expected += line(80, ' ', "clone.img", true) + "\n\n" + "Clone file clone.img was made OK!\n";
  EXPECT_EQ(fake::output(), expected);
  EXPECT_EQ(ERROR, 0);
  EXPECT_TRUE(readfile("clone.img") == source->bytes);
  // The row keeps the final text, where the spinner stood a blank.
  EXPECT_EQ(fake::rowtext(3), "reading track 80 of 80       into clone file: clone.img");
  EXPECT_EQ(fake::rowtext(5), "Clone file clone.img was made OK!");
}

TEST_F(Capture, SpinnerFrames) {
  makeclone("c");
  auto t = drawings();
  ASSERT_EQ(t.size(), 81u);
  std::string shown;
  for (int track = 1; track <= 80; ++track)
    shown +=
        t[static_cast<std::size_t>(track - 1)][std::string("Reading track ").size() + std::to_string(track).size() + 9];
  EXPECT_EQ(shown, FRAMES);
  // A vertical bar on tracks 1, 5, 9, 13 and 17, a slash on track 80.
  EXPECT_EQ(shown.substr(0, 18), "|/-\\|/-\\|\\-/|\\-/|/");
  EXPECT_EQ(shown[79], '/');
}

TEST_F(Capture, SpinnerStartsAfreshWithEveryCapture) {
  fake::failread(readcall(3));
  makeclone("first");
  fake::reset();
  insertatprompts({source});
  makeclone("second");
  auto t = drawings();
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[0], line(1, '|', "second"));
  EXPECT_EQ(t[1], line(2, '/', "second"));
  EXPECT_EQ(t[2], line(3, '-', "second"));
}

TEST_F(Capture, TransfersAndProgressRow) {
  makeclone("c");
  const auto &t = fake::transfers();
  ASSERT_EQ(t.size(), 82u);
  EXPECT_EQ(t[0].sector, 0);
  EXPECT_EQ(t[0].count, 1);
  EXPECT_EQ(t[1].sector, 2880);
  EXPECT_EQ(t[1].count, 1);
  for (int track = 0; track < 80; ++track) {
    const fake::Transfer &r = t[static_cast<std::size_t>(2 + track)];
    EXPECT_EQ(r.op, Op::READ);
    EXPECT_EQ(r.count, 36);
    EXPECT_EQ(r.sector, 36 * track);
    // Each track's text is on the screen before its sectors move.
    EXPECT_TRUE(fake::output().substr(0, r.printed).ends_with(line(track + 1, spinnerframe(track + 1), "c")));
  }
  // No disk access before the key.
  EXPECT_EQ(fake::output().substr(0, t[0].printed), INSERT_SOURCE + "\n" + RUNNING + "\n");
  int moves = 0;
  for (const std::string &e : fake::events()) {
    if (e.rfind("gotoxy", 0) == 0) {
      EXPECT_EQ(e, "gotoxy 1,3");
      ++moves;
    }
  }
  EXPECT_EQ(moves, 81);
  // Once running, the capture does not look at the keyboard.
  EXPECT_EQ(fake::kbhitcalls(), 0);
  EXPECT_EQ(fake::getchcalls(), 1);
}

TEST_F(Capture, CopyModeWording) {
  COPYMODE = 1;
  makeclone("ZTMP0001.TMP");
  auto t = drawings();
  ASSERT_EQ(t.size(), 81u);
  EXPECT_EQ(t[0], "Reading track 1 of 80   |   into temporary file");
  EXPECT_EQ(t[79], "Reading track 80 of 80   /   into temporary file");
  EXPECT_EQ(t[80], "reading track 80 of 80       into temporary file");
  EXPECT_TRUE(fake::output().ends_with("\n\n" + TEMPORARY_MADE + "\n"));
}

// The new clone file is locked for writing, in a copy job's capture of its
// temporary file too, once it exists and before its first track is read: a
// writer never takes it before it is whole (the lock goes with its close).
TEST_F(Capture, NewCloneFileIsLockedBeforeItsFirstTrack) {
  for (std::int16_t copymode : {std::int16_t{0}, std::int16_t{1}}) {
    SCOPED_TRACE(copymode);
    fake::reset();
    insertatprompts({source});
    COPYMODE = copymode;
    makeclone(copymode == 0 ? "c" : "ZTMP0001.TMP");
    std::vector<std::string> order;
    for (const std::string &e : fake::events())
      if (e.rfind("lock ", 0) == 0 || e.rfind("read ", 0) == 0)
        order.push_back(e);
    ASSERT_EQ(order.size(), 83u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"read 1@0 0", "read 1@2880 -1", "lock w 0", "read 36@0 0"}));
  }
}

TEST_F(Capture, EmptyNameIsRefusedAtOnce) {
  ERROR = 4;
  makeclone("");
  EXPECT_EQ(fake::output(), "ERROR:no file name supplied or invalid name!\n");
  EXPECT_EQ(ERROR, 4);
  EXPECT_EQ(fake::getchcalls(), 0);
  EXPECT_TRUE(fake::transfers().empty());
  EXPECT_TRUE(listdirectory().empty());
}

TEST_F(Capture, UsedNameIsRefusedBeforeThePrompt) {
  writefile("taken", {1, 2, 3});
  ASSERT_EQ(mkdir("adirectory", 0755), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  for (const char *name : {"taken", "adirectory", "dangling"}) {
    fake::reset();
    ERROR = 4;
    makeclone(name);
    EXPECT_EQ(fake::output(), ALREADY_EXISTS + "\n") << name;
    EXPECT_EQ(ERROR, 4) << name;
    EXPECT_TRUE(fake::transfers().empty()) << name;
  }
  EXPECT_EQ(readfile("taken"), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_FALSE(exists("nowhere"));
}

TEST_F(Capture, NameTakenAfterTheTestIsNeverOverwritten) {
  fake::whenprinted("\n" + RUNNING + "\n", [] { writefile("race", {9}); });
  makeclone("race");
  EXPECT_EQ(fake::output(), INSERT_SOURCE + "\n" + RUNNING + "\n" + ALREADY_EXISTS + "\n");
  EXPECT_EQ(readfile("race"), std::vector<unsigned char>{9});
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Capture, MediaCheckFailureLeavesNoFile) {
  struct Case {
    fake::Disk diskette;
    std::string message;
    std::int16_t error;
  } cases[] = {
      {nullptr, NO_DISKETTE + "\n", -1},
      {fake::blank(5760), TOO_BIG + "\n", 1},
  };
  for (const Case &c : cases) {
    fake::reset();
    insertatprompts({c.diskette});
    makeclone("c");
    EXPECT_EQ(fake::output(), INSERT_SOURCE + "\n" + RUNNING + "\n" + c.message);
    EXPECT_EQ(ERROR, c.error);
    EXPECT_FALSE(exists("c"));
  }
}

TEST_F(Capture, FileThatCannotBeCreated) {
  makeclone("nodir/c");
  EXPECT_EQ(fake::output(), INSERT_SOURCE + "\n" + RUNNING + "\n" +
                                "ERROR:can't open file named nodir/c. Is the disk full or write-protected?\n");
  EXPECT_EQ(ERROR, 1);
  EXPECT_EQ(fake::transfers().size(), 2u);
}

TEST_F(Capture, NoTrackBufferRemovesTheNewFile) {
  fake::failalloc(1);
  makeclone("c");
  EXPECT_EQ(fake::output(), INSERT_SOURCE + "\n" + RUNNING + "\n" + NO_MEMORY + "\n");
  EXPECT_EQ(ERROR, 1);
  EXPECT_FALSE(exists("c"));
  EXPECT_EQ(fake::transfers().size(), 2u);
}

TEST_F(Capture, ReadFailureKeepsTheTracksBefore) {
  for (int track : {1, 2, 41, 80}) {
    fake::reset();
    std::remove("c");
    insertatprompts({source});
    fake::failread(readcall(track));
    makeclone("c");
    EXPECT_EQ(filesize("c"), static_cast<long>(track - 1) * TRACKBYTES) << track;
    EXPECT_TRUE(readfile("c") == prefix(source->bytes, static_cast<long>(track - 1) * TRACKBYTES)) << track;
    // The final line names the track that failed.
    EXPECT_EQ(drawings().back(), line(track, ' ', "c", true)) << track;
    EXPECT_TRUE(fake::output().ends_with(line(track, ' ', "c", true) + "\n\n" + READ_ERROR + "\n")) << track;
    EXPECT_EQ(printed("Clone file c was made OK!\n"), 0);
    EXPECT_EQ(ERROR, 1) << track;
    // Nothing is read after the failure.
    EXPECT_EQ(fake::transfers().size(), static_cast<std::size_t>(2 + track)) << track;
  }
}

TEST_F(Capture, SmallerDisketteFailsAtTheFirstTrackPastItsEnd) {
  auto small = fake::patterned(1440, 2);
  insertatprompts({small});
  makeclone("c");
  EXPECT_EQ(filesize("c"), 40L * TRACKBYTES);
  EXPECT_TRUE(readfile("c") == small->bytes);
  EXPECT_TRUE(fake::output().ends_with("\n\n" + READ_ERROR + "\n"));
  EXPECT_EQ(fake::transfers().back().sector, 1440);
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Capture, KeysTypedWhileReadingWait) {
  fake::typeafter(Op::READ, readcall(10), "k");
  makeclone("c");
  EXPECT_TRUE(fake::output().ends_with("\n\nClone file c was made OK!\n"));
  EXPECT_EQ(fake::keysleft(), "k");
  EXPECT_EQ(filesize("c"), IMAGEBYTES);
}

TEST_F(Capture, NoKeyAtThePromptEndsBeforeTheDiskette) {
  insertatprompts({});
  fake::insert(source);
  makeclone("c");
  EXPECT_EQ(fake::output(), INSERT_SOURCE + "\n" + NO_KEY + "\n");
  EXPECT_TRUE(fake::transfers().empty());
  EXPECT_FALSE(exists("c"));
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Capture, CloneFileThatCannotGrowIsAnError) {
  // The capture stops at the track that could not be stored whole, and the
  // final line names it, wherever in that track the disk filled up: also
  // in its last 4 KB, which a buffered stream would only write with the
  // next track.
  struct Case {
    long room;
    int track;
  } cases[] = {{10L * TRACKBYTES + 100, 11}, {11L * TRACKBYTES - 1000, 11}, {0, 1}};
  for (const Case &c : cases) {
    fake::reset();
    std::remove("c");
    insertatprompts({source});
    limitfiles(static_cast<rlim_t>(c.room));
    makeclone("c");
    EXPECT_TRUE(fake::output().ends_with("\n\nERROR:the clone file c could not be written whole. Is the disk full?\n"))
        << c.room;
    EXPECT_EQ(printed("Clone file c was made OK!\n"), 0) << c.room;
    EXPECT_EQ(ERROR, 1) << c.room;
    EXPECT_EQ(fake::transfers().size(), static_cast<std::size_t>(2 + c.track)) << c.room;
    EXPECT_EQ(drawings().back(), line(c.track, ' ', "c", true)) << c.room;
    EXPECT_EQ(filesize("c"), c.room);
  }
}

TEST_F(Capture, CloneFileThatCannotGrowInCopyMode) {
  COPYMODE = 1;
  limitfiles(100);
  makeclone("t");
  EXPECT_TRUE(
      fake::output().ends_with("\n\nERROR:the temporary clone file could not be written whole. Is the disk full?\n"));
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Capture, FailedSyncIsAnError) {
  fake::failsync(true);
  makeclone("c");
  EXPECT_TRUE(fake::output().ends_with("\n\nERROR:the clone file c could not be written whole. Is the disk full?\n"));
  EXPECT_EQ(printed("Clone file c was made OK!\n"), 0);
  EXPECT_EQ(ERROR, 1);
}

// Made OK only once the file is on the disk and so is its folder's entry:
// the file is synced, closed, and then its folder synced, all before the
// report; the track buffer went with the tracks.
TEST_F(Capture, FolderIsSyncedAfterTheCloseAndBeforeTheReport) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  makeclone("sub/c.img");
  const auto &e = fake::events();
  ASSERT_GE(e.size(), 4u);
  std::vector<std::string> tail(e.end() - 4, e.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"free", "sync 0", "syncfolder sub/c.img 0",
                                            "print \n\nClone file sub/c.img was made OK!\n"}));
  EXPECT_EQ(ERROR, 0);
}

TEST_F(Capture, FailedFolderSyncIsAnError) {
  struct Case {
    short copymode;
    std::string text;
  } cases[] = {{0, "ERROR:the clone file c could not be written whole. Is the disk full?\n"},
               {1, "ERROR:the temporary clone file could not be written whole. Is the disk full?\n"}};
  for (const Case &c : cases) {
    fake::reset();
    std::remove("c");
    insertatprompts({source});
    fake::failfoldersync(true);
    COPYMODE = c.copymode;
    ERROR = 0;
    makeclone("c");
    EXPECT_TRUE(fake::output().ends_with("\n\n" + c.text));
    EXPECT_EQ(printed("Clone file c was made OK!\n") + printed("Temporary clone-file was made OK!\n"), 0);
    EXPECT_EQ(ERROR, 1);
  }
  COPYMODE = 0;
}

} // namespace
