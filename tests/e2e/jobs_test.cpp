// Whole runs of the built program, each from its start to its exit status: the
// dialogue, what the screen (or the output file) shows, and what the image
// files hold afterwards.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zantorix.h"

namespace {

using namespace e2e;

const std::string INSERT_FLOPPY = "Insert a formatted floppy into drive A and press any key...";
const std::string INSERT_SOURCE = "Insert the SOURCE diskette into drive A and press any key...";
const std::string SELECT = "Select > ";
const std::string ASK_NAME = "Name for the clone file? > ";
const std::string ASK_CONTINUE = "Then enter C to continue or Q to quit > ";
// The finished progress line of a last diskette: the final text leaves the
// tail of the last redraw standing.
const std::string LAST_WRITTEN = "Writing track 80 of 80     ** LAST floppy **";

using Files = std::function<void(const ScratchDir &)>;
using Check = std::function<void(const ScratchDir &, const Session &)>;

// What must be on the screen, or in the output file, at a point of the run.
struct Shown {
  std::vector<std::string> texts = {}; // anywhere
  std::vector<std::string> rows = {};  // whole rows, each on exactly one row of the screen
};

struct Step {
  std::string prompt;    // printed anew; the program waits on it
  std::string keys;      // then typed
  Files before = {};     // done before the keys: a diskette swap, a look at the files
  Shown shown = {};      // checked before the keys
  bool endinput = false; // the input ends after the keys
};

struct JobRun {
  std::string name;
  std::vector<std::string> args = {};
  Files setup = {};
  std::vector<Step> dialogue = {};
  Shown atend = {};
  int status = 0;
  Check check = {}; // the files, and anything else, afterwards
  bool terminal = true;
  Input input = Input::TERMINAL;
  bool redirect = false; // standard output to a file
};

void PrintTo(const JobRun &run, std::ostream *out) { *out << run.name; }

void expectshown(const Session &session, bool onscreen, const Shown &shown, const std::string &when) {
  std::string all = onscreen ? session.screen() : session.fileoutput();
  for (const std::string &text : shown.texts)
    EXPECT_NE(all.find(text), std::string::npos) << "missing at " << when << ": " << text << "\n" << session.dump();
  if (!onscreen)
    return;
  for (const std::string &row : shown.rows) {
    int found = 0;
    for (int r = 1; r <= 25; ++r)
      found += session.row(r) == row;
    EXPECT_EQ(found, 1) << "the row \"" << row << "\" at " << when << "\n" << session.dump();
  }
  // A progress line that moved down a row per track would leave its
  // earlier tracks standing.
  EXPECT_TRUE(session.rowswith("track 79 of 80").empty()) << "at " << when << "\n" << session.dump();
}

void expectimage(const std::string &expected, const std::string &path) {
  EXPECT_EQ(difference(expected, readfile(path)), "") << path;
}

class Jobs : public ::testing::TestWithParam<JobRun> {};

TEST_P(Jobs, RunToTheirEnd) {
  const JobRun &run = GetParam();
  ScratchDir dir;
  ScratchDir logs; // outside the program's folder, whose contents are checked
  run.setup(dir);
  Options options = zantorix(dir, run.args);
  options.terminal = run.terminal;
  options.input = run.input;
  if (run.redirect)
    options.stdoutfile = logs / "out.txt";
  Session session(options);

  for (const Step &step : run.dialogue) {
    ASSERT_TRUE(session.prompted(step.prompt)) << "no prompt: " << step.prompt << "\n" << session.dump();
    expectshown(session, !run.redirect, step.shown, step.prompt);
    if (step.before)
      step.before(dir);
    session.type(step.keys);
    if (step.endinput)
      session.closeinput();
  }
  EXPECT_EQ(session.wait(), run.status) << session.dump();
  expectshown(session, !run.redirect, run.atend, "the end");
  if (run.check)
    run.check(dir, session);
}

// A clone file and a blank diskette in drive A.
void cloneandblank(const ScratchDir &dir) {
  writefile(dir / "clone.img", image(1));
  writefile(dir / DRIVE, blank());
}

void drivewritten(const ScratchDir &dir, const Session &) {
  expectimage(image(1), dir / DRIVE);
  expectimage(image(1), dir / "clone.img");
}

void driveuntouched(const ScratchDir &dir, const Session &) { expectimage(blank(), dir / DRIVE); }

void noescapes(const Session &session) {
  EXPECT_EQ(session.fileoutput().find('\x1b'), std::string::npos) << session.fileoutput();
}

const std::vector<JobRun>
    runs =
        {
            {.name = "WriteOneDisketteFromTheCommandLine",
             .args = {"clone.img"},
             .setup = cloneandblank,
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
             .atend = {.texts = {"***** Zantorix     version 1.1 *****",
                                 "WARNING:the previous contents of floppy will be overwritten!",
                                 "Floppy disk made OK from the clone file: clone.img"},
                       .rows = {"Floppy 1 of 1     Clone file: clone.img", LAST_WRITTEN}},
             .status = 0,
             .check = drivewritten},

            {.name = "WriteTwoDiskettesSwappedAtThePrompt",
             .args = {"clone.img", "2"},
             .setup =
                 [](const ScratchDir &dir) {
                   writefile(dir / "clone.img", image(1));
                   writefile(dir / "first.img", blank());
                   writefile(dir / "second.img", blank());
                   repoint(dir / DRIVE, "first.img");
                 },
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "},
                          {.prompt = INSERT_FLOPPY,
                           .keys = " ",
                           .before = [](const ScratchDir &dir) { repoint(dir / DRIVE, "second.img"); },
                           // Only the last diskette is called the last.
                           .shown = {.texts = {"Floppy disk made OK from the clone file: clone.img"},
                                     .rows = {"Floppy 1 of 2     Clone file: clone.img", "Writing track 80 of 80"}}}},
             .atend = {.rows = {"Floppy 2 of 2     Clone file: clone.img", LAST_WRITTEN}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &) {
                   expectimage(image(1), dir / "first.img");
                   expectimage(image(1), dir / "second.img");
                 }},

            // The later diskettes' progress lines stand on the bottom row, where the
            // line feed after each scrolls the screen.
            {.name = "SixDiskettesScrollTheScreen",
             .args = {"clone.img", "6"},
             .setup = cloneandblank,
             .dialogue = std::vector<Step>(6, Step{.prompt = INSERT_FLOPPY, .keys = " "}),
             .atend = {.rows = {"Floppy 5 of 6     Clone file: clone.img", "Floppy 6 of 6     Clone file: clone.img",
                                LAST_WRITTEN}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   EXPECT_EQ(session.row(25), "");
                   EXPECT_EQ(session.row(24), "Floppy disk made OK from the clone file: clone.img");
                   EXPECT_EQ(session.row(22), LAST_WRITTEN);
                   drivewritten(dir, session);
                 }},

            {.name = "TooManyArguments",
             .args = {"a", "b", "c"},
             .setup = cloneandblank,
             .atend = {},
             .status = 2,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   EXPECT_EQ(session.row(1), "ERROR:there are too many passed-in arguments!");
                   EXPECT_EQ(session.row(2), "Refer to the instructions.  At the command prompt, type");
                   EXPECT_EQ(session.row(3), "the name of this program and ENTER.  Then select instructions");
                   EXPECT_EQ(session.row(4), "from the menu provided!");
                   driveuntouched(dir, session);
                 }},

            {.name = "CloneFileMissing",
             .args = {"nothere.img"},
             .setup = cloneandblank,
             .atend = {.texts = {"ERROR:can't find the file nothere.img"}},
             .status = 1,
             .check = driveuntouched},

            {.name = "CountBelowOne",
             .args = {"clone.img", "0"},
             .setup = cloneandblank,
             .atend = {.texts = {"The count is less than 1, nothing to do!"}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   EXPECT_TRUE(session.rowswith("Insert").empty()) << session.dump();
                   driveuntouched(dir, session);
                 }},

            {.name = "CountNotANumber",
             .args = {"clone.img", "two"},
             .setup = cloneandblank,
             .atend = {.texts = {"ERROR:the count must be a whole number from -32768 to 32767!"}},
             .status = 2,
             .check = driveuntouched},

            {.name = "DriveHoldsMoreThanADiskette",
             .args = {"clone.img"},
             .setup =
                 [](const ScratchDir &dir) {
                   writefile(dir / "clone.img", image(1));
                   writefile(dir / DRIVE, blank(IMAGE_BYTES + SECTOR_BYTES));
                 },
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
             .atend = {.texts = {"ERROR:floppy contains more than 2880 sectors!"}},
             .status = 1,
             .check = [](const ScratchDir &dir,
                         const Session &) { expectimage(blank(IMAGE_BYTES + SECTOR_BYTES), dir / DRIVE); }},

            {.name = "CaptureThroughTheMenu",
             .args = {},
             .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
             .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                          {.prompt = ASK_NAME, .keys = "saved.img\r"},
                          {.prompt = INSERT_SOURCE, .keys = " "},
                          {.prompt = SELECT,
                           .keys = "9\r",
                           .shown = {.texts = {"Clone file saved.img was made OK!"},
                                     .rows = {"reading track 80 of 80       into clone file: saved.img"}}}},
             .atend = {},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &) {
                   expectimage(image(2), dir / "saved.img");
                   expectimage(image(2), dir / DRIVE);
                   EXPECT_EQ(dir.names(), (std::vector<std::string>{DRIVE, "saved.img"}));
                 }},

            {.name = "CopyJobOntoASwappedBlank",
             .args = {},
             .setup =
                 [](const ScratchDir &dir) {
                   writefile(dir / "source.img", image(3));
                   writefile(dir / "blank.img", blank());
                   repoint(dir / DRIVE, "source.img");
                 },
             .dialogue = {{.prompt = SELECT, .keys = "3\r"},
                          {.prompt = "How many copies? > ", .keys = "1\r"},
                          {.prompt = INSERT_SOURCE, .keys = " "},
                          {.prompt = ASK_CONTINUE,
                           .keys = "C\r",
                           .before =
                               [](const ScratchDir &dir) {
                                 // The capture's temporary clone file, in the current folder.
                                 std::vector<std::string> names = dir.names();
                                 ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
                                 std::string temporary;
                                 for (const std::string &name : names)
                                   if (name != "blank.img" && name != DRIVE && name != "source.img")
                                     temporary = name;
                                 expectimage(image(3), dir / temporary);
                                 repoint(dir / DRIVE, "blank.img");
                               },
                           .shown = {.texts = {"Temporary clone-file was made OK!", "Remove source floppy NOW!"},
                                     .rows = {"reading track 80 of 80       into temporary file"}}},
                          {.prompt = INSERT_FLOPPY, .keys = " "},
                          {.prompt = SELECT,
                           .keys = "9\r",
                           .shown = {.texts = {"Floppy disk made OK from temporary file"},
                                     .rows = {"Floppy 1 of 1     COPY mode", LAST_WRITTEN}}}},
             .atend = {},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &) {
                   expectimage(image(3), dir / "blank.img");
                   expectimage(image(3), dir / "source.img");
                   // The temporary clone file is gone.
                   EXPECT_EQ(dir.names(), (std::vector<std::string>{"blank.img", DRIVE, "source.img"}));
                 }},

            {.name = "ScriptWithoutATerminal",
             .args = {"clone.img"},
             .setup = cloneandblank,
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
             .atend = {.texts = {"Floppy 1 of 1     Clone file: clone.img\n",
                                 "Writing track 80 of 80    \n\nFloppy disk made OK from the clone file: clone.img\n"}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   noescapes(session);
                   drivewritten(dir, session);
                 },
             .terminal = false,
             .input = Input::PIPE,
             .redirect = true},

            {.name = "MenuScriptEndsWithItsInput",
             .args = {},
             .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
             .dialogue = {{.prompt = SELECT, .keys = "1\n"},
                          {.prompt = ASK_NAME, .keys = "saved.img\n"},
                          {.prompt = INSERT_SOURCE, .keys = " "},
                          {.prompt = SELECT, .keys = "", .endinput = true}},
             .atend = {.texts = {"Clone file saved.img was made OK!\n"}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   noescapes(session);
                   expectimage(image(2), dir / "saved.img");
                 },
             .terminal = false,
             .input = Input::PIPE,
             .redirect = true},

            {.name = "OutputToAFileBesideATerminal",
             .args = {"clone.img"},
             .setup = cloneandblank,
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
             .atend = {.texts = {"Floppy disk made OK from the clone file: clone.img\n"}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   noescapes(session);
                   drivewritten(dir, session);
                   // The colours went to the terminal, the texts to the file.
                   EXPECT_EQ(session.screen(), std::string(25, '\n'));
                   EXPECT_EQ(session.cell(25, 80).bg, 6);
                   EXPECT_EQ(session.cell(1, 1).bg, 6);
                 },
             .redirect = true},

            // Keys through a pipe, output to a file, and the program's terminal
            // beside them: the colours and the cursor report go through the terminal.
            {.name = "PipeAndFileBesideATerminal",
             .args = {"clone.img"},
             .setup = cloneandblank,
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
             .atend = {.texts = {"Floppy disk made OK from the clone file: clone.img\n"}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   noescapes(session);
                   drivewritten(dir, session);
                   EXPECT_EQ(session.screen(), std::string(25, '\n'));
                   EXPECT_EQ(session.cell(25, 80).bg, 6);
                   EXPECT_EQ(session.mode().c_lflag, session.startmode().c_lflag);
                 },
             .input = Input::PIPE,
             .redirect = true},

            {.name = "NoInputAtAll",
             .args = {"clone.img"},
             .setup = cloneandblank,
             .atend = {.texts = {"ERROR:no key was pressed, the input has ended!\n"}},
             .status = 1,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   noescapes(session);
                   driveuntouched(dir, session);
                 },
             .terminal = false,
             .input = Input::NONE,
             .redirect = true},
};

INSTANTIATE_TEST_SUITE_P(Zantorix, Jobs, ::testing::ValuesIn(runs),
                         [](const ::testing::TestParamInfo<JobRun> &info) { return info.param.name; });

} // namespace
