// The built program as a job of a real interactive shell (bash -i in the
// pty): stopped with ^Z in the middle of a write, the shell printing and the
// window resized while it is stopped, then continued with fg, or run on in
// the background with bg. Drive A is slowed to a floppy's pace
// (slowdrive.cpp).
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "jobrun.h"

namespace {

using namespace e2e;

// bash, interactive, with no start-up files, a plain prompt and job control,
// in a window of 40 x 25: narrower than the last diskette's progress line.
// Its environment is the program's (`program`: drive A, the shim that slows
// it), and the program is ./zantorix in the scratch folder.
Options shell(const ScratchDir &dir, const Options &program) {
  Options options;
  options.program = "/bin/bash";
  options.args = {"--norc", "--noprofile", "-i"};
  options.cwd = dir.path();
  options.columns = 40;
  options.rows = 25;
  options.env = program.env;
  options.env["PS1"] = "$ ";
  options.env["HISTFILE"] = "/dev/null";
  options.env["PROMPT_COMMAND"] = "";
  options.env["INPUTRC"] = "/dev/null";
  if (symlink(program.program.c_str(), (dir / "zantorix").c_str()) != 0)
    throw std::runtime_error("no link to the program");
  return options;
}

// Drive A slowed to 20 ms a transfer (a track's write and its flush: 40 ms):
// the line of each track is on the screen while its write goes on, as on a
// real floppy. The rest of a diskette then takes seconds: long waits for it.
constexpr int SLOW_MS = 20;
constexpr Duration DISKETTE{20000};

// The shell at its prompt; the program started from it for one diskette,
// stopped with ^Z in the middle of the diskette's writes; the shell's prompt
// back.
::testing::AssertionResult stoppedinawrite(Session &session) {
  if (!session.prompted("$ "))
    return ::testing::AssertionFailure() << "no shell prompt\n" << session.dump();
  session.type("./zantorix clone.img\r");
  // Wrapped in 40 columns: its tail stands before the cursor.
  if (!session.prompted("press any key..."))
    return ::testing::AssertionFailure() << "no insert prompt\n" << session.dump();
  session.type(" ");
  if (!session.waitscreen("Writing track 20 of 80"))
    return ::testing::AssertionFailure() << "track 20 never shown\n" << session.dump();
  session.type("\x1a");
  if (!session.waitscreen("Stopped") || !session.prompted("$ "))
    return ::testing::AssertionFailure() << "not stopped\n" << session.dump();
  return ::testing::AssertionSuccess();
}

// The program, writing one diskette from clone.img, started from the shell
// and stopped with ^Z in the middle of its writes.
class AsAShellsJob : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(stoppedinawrite(session)); }

  static Options writer(const ScratchDir &dir) {
    cloneandblank(dir);
    return zantorix(dir, {"clone.img"});
  }

  ScratchDir dir;
  Options program = writer(dir);
  HeldDrive drive{&program, 'w', 0, SLOW_MS};
  Session session{shell(dir, program)};
};

int onlyrow(const Session &session, const std::string &text) {
  std::vector<int> rows = session.rowswith(text);
  return rows.size() == 1 ? rows[0] : -static_cast<int>(rows.size());
}

// ^Z in the middle of a write; the shell prints a line and the window grows
// to 80 x 30 while the program is stopped; fg. The rest of the diskette is
// drawn below what the shell printed, which stays as it is, and in the new
// width: the last diskette's line whole, where 40 columns cut it.
TEST_F(AsAShellsJob, GoesOnBelowTheShellsLinesInTheNewSizeAfterFg) {
  const int stopped = onlyrow(session, "Stopped");
  ASSERT_GT(stopped, 0) << session.dump();
  // The program ended its row before it stopped; bash puts a line feed of
  // its own before its notice.
  const int before = onlyrow(session, "Writing track ");
  ASSERT_EQ(before, stopped - 2) << session.dump();
  EXPECT_EQ(session.row(stopped - 1), "") << session.dump();
  const std::string atstop = session.row(before);

  // The quotes keep the typed command apart from the line it prints.
  session.type("echo she''ll-line\r");
  ASSERT_TRUE(session.waitscreen("shell-line")) << session.dump();
  ASSERT_TRUE(session.prompted("$ "));
  const int shell = onlyrow(session, "shell-line");
  session.resize(80, 30);
  session.type("fg\r");
  ASSERT_TRUE(session.waitscreen("Floppy disk made OK from the clone file: clone.img", DISKETTE)) << session.dump();
  ASSERT_TRUE(session.prompted("$ ")) << session.dump();

  EXPECT_EQ(session.row(before), atstop) << session.dump();
  EXPECT_EQ(session.row(stopped).substr(0, 13), "[1]+  Stopped") << session.dump();
  EXPECT_EQ(session.row(shell), "shell-line") << session.dump();
  EXPECT_EQ(session.row(shell + 1), "$ fg") << session.dump();
  EXPECT_EQ(session.row(shell + 2), "./zantorix clone.img") << session.dump();
  EXPECT_EQ(session.row(shell + 3), LAST_WRITTEN) << session.dump();
  EXPECT_EQ(session.row(shell + 5), "Floppy disk made OK from the clone file: clone.img") << session.dump();
  EXPECT_EQ(session.rowswith("Writing track ").size(), 2u) << session.dump();
  drivewritten(dir, session);
  session.type("exit\r");
  EXPECT_EQ(session.wait(), 0) << session.dump();
}

// ^Z in the middle of a write, the shell's lines scrolling the screen while
// the program is stopped, then bg: the program writes the diskette to its
// end in the background and ends, neither stopped for SIGTTOU (a change of
// the terminal's mode from the background) nor for SIGTTIN (a look for a
// stop key). It draws no progress line there, where the shell's prompt holds
// the cursor: the line's final text and the report come when the diskette
// ends, each on a row of its own below the prompt, which keeps its row.
TEST_F(AsAShellsJob, RunsOnToItsEndAfterBg) {
  session.type("seq 101 130\r");
  ASSERT_TRUE(session.waitscreen("130")) << session.dump();
  ASSERT_TRUE(session.prompted("$ "));
  session.type("bg\r");
  // Wrapped in 40 columns.
  ASSERT_TRUE(session.waitscreen("Floppy disk made OK from the clone file:", DISKETTE)) << session.dump();
  for (int n = 114; n <= 130; ++n) // those still on the screen
    EXPECT_GT(onlyrow(session, std::to_string(n)), 0) << n << "\n" << session.dump();
  const int prompt = onlyrow(session, "[1]+ ./zantorix clone.img &") + 1;
  EXPECT_EQ(session.row(prompt), "$") << session.dump();
  EXPECT_EQ(session.row(prompt + 1), "Writing track 80 of 80") << session.dump();
  EXPECT_EQ(session.row(prompt + 2), "") << session.dump();
  EXPECT_EQ(session.row(prompt + 3), "Floppy disk made OK from the clone file:") << session.dump();
  EXPECT_EQ(session.rowswith("Writing track ").size(), 1u) << session.dump();
  session.type("wait; echo wai''ted $?\r");
  ASSERT_TRUE(session.waitscreen("waited 0", DISKETTE)) << session.dump();
  EXPECT_TRUE(session.rowswith("Stopped (tty").empty()) << session.dump();
  drivewritten(dir, session);
  session.type("exit\r");
  EXPECT_EQ(session.wait(), 0) << session.dump();
}

} // namespace
