// The floppy writer: diskettes written from a clone file, its progress line
// with the track marker, the stop key, and every failure it reports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "platform/console.h"

namespace {

using namespace texts;

using fake::Op;

// One redraw of the progress line, as the writer drew it.
struct Redraw {
  int track;
  std::string marker; // the three cells and the blank behind them
  bool last;
  bool failed;
};

// What the writer printed for one diskette, taken apart.
struct Diskette {
  std::string header; // "Floppy k of n     "
  std::vector<Redraw> redraws;
  std::string finish; // the final "Writing track N of 80 ", without the blanks over the marker
  std::string report;
};

// The diskettes in what the writer printed: each begins with its heading
// and its progress line, redraws and finish, and its report runs to the next
// diskette's warning.
std::vector<Diskette> diskettes() {
  const std::string &out = fake::output();
  const std::string begins = "\n" + RUNNING + "\n\n", next = "\n" + OVERWRITE + "\n";
  std::vector<Diskette> all;
  for (std::size_t at = out.find(begins); at != std::string::npos; at = out.find(begins, at)) {
    Diskette d;
    at += begins.size();
    std::size_t headed = out.find("     ", at) + 5;
    d.header = out.substr(at, headed - at);
    at = out.find('\n', headed) + 1;
    int track = 0, taken = 0;
    // "%n" behind "80", since a blank in the format would take the blanks of the marker too.
    while (std::sscanf(out.c_str() + at, "Writing track %d of 80%n", &track, &taken) == 1 && taken > 0 &&
           out.compare(at + static_cast<std::size_t>(taken), 1, " ") == 0) {
      ++taken;
      const std::size_t cells = at + static_cast<std::size_t>(taken);
      if (out.compare(cells, 4, "   \n") == 0) {
        d.finish = out.substr(at, static_cast<std::size_t>(taken));
        at = cells + 4;
        break;
      }
      Redraw r{track, out.substr(cells, 4), false, false};
      at = cells + 4;
      if (out.compare(at, LAST_FLOPPY.size(), LAST_FLOPPY) == 0)
        r.last = true, at += LAST_FLOPPY.size();
      if (out.compare(at, WRITE_TRACK_ERROR.size() + 1, WRITE_TRACK_ERROR + "\n") == 0)
        r.failed = true, at += WRITE_TRACK_ERROR.size() + 1;
      d.redraws.push_back(r);
      taken = 0;
    }
    std::size_t ends = out.find(next, at);
    d.report = out.substr(at, ends == std::string::npos ? std::string::npos : ends - at);
    all.push_back(d);
  }
  return all;
}

// The marker on tracks 1 to 80, frame by frame between bars, sixteen tracks a
// line: '>' in cell 1 once, then cells 2 and 3 moving right, 2 and 1 moving
// left. Each is printed with one blank after it.
const std::string MARKERS = "|>  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < "
                            "|<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < "
                            "|<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < "
                            "|<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < "
                            "|<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |";
std::string markerframe(int track) { return MARKERS.substr(static_cast<std::size_t>(4 * track - 3), 3) + " "; }

std::vector<unsigned char> zeros(std::size_t n) { return std::vector<unsigned char>(n, 0); }

// From now on every read of the open file `name` fails with EIO, as on a disk
// gone bad: each descriptor open on it becomes the master of a pseudo-terminal
// whose other side has been closed.
void failreads(const std::string &name) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  close(slave);
  const auto file = std::filesystem::canonical(name);
  int replaced = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == file) {
      ASSERT_GE(dup2(master, std::stoi(entry.path().filename())), 0);
      ++replaced;
    }
  }
  close(master);
  ASSERT_EQ(replaced, 1) << "the clone file is not open once";
}

class Writer : public Zantorix {
protected:
  // A clone file "img" with a full image; `count` blank diskettes at the prompts.
  static std::vector<fake::Disk> prepare(int count) {
    writefile("img", image(7));
    std::vector<fake::Disk> disks;
    for (int i = 0; i < count; ++i)
      disks.push_back(fake::blank());
    insertatprompts(disks);
    return disks;
  }
};

TEST_F(Writer, OneDisketteExactDialogueAndImage) {
  auto disks = prepare(1);
  makefloppy("img", 1);

  std::string expected =
      "\n" + OVERWRITE + "\n" + INSERT_FLOPPY + "\n" + RUNNING + "\n\n" + "Floppy 1 of 1     Clone file: img\n";
  for (int track = 1; track <= 80; ++track)
    expected += "Writing track " + std::to_string(track) + " of 80 " + markerframe(track) + LAST_FLOPPY;
  expected += "Writing track 80 of 80    \n\nFloppy disk made OK from the clone file: img\n";
  EXPECT_EQ(fake::output(), expected);
  EXPECT_EQ(ERROR, 0);
  EXPECT_TRUE(disks[0]->bytes == image(7));
}

TEST_F(Writer, TransfersAreTheMediaCheckThenEightyTracksInOrder) {
  prepare(1);
  makefloppy("img", 1);
  const auto &t = fake::transfers();
  ASSERT_EQ(t.size(), 82u);
  EXPECT_EQ(t[0].op, Op::READ);
  EXPECT_EQ(t[0].count, 1);
  EXPECT_EQ(t[0].sector, 0);
  EXPECT_EQ(t[1].op, Op::READ);
  EXPECT_EQ(t[1].count, 1);
  EXPECT_EQ(t[1].sector, 2880);
  for (int track = 0; track < 80; ++track) {
    const fake::Transfer &w = t[static_cast<std::size_t>(2 + track)];
    EXPECT_EQ(w.op, Op::WRITE);
    EXPECT_EQ(w.drive, 0);
    EXPECT_EQ(w.count, 36);
    EXPECT_EQ(w.sector, 36 * track);
  }
  // The media check comes after the line that names the diskette.
  EXPECT_TRUE(fake::output().substr(0, t[0].printed).ends_with("Floppy 1 of 1     Clone file: img\n"));
}

TEST_F(Writer, MarkerFramesOverEightyTracks) {
  prepare(1);
  makefloppy("img", 1);
  auto d = diskettes();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].redraws.size(), 80u);
  for (const Redraw &r : d[0].redraws)
    EXPECT_EQ(r.marker, markerframe(r.track)) << "track " << r.track;
  EXPECT_EQ(d[0].redraws[79].marker, " <  ");
}

TEST_F(Writer, ProgressLineRedrawnInPlaceAndFinished) {
  prepare(1);
  makefloppy("img", 1);
  // From row 1: a blank row, the warning, the prompt, "Running...", a blank
  // row, the line that names the diskette; the progress line is row 7.
  int redraws = 0;
  for (const std::string &e : fake::events()) {
    if (e.rfind("gotoxy", 0) == 0) {
      EXPECT_EQ(e, "gotoxy 1,7");
      ++redraws;
    }
  }
  EXPECT_EQ(redraws, 81);
  EXPECT_EQ(std::count(fake::events().begin(), fake::events().end(), "clreol"), 80);
  EXPECT_EQ(fake::rowtext(6), "Floppy 1 of 1     Clone file: img");
  // The finish blanks the marker and leaves the LAST text of the last redraw.
  EXPECT_EQ(fake::rowtext(7), "Writing track 80 of 80     ** LAST floppy **");
  EXPECT_EQ(fake::rowtext(9), "Floppy disk made OK from the clone file: img");
}

TEST_F(Writer, SeveralDiskettesLastShownOnlyOnTheLast) {
  auto disks = prepare(3);
  makefloppy("img", 3);
  auto d = diskettes();
  ASSERT_EQ(d.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(d[k].header, "Floppy " + std::to_string(k + 1) + " of 3     ");
    ASSERT_EQ(d[k].redraws.size(), 80u);
    for (const Redraw &r : d[k].redraws)
      EXPECT_EQ(r.last, k == 2) << "diskette " << k + 1 << " track " << r.track;
    // Each diskette starts its marker afresh.
    EXPECT_EQ(d[k].redraws[0].marker, ">   ");
    EXPECT_EQ(d[k].report, concat({"\n", "Floppy disk made OK from the clone file: img\n"}));
    EXPECT_TRUE(disks[k]->bytes == image(7));
  }
  EXPECT_EQ(printed(INSERT_FLOPPY), 3);
  EXPECT_EQ(printed("Clone file: img\n"), 3);
  EXPECT_EQ(ERROR, 0);
}

TEST_F(Writer, CopyModeWording) {
  prepare(1);
  COPYMODE = 1;
  makefloppy("img", 1);
  EXPECT_EQ(printed("COPY mode\n"), 1);
  EXPECT_EQ(printed("Clone file: img\n"), 0);
  EXPECT_TRUE(fake::output().ends_with("\n" + MADE_FROM_TEMPORARY + "\n"));
}

TEST_F(Writer, CountBelowOneOnlyTestsTheFile) {
  for (int count : {0, -1, -32768}) {
    fake::reset();
    writefile("img", image());
    ERROR = 5;
    makefloppy("img", static_cast<std::int16_t>(count));
    EXPECT_EQ(fake::output(), "") << count;
    EXPECT_TRUE(fake::transfers().empty()) << count;
    EXPECT_EQ(ERROR, 5) << count;
  }
  std::remove("img");
  makefloppy("img", 0);
  EXPECT_EQ(fake::output(), "ERROR:can't find the file img\n");
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Writer, KeyWaitingAtTheStartReturnsSilently) {
  prepare(1);
  fake::type("k");
  ERROR = 3;
  makefloppy("img", 2);
  EXPECT_EQ(fake::output(), "");
  EXPECT_TRUE(fake::transfers().empty());
  EXPECT_EQ(ERROR, 3);
  EXPECT_EQ(fake::keysleft(), "k");
}

TEST_F(Writer, StartRefusals) {
  struct Case {
    const char *name;
    const char *message;
  } cases[] = {
      {"", "ERROR:no file name!\n"},
      {"missing", "ERROR:can't find the file missing\n"},
      {"adirectory", "ERROR:can't find the file adirectory\n"},
      {"afifo", "ERROR:can't find the file afifo\n"}, // its open would wait for a writer
  };
  ASSERT_EQ(mkdir("adirectory", 0755), 0);
  ASSERT_EQ(mkfifo("afifo", 0644), 0);
  for (const Case &c : cases) {
    fake::reset();
    insertatprompts({fake::blank()});
    ERROR = 0;
    makefloppy(c.name, 1);
    EXPECT_EQ(fake::output(), c.message) << c.name;
    EXPECT_EQ(ERROR, 1) << c.name;
    EXPECT_TRUE(fake::transfers().empty()) << c.name;
  }
}

TEST_F(Writer, AKeyTypedBeforeThePromptAnswersIt) {
  writefile("img", image());
  insertatprompts({fake::blank()}, "");
  fake::whenprinted("\n" + OVERWRITE + "\n", [] { fake::type("k"); });
  makefloppy("img", 1);
  EXPECT_TRUE(fake::output().ends_with("\nFloppy disk made OK from the clone file: img\n"));
  EXPECT_EQ(fake::keysleft(), "");
}

TEST_F(Writer, StopKeyAtTrackTenOfDiskTwoOfFive) {
  auto disks = prepare(5);
  fake::typeafter(Op::WRITE, writecall(2, 10), "x");
  makefloppy("img", 5);

  auto d = diskettes();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].header, "Floppy 2 of 5     ");
  ASSERT_EQ(d[1].redraws.size(), 80u);
  for (const Redraw &r : d[1].redraws)
    EXPECT_EQ(r.last, r.track >= 11) << "track " << r.track;
  EXPECT_EQ(d[1].finish, "Writing track 80 of 80 ");
  EXPECT_EQ(d[1].report, concat({"\n", "Floppy disk made OK from the clone file: img\n"}));
  EXPECT_TRUE(disks[1]->bytes == image(7));
  // Diskettes 3 to 5 are not begun, and the key is still waiting.
  EXPECT_EQ(printed(INSERT_FLOPPY), 2);
  EXPECT_EQ(fake::transfers(Op::WRITE).size(), 160u);
  EXPECT_TRUE(disks[2]->bytes == zeros(IMAGEBYTES));
  EXPECT_EQ(fake::keysleft(), "x");
  EXPECT_EQ(ERROR, 0);
}

TEST_F(Writer, StopKeyAfterTheLastTrackShowsNoLast) {
  prepare(5);
  fake::typeafter(Op::WRITE, writecall(2, 80), "x");
  makefloppy("img", 5);
  auto d = diskettes();
  ASSERT_EQ(d.size(), 2u);
  for (const Diskette &disk : d)
    for (const Redraw &r : disk.redraws)
      EXPECT_FALSE(r.last) << disk.header << " track " << r.track;
  EXPECT_EQ(printed(INSERT_FLOPPY), 2);
  EXPECT_EQ(fake::keysleft(), "x");
}

TEST_F(Writer, TwoCodeKeyAtThePromptStopsAfterTrackOne) {
  writefile("img", image());
  auto first = fake::blank();
  insertatprompts({first}, "");
  fake::whenprinted(INSERT_FLOPPY, [] { fake::typetwocode(59); });
  makefloppy("img", 3);
  auto d = diskettes();
  ASSERT_EQ(d.size(), 1u);
  for (const Redraw &r : d[0].redraws)
    EXPECT_EQ(r.last, r.track >= 2) << "track " << r.track;
  EXPECT_TRUE(d[0].report.ends_with("\nFloppy disk made OK from the clone file: img\n"));
  EXPECT_EQ(fake::keysleft(), std::string(1, static_cast<char>(59)));
}

TEST_F(Writer, WriteProtectedDiskette) {
  auto disks = prepare(2);
  disks[0]->writeprotected = true;
  makefloppy("img", 2);

  const std::string first = concat({
      "Floppy 1 of 2     ",
      "Clone file: img\n",
      "Writing track 1 of 80 ",
      ">   ",
      WRITE_TRACK_ERROR + "\n",
      "Writing track 1 of 80 ",
      "   \n",
      "\n",
      WRITE_ERROR + "\n",
      WRITE_PROTECTED + "\n",
      "\n",
      SHORT_WRITE + "\n",
      "\n" + OVERWRITE + "\n",
      INSERT_FLOPPY,
      "\n" + RUNNING + "\n\n",
      "Floppy 2 of 2     ",
      "Clone file: img\n",
  });
  EXPECT_TRUE(outputfrom("Floppy 1 of 2     ").starts_with(first)) << fake::output();
  // Row 7 holds the first redraw and the failure; the finish then wrote
  // the track text and three blanks over its start.
  EXPECT_EQ(fake::rowtext(7), "Writing track 1 of 80     ERROR:while writing track to floppy disk");
  // Only one write reached the first diskette; the second is written whole.
  EXPECT_EQ(fake::transfers(Op::WRITE).size(), 81u);
  EXPECT_TRUE(disks[1]->bytes == image(7));
  EXPECT_EQ(ERROR, 0);
}

TEST_F(Writer, WriteFailureOnTheLastDisketteLeavesErrorOne) {
  auto disks = prepare(1);
  disks[0]->writeprotected = true;
  makefloppy("img", 1);
  EXPECT_TRUE(fake::output().ends_with("\n" + SHORT_WRITE + "\n"));
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Writer, WriteFailureOnTrackEighty) {
  prepare(1);
  fake::failwrite(80);
  makefloppy("img", 1);
  auto d = diskettes();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].redraws.size(), 80u);
  EXPECT_TRUE(d[0].redraws[79].failed);
  EXPECT_EQ(d[0].finish, "Writing track 80 of 80 ");
  EXPECT_EQ(d[0].report, concat({"\n", WRITE_ERROR + "\n", WRITE_PROTECTED + "\n"}));
  // The failure value of the sector service.
  EXPECT_EQ(ERROR, -1);
}

TEST_F(Writer, WriteFailureMidwayStopsTheDiskette) {
  auto disks = prepare(1);
  disks[0]->badwrite.insert(36 * 40 + 5); // in track 41
  makefloppy("img", 1);
  auto d = diskettes();
  ASSERT_EQ(d[0].redraws.size(), 41u);
  EXPECT_TRUE(d[0].redraws[40].failed);
  EXPECT_EQ(d[0].finish, "Writing track 41 of 80 ");
  EXPECT_TRUE(d[0].report.ends_with("\n" + SHORT_WRITE + "\n"));
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Writer, SmallerDisketteFailsAtTheFirstTrackPastItsEnd) {
  writefile("img", image());
  insertatprompts({fake::blank(1440)});
  makefloppy("img", 1);
  auto d = diskettes();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].redraws.size(), 41u);
  EXPECT_EQ(d[0].finish, "Writing track 41 of 80 ");
  EXPECT_EQ(fake::transfers(Op::WRITE).back().sector, 1440);
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Writer, MediaCheckFailuresEndTheCall) {
  struct Case {
    fake::Disk second;
    std::string message;
  } cases[] = {
      {nullptr, NO_DISKETTE + "\n"},
      {fake::blank(5760), TOO_BIG + "\n"},
  };
  for (const Case &c : cases) {
    fake::reset();
    writefile("img", image());
    insertatprompts({fake::blank(), c.second, fake::blank()});
    makefloppy("img", 3);
    // The media check follows the diskette's line.
    EXPECT_EQ(outputfrom("Floppy 2 of 3     "), "Floppy 2 of 3     Clone file: img\n" + c.message);
    EXPECT_EQ(printed(INSERT_FLOPPY), 2);
    EXPECT_EQ(fake::transfers(Op::WRITE).size(), 80u);
    EXPECT_EQ(ERROR, 1);
  }
}

TEST_F(Writer, NoTrackBufferEndsTheCall) {
  prepare(3);
  fake::failalloc(2);
  makefloppy("img", 3);
  EXPECT_EQ(outputfrom("Floppy 2 of 3     "), "Floppy 2 of 3     Clone file: img\n" + NO_MEMORY + "\n");
  EXPECT_EQ(printed("Floppy 2 of 3     "), 1);
  EXPECT_EQ(printed(INSERT_FLOPPY), 2);
  EXPECT_EQ(fake::transfers(Op::WRITE).size(), 80u);
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Writer, CloneFileRemovedBetweenDiskettes) {
  prepare(3);
  int prompts = 0;
  fake::whenprinted(INSERT_FLOPPY, [&] {
    if (++prompts == 2)
      std::remove("img");
  });
  makefloppy("img", 3);
  EXPECT_TRUE(fake::output().ends_with(INSERT_FLOPPY + "ERROR:can't find the file named img\n"));
  EXPECT_EQ(printed(INSERT_FLOPPY), 2);
  EXPECT_EQ(fake::transfers(Op::WRITE).size(), 80u);
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Writer, CloneFileThatCannotBeReadFailsTheDisketteAndEndsTheCall) {
  struct Case {
    int track;          // whose read fails
    const char *before; // printed before that read
    std::int16_t copymode;
    const char *message;
  } cases[] = {
      {1, "Clone file: img\n", 0, "ERROR:while reading track from the clone file img\n"},
      {41, "Writing track 40 of 80 ", 0, "ERROR:while reading track from the clone file img\n"},
      {80, "Writing track 79 of 80 ", 0, "ERROR:while reading track from the clone file img\n"},
      {41, "Writing track 40 of 80 ", 1, "ERROR:while reading track from the temporary clone file\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.track);
    fake::reset();
    writefile("img", image(7));
    auto disk = fake::patterned(2880, 9); // what it held before
    insertatprompts({disk, fake::blank()});
    fake::whenprinted(c.before, [] { failreads("img"); });
    COPYMODE = c.copymode;
    ERROR = 0;
    makefloppy("img", 2);

    // The track is drawn, not written; the diskette is less than 80 tracks,
    // with no word of a write error or of a short file.
    const std::string track = "Writing track " + std::to_string(c.track) + " of 80 ";
    EXPECT_EQ(outputfrom(track),
              concat({track, markerframe(c.track), c.message, track, "   \n", "\n", SHORT_WRITE + "\n"}));
    EXPECT_EQ(ERROR, 1);
    const std::int32_t before = (c.track - 1) * 36;
    EXPECT_EQ(fake::transfers(Op::WRITE).size(), static_cast<std::size_t>(c.track - 1));
    EXPECT_TRUE(disk->span(0, before) == fake::patterned(2880, 7)->span(0, before));
    EXPECT_TRUE(disk->span(before, 2880 - before) == fake::patterned(2880, 9)->span(before, 2880 - before));
    // The second diskette would read the same file: it is not begun.
    EXPECT_EQ(printed(INSERT_FLOPPY), 1);
  }
}

TEST_F(Writer, CloneFileThatCannotBeReadAtAReopenEndsTheCall) {
  struct Case {
    const char *what;
    void (*replace)();
  } cases[] = {
      {"a directory",
       [] {
         ASSERT_EQ(std::remove("img"), 0);
         ASSERT_EQ(mkdir("img", 0755), 0);
       }},
      {"a FIFO",
       [] {
         ASSERT_EQ(std::remove("img"), 0);
         ASSERT_EQ(mkfifo("img", 0644), 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    std::filesystem::remove("img");
    auto disks = prepare(3);
    int prompts = 0;
    fake::whenprinted(INSERT_FLOPPY, [&] {
      if (++prompts == 2)
        c.replace();
    });
    makefloppy("img", 3);
    EXPECT_EQ(outputfrom("Floppy disk made OK from the clone file: img\n"),
              concat({"Floppy disk made OK from the clone file: img\n", "\n" + OVERWRITE + "\n", INSERT_FLOPPY,
                      "ERROR:can't find the file named img\n"}));
    EXPECT_EQ(fake::transfers(Op::WRITE).size(), 80u);
    EXPECT_TRUE(disks[1]->bytes == zeros(IMAGEBYTES));
    EXPECT_EQ(ERROR, 1);
  }
}

// A weak sector of drive A: it holds other bytes for its first `k` writes,
// or for every write.
constexpr int ALWAYS = -1;
void weaken(const fake::Disk &disk, int track, int k) {
  const std::int32_t sector = 36 * (track - 1) + 17;
  if (k == ALWAYS)
    disk->weak.insert(sector);
  else
    disk->weakfor[sector] = k;
}

// The transfers of one diskette after its media check, as (op, sector):
// each track's writes, each followed by its read-back when `verify` is on.
// `writes` gives how often each track of 1..tracks is written.
std::vector<std::pair<Op, std::int32_t>> trackwrites(int tracks, const std::vector<int> &writes, bool verify) {
  std::vector<std::pair<Op, std::int32_t>> all;
  for (int track = 1; track <= tracks; ++track)
    for (int n = 0; n < writes[static_cast<std::size_t>(track - 1)]; ++n) {
      all.push_back({Op::WRITE, 36 * (track - 1)});
      if (verify)
        all.push_back({Op::READBACK, 36 * (track - 1)});
    }
  return all;
}

std::vector<std::pair<Op, std::int32_t>> drivetransfers(std::size_t from, std::size_t to) {
  std::vector<std::pair<Op, std::int32_t>> some;
  const auto &t = fake::transfers();
  for (std::size_t i = from; i < to && i < t.size(); ++i)
    some.push_back({t[i].op, t[i].sector});
  return some;
}

// With verify on, a track that does not read back as written is written and
// read back again, up to four writes in all; a track that still reads back
// wrong then is a failed write of that track, with the same texts and flow
// as ever and a line that says what happened, since the write was taken.
// After the report, one line names the tracks written more than once. Each
// rewrite leaves the progress line as it is. Verify off writes each track
// once, and the fault goes unseen.
TEST_F(Writer, VerifyWritesATrackAgainUntilItReadsBackOrFourWritesFail) {
  struct Case {
    int track;
    int k; // the weak sector's writes that hold other bytes
    bool verify;
    int writes; // of that track
    bool ok;
    const char *note; // nullptr: none
    int allwrites;    // of both diskettes
  } cases[] = {
      {1, 1, true, 2, true, "NOTE:tracks written more than once: 1 (2 writes)\n", 161},
      {1, 3, true, 4, true, "NOTE:tracks written more than once: 1 (4 writes)\n", 163},
      {1, 4, true, 4, false, "NOTE:tracks written more than once: 1 (4 writes)\n", 84},
      {1, ALWAYS, true, 4, false, "NOTE:tracks written more than once: 1 (4 writes)\n", 84},
      {41, 1, true, 2, true, "NOTE:tracks written more than once: 41 (2 writes)\n", 161},
      {41, 3, true, 4, true, "NOTE:tracks written more than once: 41 (4 writes)\n", 163},
      {41, 4, true, 4, false, "NOTE:tracks written more than once: 41 (4 writes)\n", 124},
      {41, ALWAYS, true, 4, false, "NOTE:tracks written more than once: 41 (4 writes)\n", 124},
      {80, 1, true, 2, true, "NOTE:tracks written more than once: 80 (2 writes)\n", 161},
      {80, 3, true, 4, true, "NOTE:tracks written more than once: 80 (4 writes)\n", 163},
      {80, 4, true, 4, false, "NOTE:tracks written more than once: 80 (4 writes)\n", 163},
      {80, ALWAYS, true, 4, false, "NOTE:tracks written more than once: 80 (4 writes)\n", 163},
      {1, 1, false, 1, true, nullptr, 160},
      {41, 3, false, 1, true, nullptr, 160},
      {80, ALWAYS, false, 1, true, nullptr, 160},
  };
  const std::string MADEOK = "\nFloppy disk made OK from the clone file: img\n";
  for (const Case &c : cases) {
    SCOPED_TRACE("track " + std::to_string(c.track) + ", k " + std::to_string(c.k) +
                 (c.verify ? ", verify on" : ", verify off"));
    fake::reset();
    if (c.verify)
      setenv("ZANTORIX_VERIFY", "1", 1);
    else
      unsetenv("ZANTORIX_VERIFY");
    auto disks = prepare(2);
    weaken(disks[0], c.track, c.k);
    ERROR = 0;
    EXPECT_EQ(run({"img", "2"}), c.ok ? 0 : 1);

    auto d = diskettes();
    ASSERT_EQ(d.size(), 2u);
    std::string report = MADEOK;
    if (!c.ok) {
      // Each write was taken: the tab is not to blame.
      report = "\n" + WRITE_ERROR + "\n";
      if (c.track < 80)
        report += "\n" + SHORT_WRITE + "\n";
      report += "ERROR:track " + std::to_string(c.track) +
                " read back different from what was written; the floppy is worn or damaged!\n";
    }
    if (c.note != nullptr)
      report += c.note;
    EXPECT_EQ(d[0].report, report);
    EXPECT_EQ(d[1].report, MADEOK);
    EXPECT_EQ(ERROR, 0); // the last diskette's outcome
    // A mended diskette holds the image; verify off leaves the weak sector.
    EXPECT_EQ(disks[0]->bytes == image(7), c.ok && c.verify);
    EXPECT_TRUE(disks[1]->bytes == image(7));

    // One redraw a track, however often it is written.
    const int tracks = c.ok ? 80 : c.track;
    ASSERT_EQ(d[0].redraws.size(), static_cast<std::size_t>(tracks));
    for (int i = 0; i < tracks; ++i) {
      EXPECT_EQ(d[0].redraws[static_cast<std::size_t>(i)].track, i + 1);
      EXPECT_EQ(d[0].redraws[static_cast<std::size_t>(i)].failed, !c.ok && i + 1 == c.track);
    }
    EXPECT_EQ(d[0].finish, "Writing track " + std::to_string(tracks) + " of 80 ");

    EXPECT_EQ(fake::transfers(Op::WRITE).size(), static_cast<std::size_t>(c.allwrites));
    EXPECT_EQ(fake::transfers(Op::READBACK).size(), c.verify ? static_cast<std::size_t>(c.allwrites) : 0u);
    std::vector<int> writes(static_cast<std::size_t>(tracks), 1);
    writes[static_cast<std::size_t>(c.track - 1)] = c.writes;
    // Each diskette's media check reads twice before its first track.
    const std::size_t first = 2, second = fake::transfers().size() - (c.verify ? 160 : 80);
    EXPECT_EQ(drivetransfers(first, second - 2), trackwrites(tracks, writes, c.verify));
    EXPECT_EQ(drivetransfers(second, fake::transfers().size()), trackwrites(80, std::vector<int>(80, 1), c.verify));
  }
}

// A mended diskette shows what a sound one shows, and one line more: the
// progress line is drawn once a track, and nothing else is printed.
TEST_F(Writer, MendedDisketteLooksAsASoundOneWithItsNote) {
  setenv("ZANTORIX_VERIFY", "1", 1);
  prepare(1);
  makefloppy("img", 1);
  const auto sound = fake::output();
  const auto soundevents = fake::events();

  fake::reset();
  weaken(prepare(1)[0], 41, 1);
  makefloppy("img", 1);
  const std::string note = "NOTE:tracks written more than once: 41 (2 writes)\n";
  EXPECT_EQ(fake::output(), sound + note);
  // The screen work is the same: only the drive sees the second write.
  auto screenwork = [&note](const std::vector<std::string> &events) {
    std::vector<std::string> some;
    for (const std::string &e : events)
      if (e.rfind("write ", 0) != 0 && e.rfind("readback ", 0) != 0)
        some.push_back(e.ends_with(note) ? e.substr(0, e.size() - note.size()) : e);
    return some;
  };
  EXPECT_EQ(screenwork(fake::events()), screenwork(soundevents));
  EXPECT_EQ(fake::rowtext(7), "Writing track 80 of 80     ** LAST floppy **");
  EXPECT_EQ(fake::rowtext(9), "Floppy disk made OK from the clone file: img");
  EXPECT_EQ(fake::rowtext(10), "NOTE:tracks written more than once: 41 (2 writes)");
}

// The outcome of a track's last write and read-back picks the texts: a
// read-back that fails is written again as one that differs is, and a write
// that itself fails is never written again, since the driver has retried it.
TEST_F(Writer, VerifyTheLastAttemptPicksTheText) {
  const std::string DIFFERENT =
      "ERROR:track 41 read back different from what was written; the floppy is worn or damaged!\n";
  const std::string UNREADABLE =
      "ERROR:track 41 could not be read back after it was written; the floppy is worn or damaged!\n";
  const std::string FAILED = "\nERROR:one or more sectors had a write-error!\nCheck if floppy is write-protected!\n"
                             "\nERROR:less than 80 tracks were written!\n";
  // A write that was taken and read back wrong says nothing of the tab.
  const std::string READ_BACK_FAILED =
      "\nERROR:one or more sectors had a write-error!\n\nERROR:less than 80 tracks were written!\n";
  const std::string MADEOK = "\nFloppy disk made OK from the clone file: img\n";
  struct Case {
    const char *what;
    std::function<void(const fake::Disk &)> setup;
    int writes;    // of track 41
    int readbacks; // of track 41
    std::string report;
  } cases[] = {
      {"every read-back fails", [](const fake::Disk &d) { d->badread.insert(36 * 40 + 3); }, 4, 4,
       concat({READ_BACK_FAILED, UNREADABLE, "NOTE:tracks written more than once: 41 (4 writes)\n"})},
      {"the first read-back fails", [](const fake::Disk &) { fake::failreadback(41); }, 2, 2,
       concat({MADEOK, "NOTE:tracks written more than once: 41 (2 writes)\n"})},
      {"three differ, the fourth read-back fails",
       [](const fake::Disk &d) {
         weaken(d, 41, 3);
         fake::failreadback(44);
       },
       4, 4, concat({READ_BACK_FAILED, UNREADABLE, "NOTE:tracks written more than once: 41 (4 writes)\n"})},
      {"the first read-back fails, three differ",
       [](const fake::Disk &d) {
         weaken(d, 41, 4);
         fake::failreadback(41);
       },
       4, 4, concat({READ_BACK_FAILED, DIFFERENT, "NOTE:tracks written more than once: 41 (4 writes)\n"})},
      {"the second write fails",
       [](const fake::Disk &d) {
         weaken(d, 41, 1);
         fake::failwrite(42);
       },
       2, 1, concat({FAILED, "NOTE:tracks written more than once: 41 (2 writes)\n"})},
      {"the first write fails", [](const fake::Disk &) { fake::failwrite(41); }, 1, 0, FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    setenv("ZANTORIX_VERIFY", "1", 1);
    c.setup(prepare(1)[0]);
    const bool ok = c.report == concat({MADEOK, "NOTE:tracks written more than once: 41 (2 writes)\n"});
    EXPECT_EQ(run({"img"}), ok ? 0 : 1);
    auto d = diskettes();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].report, c.report);
    ASSERT_EQ(d[0].redraws.size(), ok ? 80u : 41u);
    EXPECT_EQ(d[0].redraws[40].failed, !ok);
    int writes = 0, readbacks = 0;
    for (const fake::Transfer &t : fake::transfers(Op::WRITE))
      writes += t.sector == 36 * 40 ? 1 : 0;
    for (const fake::Transfer &t : fake::transfers(Op::READBACK))
      readbacks += t.sector == 36 * 40 ? 1 : 0;
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(readbacks, c.readbacks);
  }
}

// One line names every track written more than once, in the order written,
// after all of the diskette's report, the short-file warning included; a
// diskette that needed no rewrite gets none.
TEST_F(Writer, VerifyNotesEveryRewrittenTrackAfterTheReport) {
  setenv("ZANTORIX_VERIFY", "1", 1);
  auto part = image(7);
  part.resize(TRACKBYTES * 60);
  writefile("img", part);
  auto first = fake::blank(), second = fake::blank();
  insertatprompts({first, second});
  weaken(first, 12, 1);
  weaken(first, 41, 3);
  weaken(first, 59, 2);
  makefloppy("img", 2);
  auto d = diskettes();
  ASSERT_EQ(d.size(), 2u);
  const std::string warning =
      "WARNING:the clone file was shorter than a full diskette image; the rest of the floppy was written with zeros!\n";
  EXPECT_EQ(d[0].report, concat({"\n", "Floppy disk made OK from the clone file: img\n", warning,
                                 "NOTE:tracks written more than once: 12 (2 writes), 41 (4 writes), 59 (3 writes)\n"}));
  EXPECT_EQ(d[1].report, concat({"\n", "Floppy disk made OK from the clone file: img\n", warning}));
  part.resize(IMAGEBYTES, 0);
  EXPECT_TRUE(first->bytes == part);
  EXPECT_EQ(fake::transfers(Op::WRITE).size(), 166u);
  EXPECT_EQ(ERROR, 0);
}

// A key pressed while a track is written again is a stop request as during
// any track: the diskette is finished, shown as the last from the next track
// on, and no further diskette is begun.
TEST_F(Writer, StopKeyDuringTheRewritesOfATrack) {
  // Track 10 of the first of three takes four writes: calls 10 to 13.
  for (int nth : {10, 11, 13}) {
    SCOPED_TRACE("key after write " + std::to_string(nth));
    fake::reset();
    setenv("ZANTORIX_VERIFY", "1", 1);
    auto disks = prepare(3);
    weaken(disks[0], 10, 3);
    fake::typeafter(Op::WRITE, nth, "x");
    makefloppy("img", 3);
    auto d = diskettes();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].redraws.size(), 80u);
    for (const Redraw &r : d[0].redraws)
      EXPECT_EQ(r.last, r.track >= 11) << "track " << r.track;
    EXPECT_EQ(d[0].report, concat({"\n", "Floppy disk made OK from the clone file: img\n",
                                   "NOTE:tracks written more than once: 10 (4 writes)\n"}));
    EXPECT_TRUE(disks[0]->bytes == image(7));
    EXPECT_EQ(printed(INSERT_FLOPPY), 1);
    EXPECT_EQ(fake::transfers(Op::WRITE).size(), 83u);
    EXPECT_EQ(fake::keysleft(), "x");
    EXPECT_EQ(ERROR, 0);
  }
}

TEST_F(Writer, VerifyIsAskedForByTheEnvironment) {
  for (const SettingValue &c : SETTING_VALUES) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    fake::reset();
    if (c.value == nullptr)
      unsetenv("ZANTORIX_VERIFY");
    else
      setenv("ZANTORIX_VERIFY", c.value, 1);
    prepare(1);
    makefloppy("img", 1);
    EXPECT_TRUE(fake::output().ends_with("\nFloppy disk made OK from the clone file: img\n"));
    EXPECT_EQ(fake::transfers(Op::READBACK).size(), c.on ? 80u : 0u);
  }
}

// Verify adds a read-back after each write that worked, of the same
// sectors, and changes nothing else the writer does, whatever the outcome.
TEST_F(Writer, VerifyChangesNoOtherOutcome) {
  struct Case {
    const char *what;
    std::int16_t count;
    std::function<void()> setup;
  } cases[] = {
      {"three made OK", 3, [] { prepare(3); }},
      {"write-protected first of two", 2, [] { prepare(2)[0]->writeprotected = true; }},
      {"write fails at track 80", 1,
       [] {
         prepare(1);
         fake::failwrite(80);
       }},
      {"write fails in track 41", 2, [] { prepare(2)[0]->badwrite.insert(36 * 40 + 5); }},
      {"no diskette at the second", 3,
       [] {
         writefile("img", image(7));
         insertatprompts({fake::blank(), nullptr, fake::blank()});
       }},
      {"no track buffer for the second", 3,
       [] {
         prepare(3);
         fake::failalloc(2);
       }},
      {"short clone file", 2,
       [] {
         auto part = image(7);
         part.resize(TRACKBYTES * 10 + 700);
         writefile("img", part);
         insertatprompts({fake::blank(), fake::blank()});
       }},
      {"stop key at track 10 of two of five", 5,
       [] {
         prepare(5);
         fake::typeafter(Op::WRITE, writecall(2, 10), "x");
       }},
      {"key waiting at the start", 2,
       [] {
         prepare(2);
         fake::type("k");
       }},
      {"clone file unreadable from track 41", 2,
       [] {
         prepare(2);
         fake::whenprinted("Writing track 40 of 80 ", [] { failreads("img"); });
       }},
      {"no key at the prompt", 2, [] { writefile("img", image(7)); }},
  };
  struct Run {
    std::string output;
    std::vector<fake::Transfer> writes;
    std::int16_t error;
  };
  auto run = [](const Case &c, bool verify) {
    fake::reset();
    if (verify)
      setenv("ZANTORIX_VERIFY", "1", 1);
    else
      unsetenv("ZANTORIX_VERIFY");
    c.setup();
    ERROR = 0;
    makefloppy("img", c.count);
    return Run{fake::output(), fake::transfers(Op::WRITE), ERROR};
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Run off = run(c, false);
    Run on = run(c, true);
    EXPECT_EQ(on.output, off.output);
    EXPECT_EQ(on.error, off.error);
    ASSERT_EQ(on.writes.size(), off.writes.size());
    // Each write that worked, and only those, is read back at once.
    const auto &all = fake::transfers();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].op != Op::WRITE)
        continue;
      bool readback = i + 1 < all.size() && all[i + 1].op == Op::READBACK;
      EXPECT_EQ(readback, all[i].result == 0) << "write " << i;
      if (readback) {
        EXPECT_EQ(all[i + 1].sector, all[i].sector);
      }
    }
  }
}

TEST_F(Writer, NoKeyAtThePromptEndsBeforeTheDiskette) {
  writefile("img", image());
  fake::insert(fake::blank());
  makefloppy("img", 2);
  EXPECT_EQ(fake::output(), "\n" + OVERWRITE + "\n" + INSERT_FLOPPY + "\n" + NO_KEY + "\n");
  EXPECT_TRUE(fake::transfers().empty());
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Writer, ShortCloneFileIsZeroFilledAndWarned) {
  struct Case {
    long bytes;
  } cases[] = {{0}, {TRACKBYTES * 10 + 700}, {IMAGEBYTES - 1}};
  for (const Case &c : cases) {
    fake::reset();
    auto full = image(3);
    std::vector<unsigned char> part(full.begin(), full.begin() + c.bytes);
    writefile("short", part);
    auto disk = fake::patterned(2880, 9); // old contents that must not show through
    insertatprompts({disk, fake::blank()});
    // The texts are those of a diskette made OK, and ERROR says so; the
    // run fails all the same, since no diskette holds a whole image.
    EXPECT_EQ(run({"short", "2"}), 1) << c.bytes;

    std::vector<unsigned char> expected = part;
    expected.resize(IMAGEBYTES, 0);
    EXPECT_TRUE(disk->bytes == expected) << c.bytes;
    const std::string warning =
        "WARNING:the clone file was shorter than a full diskette image; the rest of the floppy was written with zeros!\n";
    // After each diskette's report, once.
    EXPECT_EQ(printed(warning), 2) << c.bytes;
    EXPECT_TRUE(outputfrom("Floppy disk made OK from the clone file: short\n")
                    .starts_with("Floppy disk made OK from the clone file: short\n" + warning));
    EXPECT_EQ(ERROR, 0);
  }
}

// A clone file that a capture is still making (locked for writing) is no
// source: refused for its first diskette, before drive A is claimed, and no
// further diskette is begun. One that another writer reads is shared.
TEST_F(Writer, ACloneFileStillBeingCapturedIsRefused) {
  auto disks = prepare(2);
  fake::lockedelsewhere("img", 'w');
  EXPECT_EQ(run({"img", "2"}), 1);
  EXPECT_EQ(outputfrom("\n" + OVERWRITE),
            concat({"\n", OVERWRITE, "\n", INSERT_FLOPPY, "\n", RUNNING, "\n\n", "Floppy 1 of 2     Clone file: img\n",
                    "ERROR:the clone file img is still being captured; try again when the capture is "
                    "done!\n"}));
  EXPECT_EQ(ERROR, 1);
  EXPECT_TRUE(fake::transfers().empty());
  EXPECT_EQ(fake::claimheld(), 0);
  EXPECT_TRUE(disks[0]->bytes == zeros(IMAGEBYTES));
}

TEST_F(Writer, ACloneFileThatAnotherWriterReadsIsShared) {
  auto disks = prepare(2);
  fake::lockedelsewhere("img", 'r');
  EXPECT_EQ(run({"img", "2"}), 0);
  EXPECT_EQ(printed("Floppy disk made OK from the clone file: img\n"), 2);
  // Each diskette locks the file it reopened, before it claims drive A.
  std::vector<std::string> order;
  for (const std::string &e : fake::events())
    if (e.rfind("lock ", 0) == 0 || e.rfind("claim ", 0) == 0)
      order.push_back(e);
  EXPECT_EQ(order, (std::vector<std::string>{"lock r 0", "claim w 0", "lock r 0", "claim w 0"}));
  EXPECT_TRUE(disks[1]->bytes == image(7));
}

TEST_F(Writer, LongerCloneFileHasItsExcessIgnored) {
  auto bytes = image(4);
  auto longer = bytes;
  longer.resize(IMAGEBYTES + 5000, 0xEE);
  writefile("long", longer);
  auto disk = fake::blank();
  insertatprompts({disk});
  makefloppy("long", 1);
  EXPECT_TRUE(disk->bytes == bytes);
  EXPECT_TRUE(fake::output().ends_with("\nFloppy disk made OK from the clone file: long\n"));
}

TEST_F(Writer, ProgressLineOnTheBottomRowStaysThere) {
  prepare(1);
  gotoxy(1, 25);
  makefloppy("img", 1);
  std::vector<std::string> moves;
  for (const std::string &e : fake::events())
    if (e.rfind("gotoxy", 0) == 0)
      moves.push_back(e);
  EXPECT_EQ(moves, std::vector<std::string>(82, "gotoxy 1,25")); // the call above, 80 redraws, the finish
  EXPECT_EQ(fake::rowtext(25), "");
  EXPECT_EQ(fake::rowtext(24), "Floppy disk made OK from the clone file: img");
}

TEST_F(Writer, FailureMessageOnTheBottomRowScrollsButTheFinishKeepsTheRow) {
  auto disks = prepare(1);
  disks[0]->badwrite.insert(36 * 4); // track 5
  gotoxy(1, 25);
  makefloppy("img", 1);
  std::vector<std::string> moves;
  for (const std::string &e : fake::events())
    if (e.rfind("gotoxy", 0) == 0)
      moves.push_back(e);
  EXPECT_EQ(moves, std::vector<std::string>(7, "gotoxy 1,25")); // the call above, 5 redraws, the finish
  // Each line feed on the bottom row scrolled the screen: the failed
  // redraw, its message wrapped behind it, and the finish drawn on row 25
  // went up row by row with the report's lines.
  std::vector<std::string> rows;
  for (int r = 16; r <= 25; ++r)
    rows.push_back(fake::rowtext(r));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Floppy 1 of 1     Clone file: img",
                      "Writing track 5 of 80 <   ** LAST floppy **ERROR:while writing track to floppy d",
                      "isk",
                      "Writing track 5 of 80",
                      "",
                      WRITE_ERROR,
                      WRITE_PROTECTED,
                      "",
                      SHORT_WRITE,
                      "",
                  }));
}

// Stopped during track 40 and continued in the foreground, where the shell
// printed below the line and left the cursor on row 15: from track 41 on,
// the redraws and the finish go to row 15, and row 7 keeps the line as it
// stood at the stop.
TEST_F(Writer, ProgressLineGoesOnBelowTheShellAfterAContinue) {
  prepare(1);
  int lasts = 0;
  fake::whenprinted(LAST_FLOPPY, [&] {
    if (++lasts == 40)
      fake::continueat(15);
  });
  makefloppy("img", 1);
  std::vector<std::string> moves;
  for (const std::string &e : fake::events())
    if (e.rfind("gotoxy", 0) == 0)
      moves.push_back(e);
  std::vector<std::string> expected(40, "gotoxy 1,7");
  expected.resize(81, "gotoxy 1,15");
  EXPECT_EQ(moves, expected);
  EXPECT_EQ(fake::rowtext(7), "Writing track 40 of 80  <  ** LAST floppy **");
  EXPECT_EQ(fake::rowtext(15), "Writing track 80 of 80     ** LAST floppy **");
  EXPECT_EQ(fake::rowtext(17), "Floppy disk made OK from the clone file: img");
}

// The moves of the writer's progress line: every gotoxy, in order.
std::vector<std::string> progressmoves() {
  std::vector<std::string> moves;
  for (const std::string &e : fake::events())
    if (e.rfind("gotoxy", 0) == 0)
      moves.push_back(e);
  return moves;
}

// As above, where the shell left its cursor past column 1 of the row (a
// job control that leaves its prompt without a line feed): the line goes on
// at the start of the row below; on the bottom row, the screen scrolled up.
TEST_F(Writer, ProgressLineGoesOnAtTheStartOfARowAfterAContinueMidRow) {
  struct Case {
    int row, column, continued;
  } cases[] = {{15, 3, 16}, {25, 40, 25}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    fake::reset();
    prepare(1);
    int lasts = 0;
    fake::whenprinted(LAST_FLOPPY, [&] {
      if (++lasts == 40)
        fake::continueat(c.row, c.column);
    });
    makefloppy("img", 1);
    std::vector<std::string> expected(40, "gotoxy 1,7");
    expected.resize(81, "gotoxy 1," + std::to_string(c.continued));
    EXPECT_EQ(progressmoves(), expected);
    // On the bottom row the finish's line feed and the report's scroll it
    // up three rows.
    EXPECT_EQ(fake::rowtext(c.continued == 25 ? 22 : c.continued), "Writing track 80 of 80     ** LAST floppy **");
  }
}

// The window shrinks to 80 x 5 under the line at track 40, its row 7 gone:
// the terminal keeps the cursor's row, the rows above it scrolled off, and
// from track 41 on the redraws and the finish go to the row the line stands
// on now, one the window has, with the report below it.
TEST_F(Writer, ProgressLineKeepsToARowTheWindowHasAfterAShrink) {
  prepare(1);
  int lasts = 0;
  fake::whenprinted(LAST_FLOPPY, [&] {
    if (++lasts == 40)
      fake::window(80, 5);
  });
  makefloppy("img", 1);
  std::vector<std::string> expected(40, "gotoxy 1,7");
  expected.resize(81, "gotoxy 1,5");
  EXPECT_EQ(progressmoves(), expected);
  // The finish on the bottom row, then its line feed and the report's
  // scrolled the screen up three rows.
  EXPECT_EQ(fake::rowtext(2), "Writing track 80 of 80     ** LAST floppy **");
  EXPECT_EQ(fake::rowtext(4), "Floppy disk made OK from the clone file: img");
}

} // namespace
