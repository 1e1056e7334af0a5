// Start-up: the painted screen, the banner, and every form of command line,
// with the exit status each one gives.
#include <string>
#include <vector>

#include "harness.h"
#include "imaging/globals.h"
#include "platform/console.h"

namespace {

using namespace texts;

using fake::Op;

const std::string BANNER = "\n\n***** Zantorix     version 1.1 *****\n\n";
const std::string TOOMANY = TOO_MANY + "\n" +
                            "Refer to the instructions.  At the command prompt, type\n"
                            "the name of this program and ENTER.  Then select instructions\n"
                            "from the menu provided!\n";
const std::string SLASH = "Forward slash detected.\n"
                          "HELP requested or an invalid file name.\n"
                          "HINT: Use backward slashes \\ in a path name.\n" +
                          HIT_ENTER;

class Startup : public Zantorix {};

TEST_F(Startup, PaintsTheWholeScreenBlackOnCyan) {
  // Whatever the screen showed before is cleared.
  for (int r = 1; r <= 25; ++r) {
    gotoxy(1, r);
    cprintf("%s", std::string(80, 'X').c_str());
  }
  writefile("img", image());
  fake::type("k"); // typed ahead: the writer returns at once, only the banner shows
  std::size_t before = fake::events().size();
  EXPECT_EQ(run({"img", "3"}), 1); // and the call, which wrote nothing, has failed

  std::vector<std::string> paint{"textattr 0x30"};
  for (int r = 1; r <= 25; ++r) {
    paint.push_back("gotoxy 1," + std::to_string(r));
    paint.push_back("clreol");
  }
  paint.push_back("gotoxy 1,1");
  std::vector<std::string> events(fake::events().begin() + static_cast<long>(before), fake::events().end());
  events.resize(paint.size());
  EXPECT_EQ(events, paint);

  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      ASSERT_EQ(fake::cell(c, r).attr, 0x30) << c << "," << r;
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(fake::rowtext(r), r == 3 ? "***** Zantorix     version 1.1 *****" : "") << r;
  EXPECT_EQ(outputfrom(BANNER), BANNER);
  EXPECT_EQ(fake::keysleft(), "k");
  EXPECT_TRUE(fake::transfers().empty());
}

// The screen is the window: one shorter, or taller and wider, than 80 x 25
// is painted to its last row and column, with no junk left below row 25.
TEST_F(Startup, PaintsEveryRowOfTheWindow) {
  for (auto [columns, rows] : {std::pair{80, 24}, {132, 43}, {100, 60}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    fake::reset();
    fake::window(columns, rows);
    for (int r = 1; r <= rows; ++r) {
      gotoxy(1, r);
      cprintf("%s", std::string(static_cast<std::size_t>(columns), 'X').c_str());
    }
    std::size_t before = fake::events().size();
    // Three arguments make the shortest run: it paints, prints four lines and returns without a
    // banner or a wait for a key.
    EXPECT_EQ(run({"a", "b", "c"}), 2);

    // Keeping the cursor moves alone gives one per painted row plus the move home. A row count
    // fixed at 25 would show up here for all three windows.
    std::vector<std::string> moves;
    for (auto e = fake::events().begin() + static_cast<long>(before); e != fake::events().end(); ++e)
      if (e->rfind("gotoxy ", 0) == 0)
        moves.push_back(*e);
    std::vector<std::string> paint;
    for (int r = 1; r <= rows; ++r)
      paint.push_back("gotoxy 1," + std::to_string(r));
    paint.push_back("gotoxy 1,1");
    EXPECT_EQ(moves, paint);

    // Summed up so that a wrong attribute gives one failure and not one for each of up to 6000
    // cells.
    int wrong = 0;
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= columns; ++c)
        wrong += fake::cell(c, r).attr != 0x30;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(fake::rowtext(1), TOO_MANY);
    // Row 5 is the first below the four message lines. Together with the last row it shows that
    // the X fill is gone.
    EXPECT_EQ(fake::rowtext(5), "");
    EXPECT_EQ(fake::rowtext(rows), "");
  }
}

TEST_F(Startup, NoArgumentShowsTheMenuAtOnce) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake::output(), MENU);
  EXPECT_EQ(fake::rowtext(3), "***** Zantorix    version 1.1 *****");
}

TEST_F(Startup, HelpRequestsShowInstructionsThenMenu) {
  for (const char *argument : {"?", "-", "-h", "a?", "/?", "??", "?x", "--help"}) {
    fake::reset();
    fake::type("k");
    EXPECT_EQ(run({argument}), 0) << argument;
    EXPECT_EQ(fake::output(), concat({BANNER, INSTRUCTIONS, MENU})) << argument;
    EXPECT_TRUE(fake::transfers().empty()) << argument;
  }
}

TEST_F(Startup, ForwardSlashLinesThenInstructionsAndMenu) {
  struct Case {
    const char *what;
    std::string typed;
  } cases[] = {
      {"a line", "some words\nk"},
      {"Enter alone", "\nk"},
      {"a line past any buffer", std::string(300, 'w') + "\nk"},
      {"end of input", ""},
  };
  for (const Case &c : cases) {
    fake::reset();
    fake::type(c.typed);
    EXPECT_EQ(run({"/usr/clone"}), 0) << c.what;
    // The whole line is used up: the instructions take the next key, and
    // the menu finds nothing left.
    EXPECT_EQ(fake::output(), concat({BANNER, SLASH, INSTRUCTIONS, MENU})) << c.what;
    EXPECT_EQ(fake::keysleft(), "") << c.what;
    EXPECT_TRUE(fake::transfers().empty()) << c.what;
  }
}

TEST_F(Startup, OneArgumentWritesOneDiskette) {
  writefile("img", image(2));
  auto disk = fake::blank();
  insertatprompts({disk});
  EXPECT_EQ(run({"img"}), 0);
  EXPECT_TRUE(fake::output().starts_with(BANNER + "\n" + OVERWRITE));
  EXPECT_EQ(printed("Floppy 1 of 1     "), 1);
  EXPECT_TRUE(fake::output().ends_with("\nFloppy disk made OK from the clone file: img\n"));
  EXPECT_TRUE(disk->bytes == image(2));
}

TEST_F(Startup, NameAndCountWriteThatMany) {
  writefile("img", image(2));
  std::vector<fake::Disk> disks;
  for (int i = 0; i < 5; ++i)
    disks.push_back(fake::blank());
  insertatprompts(disks);
  EXPECT_EQ(run({"img", "5"}), 0);
  for (int k = 1; k <= 5; ++k)
    EXPECT_EQ(printed("Floppy " + std::to_string(k) + " of 5     "), 1);
  for (const auto &d : disks)
    EXPECT_TRUE(d->bytes == image(2));
}

TEST_F(Startup, QuestionMarkWithACountIsAName) {
  EXPECT_EQ(run({"?", "3"}), 1);
  EXPECT_EQ(fake::output(), concat({BANNER, "ERROR:can't find the file ?\n"}));
}

TEST_F(Startup, TooManyArguments) {
  for (auto arguments : {std::vector<const char *>{"a", "1", "x"}, std::vector<const char *>{"?", "b", "c", "d"}}) {
    fake::reset();
    EXPECT_EQ(run(arguments), 2);
    EXPECT_EQ(fake::output(), TOOMANY);
    std::string rows;
    for (int r = 1; r <= 4; ++r)
      rows += fake::rowtext(r) + "\n";
    EXPECT_EQ(rows, TOOMANY);
    EXPECT_EQ(fake::getchcalls(), 0);
  }
}

TEST_F(Startup, CountBelowOneDoesNothing) {
  writefile("img", image());
  for (const char *count : {"0", "-3", "-32768", "-0"}) {
    fake::reset();
    EXPECT_EQ(run({"img", count}), 0) << count;
    EXPECT_EQ(fake::output(), concat({BANNER, NOTHING_TO_DO + "\n"})) << count;
    EXPECT_EQ(fake::getchcalls(), 0) << count;
  }
}

TEST_F(Startup, CountThatIsNoNumberInRange) {
  writefile("img", image());
  for (const char *count : {"abc", "", " ", "+", "-", "x2", "99999", "32768", "-32769", "100000000000000000000000"}) {
    fake::reset();
    EXPECT_EQ(run({"img", count}), 2) << '"' << count << '"';
    EXPECT_EQ(fake::output(), concat({BANNER, COUNT_ERROR + "\n"})) << '"' << count << '"';
  }
}

TEST_F(Startup, CountReadAsALeadingNumber) {
  struct Case {
    const char *argument;
    int count;
  } cases[] = {{"2abc", 2}, {" 3", 3}, {"+2", 2}, {"4 copies", 4}, {"007", 7}, {"32767", 32767}};
  writefile("img", image());
  for (const Case &c : cases) {
    fake::reset();
    insertatprompts({fake::blank()}); // a key for the first diskette only
    EXPECT_EQ(run({"img", c.argument}), 1) << c.argument;
    EXPECT_EQ(printed("Floppy 1 of " + std::to_string(c.count) + "     "), 1) << c.argument;
    EXPECT_TRUE(fake::output().ends_with(INSERT_FLOPPY + "\n" + NO_KEY + "\n")) << c.argument;
  }
}

TEST_F(Startup, NameTooLong) {
  std::string longest(4095, 'n'), toolong(4096, 'n');
  for (auto arguments : {std::vector<const char *>{toolong.c_str()}, std::vector<const char *>{toolong.c_str(), "1"}}) {
    fake::reset();
    EXPECT_EQ(run(arguments), 2);
    EXPECT_EQ(fake::output(), concat({BANNER, TOO_LONG + "\n"}));
  }
  fake::reset();
  EXPECT_EQ(run({longest.c_str()}), 1);
  EXPECT_EQ(fake::output(), BANNER + "ERROR:can't find the file " + longest + "\n");
}

fake::Disk writeprotected() {
  auto d = fake::blank();
  d->writeprotected = true;
  return d;
}

// The exit status is 1 once ERROR was nonzero at the end of any job or
// after any diskette of the run, whatever came later.
TEST_F(Startup, ExitStatusFromTheCommandLine) {
  writefile("img", image());
  struct Case {
    const char *what;
    std::vector<const char *> arguments;
    std::vector<fake::Disk> diskettes;
    int status;
  } cases[] = {
      {"made OK", {"img"}, {fake::blank()}, 0},
      {"all of three made OK", {"img", "3"}, {fake::blank(), fake::blank(), fake::blank()}, 0},
      {"empty name", {""}, {fake::blank()}, 1},
      {"missing file", {"none"}, {fake::blank()}, 1},
      {"no diskette", {"img", "2"}, {nullptr}, 1},
      {"write-protected", {"img"}, {writeprotected()}, 1},
      {"second of two fails", {"img", "2"}, {fake::blank(), fake::blank(5760)}, 1},
      {"first of two fails", {"img", "2"}, {fake::blank(1440), fake::blank()}, 1},
      {"second of three fails", {"img", "3"}, {fake::blank(), writeprotected(), fake::blank()}, 1},
  };
  for (const Case &c : cases) {
    fake::reset();
    ERROR = 0;
    insertatprompts(c.diskettes);
    EXPECT_EQ(run(c.arguments), c.status) << c.what;
  }
}

TEST_F(Startup, ExitStatusCountsTheMenusJobs) {
  writefile("img", image());
  struct Case {
    const char *what;
    std::vector<const char *> arguments;
    std::vector<std::string> choices; // the lines typed at "Select > "
    std::vector<fake::Disk> diskettes;
    int status;
  } cases[] = {
      {"nothing done", {}, {"9\n"}, {}, 0},
      {"a capture made OK", {}, {"1\nnew.img\n", "9\n"}, {fake::patterned()}, 0},
      {"a capture that fails", {}, {"1\nnew.img\n", "9\n"}, {nullptr}, 1},
      {"a capture refused at the creation", {}, {"1\nnodir/new.img\n", "9\n"}, {fake::patterned()}, 1},
      {"a capture refused an empty name", {}, {"1\n\n", "9\n"}, {}, 1},
      {"a capture refused a name in use", {}, {"1\nimg\n", "9\n"}, {}, 1},
      {"a name too long for the capture", {}, {"1\n" + std::string(5000, 'n') + "\n", "9\n"}, {}, 1},
      {"a writer that fails, then one made OK", {}, {"2\nmissing\n1\n", "2\nimg\n1\n", "9\n"}, {fake::blank()}, 1},
      {"a copy whose second diskette fails",
       {},
       {"3\n2 c\n", "9\n"},
       {fake::patterned(), writeprotected(), fake::blank()},
       1},
      {"a copy made OK", {}, {"3\n1 c\n", "9\n"}, {fake::patterned(), fake::blank()}, 0},
      {"after the instructions", {"?"}, {"2\nmissing\n1\n", "9\n"}, {}, 1},
  };
  for (const Case &c : cases) {
    fake::reset();
    ERROR = 0;
    std::remove("new.img");
    insertatprompts(c.diskettes);
    atprompt(SELECT, c.choices);
    if (c.arguments.size() == 1)
      atprompt(HIT_ANY_KEY, {"k"});
    EXPECT_EQ(run(c.arguments), c.status) << c.what;
  }
}

TEST_F(Startup, ExitStatusWhenTheCopyJobGetsNoTemporaryName) {
  fake::failtempname(true);
  atprompt(SELECT, {"3\n", "9\n"});
  EXPECT_EQ(run(), 1);
}

TEST_F(Startup, ExitStatusOfOneRunIsNotTheNext) {
  insertatprompts({nullptr});
  atprompt(SELECT, {"1\nnew.img\n", "9\n"});
  EXPECT_EQ(run(), 1);
  fake::reset();
  ERROR = 0;
  atprompt(SELECT, {"9\n"});
  EXPECT_EQ(run(), 0);
}

} // namespace
