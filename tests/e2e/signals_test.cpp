// The built program interrupted: signals in the middle of a write, a stop and
// a continue as a shell's job control sends them, and the terminal hung up
// under it. Drive A is held at one track's write (the drive shim), so that
// "in the middle of a write" is one exact place.
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>

#include "jobrun.h"

namespace {

using namespace e2e;

constexpr std::size_t TRACK = 18432;
const tcflag_t LINE_AND_ECHO = ICANON | ECHO;

// Drive A after the first `tracks` tracks of image 1 were written on a blank.
std::string writtenupto(int tracks) {
  std::size_t bytes = static_cast<std::size_t>(tracks) * TRACK;
  return image(1).substr(0, bytes) + blank(IMAGE_BYTES - bytes);
}

bool singlekeys(const Session &session) { return (session.mode().c_lflag & LINE_AND_ECHO) == 0; }

// The processes still in a session, read from /proc: field 6 of each stat.
std::vector<int> insession(pid_t sid) {
  std::vector<int> found;
  DIR *proc = opendir("/proc");
  if (proc == nullptr)
    return found;
  while (struct dirent *entry = readdir(proc)) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 0)
      continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    std::size_t close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    char state = 0;
    int ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) == 4 && session == sid)
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// The program at its first prompt; with a held write, the key that starts
// the writing typed and the held track reached.
::testing::AssertionResult reached(Session &session, HeldDrive &drive, const std::string &prompt, int heldwrite) {
  if (!session.prompted(prompt))
    return ::testing::AssertionFailure() << "no prompt: " << prompt << "\n" << session.dump();
  if (heldwrite > 0) {
    session.type(" ");
    if (!drive.waitheld(session))
      return ::testing::AssertionFailure() << "write " << heldwrite << " never reached\n" << session.dump();
  }
  return ::testing::AssertionSuccess();
}

const auto byname = [](const auto &info) { return info.param.name; };

// Signals that end the program while a track is on its way to the drive:
// the terminal is back in the mode it was found in, and the tracks before
// that one are on the diskette.
struct Interruption {
  std::string name;
  int signal;
  bool typed; // from the terminal's keyboard rather than kill()
};

void PrintTo(const Interruption &how, std::ostream *out) { *out << how.name; }

class InTheMiddleOfAWrite : public ::testing::TestWithParam<Interruption> {};

TEST_P(InTheMiddleOfAWrite, RestoresTheTerminal) {
  const Interruption &how = GetParam();
  ScratchDir dir;
  cloneandblank(dir);
  Options options = zantorix(dir, {"clone.img"});
  HeldDrive drive(&options, 'w', 40);
  Session session(options);
  ASSERT_TRUE(reached(session, drive, INSERT_FLOPPY, 40));
  EXPECT_TRUE(singlekeys(session));
  if (how.typed)
    session.type("\x03");
  else
    session.signal(how.signal);
  EXPECT_EQ(session.wait(), killedby(how.signal)) << session.dump();
  expectstartmode(session);
  EXPECT_EQ(difference(writtenupto(39), readfile(dir / DRIVE)), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, InTheMiddleOfAWrite,
                         ::testing::Values(Interruption{"Sigint", SIGINT, false}, Interruption{"CtrlC", SIGINT, true},
                                           Interruption{"Sigterm", SIGTERM, false},
                                           Interruption{"Sighup", SIGHUP, false}),
                         byname);

// A stop (^Z at the terminal) and a continue, with the program a job in the
// foreground of a shell's session: stopped, the terminal is in its own mode
// again; continued, the program takes single keys again and goes on, a
// prompt it waited at shown again.
struct Stop {
  std::string name;
  int heldwrite; // 0: stopped at the first diskette's prompt
};

void PrintTo(const Stop &stop, std::ostream *out) { *out << stop.name; }

class StopAndContinue : public ::testing::TestWithParam<Stop> {};

TEST_P(StopAndContinue, LeavesAndRetakesTheTerminal) {
  const Stop &stop = GetParam();
  ScratchDir dir;
  cloneandblank(dir);
  Options options = zantorix(dir, {"clone.img", "2"});
  options.asjob = true;
  HeldDrive drive(&options, 'w', stop.heldwrite);
  Session session(options);
  ASSERT_TRUE(reached(session, drive, INSERT_FLOPPY, stop.heldwrite));
  ASSERT_TRUE(singlekeys(session));

  session.type("\x1a");
  ASSERT_TRUE(session.waituntil([&] { return session.state() == 'T'; })) << "not stopped: " << session.state();
  EXPECT_EQ(session.mode().c_lflag & LINE_AND_ECHO, LINE_AND_ECHO);
  expectstartmode(session);

  session.signal(SIGCONT);
  ASSERT_TRUE(session.waituntil([&] { return singlekeys(session); })) << "no single keys after the continue";
  EXPECT_NE(session.state(), 'T');
  if (stop.heldwrite > 0) {
    drive.release();
  } else {
    // The prompt shown again, on a row of its own below the one it stood on.
    ASSERT_TRUE(session.prompted(INSERT_FLOPPY)) << session.dump();
    EXPECT_EQ(session.rowswith(INSERT_FLOPPY).size(), 2u) << session.dump();
    session.type(" ");
  }
  // The second diskette's prompt takes a single key, without Enter.
  ASSERT_TRUE(session.prompted(INSERT_FLOPPY)) << session.dump();
  session.type(" ");
  EXPECT_EQ(session.wait(), 0) << session.dump();
  EXPECT_EQ(session.rowswith("Floppy disk made OK from the clone file: clone.img").size(), 2u) << session.dump();
  expectstartmode(session);
  drivewritten(dir, session);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopAndContinue,
                         ::testing::Values(Stop{"AtAKeyPrompt", 0}, Stop{"InTheMiddleOfAWrite", 40}), byname);

// The terminal closed under the program (its window shut, the line dropped),
// the program its session's leader or a job under one. The program ends
// within the wait, and nothing of its session is left running. Run under nohup, which leaves the hang-up signal
// ignored, it writes the diskette at hand to its end, then ends at the next prompt: the input has ended.
struct Hangup {
  std::string name;
  std::vector<std::string> args;
  std::string prompt;
  int heldwrite; // 0: hung up at the prompt
  bool nohup;
  int status;
  int written;        // tracks on the diskette afterwards
  bool asjob = false; // a job under a shell, which the hang-up ends first
};

void PrintTo(const Hangup &hangup, std::ostream *out) { *out << hangup.name; }

class TerminalClosed : public ::testing::TestWithParam<Hangup> {};

TEST_P(TerminalClosed, EndsTheProgramAndLeavesNothingRunning) {
  const Hangup &hangup = GetParam();
  ScratchDir dir;
  cloneandblank(dir);
  Options options = zantorix(dir, hangup.args);
  if (hangup.nohup)
    options.ignored = {SIGHUP};
  options.asjob = hangup.asjob;
  HeldDrive drive(&options, 'w', hangup.heldwrite);
  Session session(options);
  ASSERT_TRUE(reached(session, drive, hangup.prompt, hangup.heldwrite));
  const pid_t sid = session.sessionid();
  session.closeterminal();
  // The held track goes on only where the program is meant to live on; the
  // hang-up reaches a job through its shell, a moment later.
  if (hangup.nohup)
    drive.release();
  EXPECT_EQ(session.wait(), hangup.status);
  drive.release();
  EXPECT_TRUE(insession(sid).empty()) << "left running: " << ::testing::PrintToString(insession(sid));
  EXPECT_EQ(difference(writtenupto(hangup.written), readfile(dir / DRIVE)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalClosed,
    ::testing::Values(Hangup{"AtTheMenu", {}, SELECT, 0, false, killedby(SIGHUP), 0},
                      Hangup{"AtAKeyPrompt", {"clone.img"}, INSERT_FLOPPY, 0, false, killedby(SIGHUP), 0},
                      Hangup{"WhileWriting", {"clone.img"}, INSERT_FLOPPY, 40, false, killedby(SIGHUP), 39},
                      Hangup{"AsAJobWhileWriting", {"clone.img"}, INSERT_FLOPPY, 40, false, killedby(SIGHUP), 39, true},
                      Hangup{"UnderNohupAtTheMenu", {}, SELECT, 0, true, 0, 0},
                      Hangup{"UnderNohupWhileWriting", {"clone.img", "2"}, INSERT_FLOPPY, 40, true, 1, 80}),
    byname);

} // namespace
