// The built program and its terminal: the painted screen, the terminal mode
// it leaves behind on every way out, keys that race its queries, and what is
// on the screen while a slow drive works.
#include <csignal>
#include <functional>
#include <string>
#include <termios.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "jobrun.h"

namespace {

using namespace e2e;

TEST(Screen, IsPaintedBlackOnCyanWithTheMenuOnIt) {
  ScratchDir dir;
  writefile(dir / DRIVE, blank());
  Session session(zantorix(dir));
  ASSERT_TRUE(session.prompted(SELECT)) << session.dump();

  const std::vector<std::string> menu = {
      "",
      "",
      "***** Zantorix    version 1.1 *****",
      "",
      " 1) Make a CLONE FILE from a floppy",
      " 2) Make a FLOPPY from a clone file",
      " 3) Make 1 or more copies of a floppy",
      " 8) Instructions",
      " 9) Quit this program",
      "",
      "Select >",
  };
  for (std::size_t r = 1; r <= 25; ++r)
    EXPECT_EQ(session.row(static_cast<int>(r)), r <= menu.size() ? menu[r - 1] : "") << "row " << r;
  EXPECT_EQ(session.cursor().row, 11);
  EXPECT_EQ(session.cursor().column, 10);

  int wrong = 0;
  std::string first;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      Cell cell = session.cell(r, c);
      if (cell.fg != 0 || cell.bg != 6) {
        if (wrong++ == 0)
          first = "row " + std::to_string(r) + " column " + std::to_string(c) + ": fg " + std::to_string(cell.fg) +
                  " bg " + std::to_string(cell.bg);
      }
    }
  EXPECT_EQ(wrong, 0) << "cells not black on cyan, the first at " << first;

  session.type("9\r");
  EXPECT_EQ(session.wait(), 0) << session.dump();
}

// Ways out of the program, each ending a run started in a fresh terminal.
struct WayOut {
  std::string name;
  std::vector<std::string> args;
  std::string prompt;                   // waited for first; empty for a run that ends by itself
  std::function<void(Session &)> leave; // at the prompt
  int status;
};

const std::vector<WayOut> waysout = {
    {"QuitFromTheMenu", {}, SELECT, [](Session &s) { s.type("9\r"); }, 0},
    {"UsageError", {"a", "b", "c"}, "", nullptr, 2},
    {"FailedJob", {"nothere.img"}, "", nullptr, 1},
    {"CtrlCAtAKeyPrompt", {"clone.img"}, INSERT_FLOPPY, [](Session &s) { s.type("\x03"); }, killedby(SIGINT)},
    {"CtrlCAtALinePrompt", {}, SELECT, [](Session &s) { s.type("1\x03"); }, killedby(SIGINT)},
    {"SigtermAtAKeyPrompt", {"clone.img"}, INSERT_FLOPPY, [](Session &s) { s.signal(SIGTERM); }, killedby(SIGTERM)},
    {"HangupAtALinePrompt", {}, SELECT, [](Session &s) { s.signal(SIGHUP); }, killedby(SIGHUP)},
    {"EndOfInputAtTheMenu", {}, SELECT, [](Session &s) { s.type("\x04"); }, 0},
};

void PrintTo(const WayOut &way, std::ostream *out) { *out << way.name; }

class TerminalMode : public ::testing::TestWithParam<WayOut> {};

TEST_P(TerminalMode, IsRestoredOnTheWayOut) {
  const WayOut &way = GetParam();
  ScratchDir dir;
  cloneandblank(dir);
  Session session(zantorix(dir, way.args));
  const tcflag_t lineandecho = ICANON | ECHO;
  ASSERT_EQ(session.startmode().c_lflag & lineandecho, lineandecho);

  if (!way.prompt.empty()) {
    ASSERT_TRUE(session.prompted(way.prompt)) << session.dump();
    // Single keys, unechoed, while it waits: otherwise there is nothing to restore.
    EXPECT_EQ(session.mode().c_lflag & lineandecho, 0u);
    way.leave(session);
  }
  EXPECT_EQ(session.wait(), way.status) << session.dump();

  EXPECT_EQ(session.mode().c_lflag & lineandecho, lineandecho);
  expectstartmode(session);
  EXPECT_EQ(readfile(dir / DRIVE), blank()) << "drive A was written";
}

// The bytes of a way out and of a stop: the colours reset, the line ended
// where the cursor stood past column 1 (the pty makes CR CR LF of its CR LF),
// then xterm's old title given back.
const std::string RESET = "\x1b[0m", LINE_END = "\r\r\n", OLD_TITLE = "\x1b[23;0t";

bool endswith(const std::string &bytes, const std::string &tail) {
  return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

// The shell after the program prints in its own colours, at the start of a
// row: the program's colours are reset, its last row ended, and its painted
// screen stays as it was, neither cleared nor painted again.
TEST_P(TerminalMode, LeavesTheTerminalsOwnColours) {
  const WayOut &way = GetParam();
  ScratchDir dir;
  cloneandblank(dir);
  Session session(zantorix(dir, way.args));
  if (!way.prompt.empty()) {
    ASSERT_TRUE(session.prompted(way.prompt)) << session.dump();
    EXPECT_EQ(session.pen().bg, 6);
    way.leave(session);
  }
  EXPECT_EQ(session.wait(), way.status) << session.dump();

  EXPECT_EQ(session.pen().fg, DEFAULT_COLOUR);
  EXPECT_EQ(session.pen().bg, DEFAULT_COLOUR);
  EXPECT_EQ(notblackoncyan(session), "0") << session.dump();
  const std::string &bytes = session.transcript();
  EXPECT_TRUE(endswith(bytes, RESET + OLD_TITLE) || endswith(bytes, RESET + LINE_END + OLD_TITLE)) << bytes;
  EXPECT_EQ(session.cursor().column, 1) << session.dump();
}

INSTANTIATE_TEST_SUITE_P(Zantorix, TerminalMode, ::testing::ValuesIn(waysout),
                         [](const ::testing::TestParamInfo<WayOut> &param) { return param.param.name; });

// Output to a file: the reset goes to the controlling terminal, where the
// colours went, and the file stays plain text.
TEST(Colours, AreResetOnTheTerminalWhenTheOutputIsAFile) {
  ScratchDir dir, logs;
  Options options = zantorix(dir, {"a", "b", "c"});
  options.stdoutfile = logs / "out.txt";
  Session session(options);
  EXPECT_EQ(session.wait(), 2);
  const std::string title = "\x1b[22;0t\x1b]2;zantorix: " + dir / DRIVE + "\a";
  EXPECT_EQ(session.transcript().substr(0, title.size() + 10), title + "\x1b[0;30;46m");
  EXPECT_EQ(session.pen().bg, DEFAULT_COLOUR);
  EXPECT_EQ(session.cell(1, 1).bg, 6);
  noescapes(session);
}

// While the program is stopped the shell has its colours and its window
// title; continued, the program prints in its own again, under its title.
TEST(Colours, AreTheShellsWhileStoppedAndTheProgramsAfter) {
  ScratchDir dir;
  cloneandblank(dir);
  Options options = zantorix(dir, {"clone.img"});
  options.asjob = true;
  Session session(options);
  ASSERT_TRUE(session.prompted(INSERT_FLOPPY)) << session.dump();
  session.type("\x1a");
  ASSERT_TRUE(session.waituntil([&] { return session.state() == 'T'; })) << "not stopped: " << session.state();
  ASSERT_TRUE(session.waituntil([&] { return session.pen().bg == DEFAULT_COLOUR; })) << "the colours stayed";
  // xterm's title given back, after the colours and the prompt's line end.
  const std::string title = "\x1b[22;0t\x1b]2;zantorix: " + dir / DRIVE + "\a";
  ASSERT_TRUE(session.waitoutput(RESET + LINE_END + OLD_TITLE)) << session.transcript();
  const std::size_t stop = session.mark();

  session.signal(SIGCONT);
  ASSERT_TRUE(session.waituntil([&] { return session.pen().bg == 6; })) << "the colours were not set again";
  EXPECT_EQ(session.transcript().substr(stop, title.size() + 10), title + "\x1b[0;30;46m");
  session.type(" ");
  ASSERT_TRUE(session.waitscreen("Floppy disk made OK from the clone file: clone.img")) << session.dump();
  EXPECT_EQ(session.wait(), 0) << session.dump();
  EXPECT_TRUE(endswith(session.transcript(), RESET + OLD_TITLE));
  EXPECT_EQ(notblackoncyan(session), "0") << session.dump();
  EXPECT_EQ(session.pen().bg, DEFAULT_COLOUR);
  drivewritten(dir, session);
}

// Two diskettes to write, in a terminal that holds back its answers to
// cursor queries until releasedsr().
Options writerwithreportheld(const ScratchDir &dir) {
  cloneandblank(dir);
  Options options = zantorix(dir, {"clone.img", "2"});
  options.holddsr = true;
  return options;
}

// The first diskette started, and the writer's cursor query unanswered.
::testing::AssertionResult reportasked(Session &session) {
  if (!session.prompted(INSERT_FLOPPY))
    return ::testing::AssertionFailure() << "no prompt\n" << session.dump();
  session.type(" ");
  if (!session.waitdsr())
    return ::testing::AssertionFailure() << "no cursor query\n" << session.dump();
  return ::testing::AssertionSuccess();
}

// A key typed while the writer asks where its progress line goes: the
// terminal's answer comes behind the key, which must stay in the queue and
// be seen after the first track as a request to stop after this diskette.
TEST(KeyBeforeTheCursorReport, StopsAfterTheDisketteAtHand) {
  ScratchDir dir;
  Session session(writerwithreportheld(dir));
  ASSERT_TRUE(reportasked(session));
  session.type("x");
  session.releasedsr();
  ASSERT_TRUE(session.waitscreen("Floppy disk made OK from the clone file: clone.img")) << session.dump();
  EXPECT_EQ(session.wait(), 0) << session.dump();

  EXPECT_EQ(session.rowswith("Floppy 1 of 2     Clone file: clone.img").size(), 1u) << session.dump();
  EXPECT_EQ(session.rowswith("Writing track 80 of 80     ** LAST floppy **").size(), 1u) << session.dump();
  EXPECT_TRUE(session.rowswith("Floppy 2 of 2").empty()) << session.dump();
  EXPECT_EQ(session.rowswith("WARNING:the previous contents").size(), 1u) << session.dump();
  EXPECT_EQ(difference(image(1), readfile(dir / DRIVE)), "");
}

// A terminal that answers only after the writer has stopped waiting (it
// goes on with a row of its own): the late answer is no keystroke, so it
// makes no stop request and the second diskette still follows.
TEST(LateCursorReport, IsNoKeystroke) {
  ScratchDir dir;
  Session session(writerwithreportheld(dir));
  ASSERT_TRUE(reportasked(session));
  // In the output, not on the screen: later tracks may overwrite it before it is seen.
  ASSERT_TRUE(session.waitoutput("Writing track 2 of 80")) << session.dump();
  session.releasedsr();
  ASSERT_TRUE(session.prompted(INSERT_FLOPPY)) << "stopped after the first diskette\n" << session.dump();
  session.type(" ");
  ASSERT_TRUE(session.waitscreen("Floppy 2 of 2     Clone file: clone.img")) << session.dump();
  EXPECT_EQ(session.wait(), 0) << session.dump();
  EXPECT_EQ(difference(image(1), readfile(dir / DRIVE)), "");
}

// A drive as slow as a floppy, held at the start of each transfer, where the
// program can print nothing more: what it printed for that transfer must be
// on the screen already ("Running..." at the media check's probe, then the
// line of each track), not held back to go out with the next.
struct SlowJob {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> dialogue; // up to the key that starts the job
  char held;                                                 // 'r': every read of drive A is held, 'w': every write
  std::string line;                                          // the progress line, up to the track's number
  std::string done;
};

void PrintTo(const SlowJob &job, std::ostream *out) { *out << job.name; }

class SlowDrive : public ::testing::TestWithParam<SlowJob> {};

TEST_P(SlowDrive, ShowsEachTrackBeforeItsTransferBegins) {
  const SlowJob &job = GetParam();
  ScratchDir dir;
  writefile(dir / "clone.img", image(1));
  writefile(dir / DRIVE, job.held == 'r' ? image(1) : blank());
  Options options = zantorix(dir, job.args);
  // 20 ms a transfer, more than a frame of the screen: a drive to watch.
  HeldDrive drive(&options, job.held, EVERY, 20);
  Session session(options);
  ASSERT_TRUE(converse(session, job.dialogue));

  // The writer's probe is a read, and only the capture holds reads.
  const int probes = job.held == 'r' ? 1 : 0;
  for (int transfer = 1; transfer <= probes + 80; ++transfer) {
    int track = transfer - probes;
    std::string shown = track < 1 ? RUNNING : job.line + std::to_string(track) + " of 80";
    ASSERT_TRUE(drive.waitheld(session)) << "transfer " << transfer << " never came\n" << session.dump();
    ASSERT_TRUE(session.waitscreen(shown)) << "held at transfer " << transfer << "\n" << session.dump();
    drive.release();
  }
  ASSERT_TRUE(session.waitscreen(job.done)) << session.dump();
  if (job.held == 'r') {
    ASSERT_TRUE(session.prompted(SELECT)) << session.dump();
    session.type("9\r");
  }
  EXPECT_EQ(session.wait(), 0) << session.dump();
  EXPECT_EQ(difference(image(1), readfile(dir / (job.held == 'r' ? "capture.img" : DRIVE))), "");
}

INSTANTIATE_TEST_SUITE_P(Zantorix, SlowDrive,
                         ::testing::Values(SlowJob{"Capture",
                                                   {},
                                                   {{SELECT, "1\r"}, {ASK_NAME, "capture.img\r"}, {INSERT_SOURCE, " "}},
                                                   'r',
                                                   "Reading track ",
                                                   "Clone file capture.img was made OK!"},
                                           SlowJob{"Write",
                                                   {"clone.img"},
                                                   {{INSERT_FLOPPY, " "}},
                                                   'w',
                                                   "Writing track ",
                                                   "Floppy disk made OK from the clone file: clone.img"}),
                         [](const ::testing::TestParamInfo<SlowJob> &param) { return param.param.name; });

} // namespace
