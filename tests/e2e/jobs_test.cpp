// Whole runs of the built program, each from its start to its exit status: the
// dialogue, what the screen (or the output file) shows, and what the image
// files hold afterwards.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "jobrun.h"

namespace {

using namespace e2e;

// One diskette written with the output in a file and the program's terminal
// beside it, which shows no text but is painted.
JobRun besideaterminal(std::string name, Input input, std::function<void(const Session &)> also) {
  // The report is looked for in the output file, since the run is redirected, while the lambda
  // below looks at the terminal. `input` decides whether the key comes from that terminal or
  // through a pipe, and `also` adds what is particular to the caller after the shared checks.
  return {.name = std::move(name),
          .args = {"clone.img"},
          .setup = cloneandblank,
          .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
          .atend = {.texts = {"Floppy disk made OK from the clone file: clone.img\n"}},
          .status = 0,
          .check =
              [also](const ScratchDir &dir, const Session &session) {
                noescapes(session);
                drivewritten(dir, session);
                // An empty screen reads as 25 line feeds, one for each row of the window, so a
                // single character printed to the terminal would fail this.
                EXPECT_EQ(session.screen(), std::string(25, '\n'));
                // The bottom right corner has the cyan background, 6, so the painting reached the
                // far end of the window although no text went there.
                EXPECT_EQ(session.cell(25, 80).bg, 6);
                also(session);
              },
          .input = input,
          .redirect = true};
}

// Each entry becomes one test. Fields left out keep the defaults of JobRun: a terminal for input
// and output, no dialogue, exit status 0. GoogleTest builds the test's name from `name`, so names
// must be unique and hold no spaces or punctuation. An entry without a dialogue expects the
// program to end without being given a key.
const std::vector<JobRun>
    runs =
        {
            {.name = "WriteOneDisketteFromTheCommandLine",
             .args = {"clone.img"},
             .setup = cloneandblank,
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
             .atend = {.texts = {"***** Zantorix     version 1.1 *****", OVERWRITE,
                                 "Floppy disk made OK from the clone file: clone.img"},
                       .rows = {"Floppy 1 of 1     Clone file: clone.img", LAST_WRITTEN}},
             .status = 0,
             .check = drivewritten},

            {.name = "WriteTwoDiskettesSwappedAtThePrompt",
             .args = {"clone.img", "2"},
             .setup = cloneandtwoblanks,
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "},
                          {.prompt = INSERT_FLOPPY,
                           .keys = " ",
                           .before = swapto("second.img"),
                           // Only the last diskette is called the last.
                           .shown = {.texts = {"Floppy disk made OK from the clone file: clone.img"},
                                     .rows = {"Floppy 1 of 2     Clone file: clone.img", "Writing track 80 of 80"}}}},
             .atend = {.rows = {"Floppy 2 of 2     Clone file: clone.img", LAST_WRITTEN}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &) {
                   // Both files must hold the image: the first was written before the swap, the
                   // second after it. Had the drive not been repointed before the second key,
                   // first.img would have been written twice and second.img would still be blank.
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
                   // The report's own line feed leaves the cursor on an empty row 25. Above it
                   // stand the report on row 24, an empty row and the finished progress line on
                   // row 22. All six writes go to the same drive image, as nothing swaps it.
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
                   // Compared by row number and not as texts found anywhere, so the message must
                   // also start at the very top of the screen, with no banner before it. The
                   // arguments name no real clone file, and the drive must still be blank after
                   // the refusal.
                   EXPECT_EQ(session.row(1), TOO_MANY);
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
             .atend = {.texts = {NOTHING_TO_DO}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   // A count of 0 is no error: the status is 0. It must still end before anyone is
                   // asked to insert a diskette, so neither the prompt nor a changed drive is
                   // accepted.
                   EXPECT_TRUE(session.rowswith("Insert").empty()) << session.dump();
                   driveuntouched(dir, session);
                 }},

            {.name = "CountNotANumber",
             .args = {"clone.img", "two"},
             .setup = cloneandblank,
             .atend = {.texts = {COUNT_ERROR}},
             .status = 2,
             .check = driveuntouched},

            {.name = "DriveHoldsMoreThanADiskette",
             .args = {"clone.img"},
             .setup = clonefileanddrive(image(1), blank(IMAGE_BYTES + SECTOR_BYTES)),
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
             .atend = {.texts = {TOO_BIG}},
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
                   // A capture reads the drive and writes the clone file, so the drive must come
                   // out holding the same image 2 it went in with.
                   expectimage(image(2), dir / "saved.img");
                   expectimage(image(2), dir / DRIVE);
                   // The whole listing is compared, so that any further file left in the folder
                   // fails the test, not just a missing clone file.
                   EXPECT_EQ(dir.names(), (std::vector<std::string>{DRIVE, "saved.img"}));
                 }},

            {.name = "CopyJobOntoASwappedBlank",
             .args = {},
             .setup =
                 [](const ScratchDir &dir) {
                   // The drive starts out pointing at the source. Both diskettes stay in the
                   // folder as files of their own, which lets the end of the run check each of
                   // them whichever one the drive points at.
                   writefile(dir / "source.img", image(3));
                   writefile(dir / "blank.img", blank());
                   repoint(dir / DRIVE, "source.img");
                 },
             .dialogue = {{.prompt = SELECT, .keys = "3\r"},
                          {.prompt = ASK_COPIES, .keys = "1\r"},
                          {.prompt = INSERT_SOURCE, .keys = " "},
                          {.prompt = ASK_CONTINUE,
                           .keys = "C\r",
                           .before =
                               [](const ScratchDir &dir) {
                                 // The capture's temporary clone file, in the current folder.
                                 std::vector<std::string> names = dir.names();
                                 // Four names are the source, the blank, the drive and the
                                 // temporary file. The count comes first because the search below
                                 // is by elimination and would be ambiguous with more files. A
                                 // failed ASSERT leaves only this lambda, before the swap; the
                                 // runner itself goes on to the keys.
                                 ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
                                 std::string temporary;
                                 // The temporary file's name is not known beforehand, so it is
                                 // whichever name is not one of the three set up by the test.
                                 for (const std::string &name : names)
                                   if (name != "blank.img" && name != DRIVE && name != "source.img")
                                     temporary = name;
                                 // Checked while the program waits at the prompt: the capture must
                                 // be complete before the source is taken out, as the copy is then
                                 // made from this file alone.
                                 expectimage(image(3), dir / temporary);
                                 // The swap has to come before the C is typed. The write goes to
                                 // whatever the drive points at, and without the swap that would
                                 // be the source diskette.
                                 repoint(dir / DRIVE, "blank.img");
                               },
                           .shown = {.texts = {TEMPORARY_MADE, REMOVE_SOURCE},
                                     .rows = {"reading track 80 of 80       into temporary file"}}},
                          {.prompt = INSERT_FLOPPY, .keys = " "},
                          {.prompt = SELECT,
                           .keys = "9\r",
                           .shown = {.texts = {MADE_FROM_TEMPORARY},
                                     .rows = {"Floppy 1 of 1     COPY mode", LAST_WRITTEN}}}},
             .atend = {},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &) {
                   // Image 3 in the blank shows that the copy reached the swapped diskette, and
                   // image 3 in the source that the write did not damage it.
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
                   // With neither a terminal nor a screen the log must be plain text, without
                   // cursor moves or colours. That is also why the texts above can be matched
                   // across their line feeds: "Writing track 80 of 80" is followed by its blanks,
                   // two line feeds and the report.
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
                   // The last step types nothing and closes the pipe at the menu, in place of the
                   // usual 9. The end of the input there counts as a normal end with status 0, and
                   // the clone file captured before it must be whole.
                   noescapes(session);
                   expectimage(image(2), dir / "saved.img");
                 },
             .terminal = false,
             .input = Input::PIPE,
             .redirect = true},

            // A log holds whole texts: the capture's line with the clone file's
            // name, however far it runs past a window's width, which is the
            // screen's cut alone.
            {.name = "CaptureLinesInALogAreWhole",
             .args = {},
             .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
             .dialogue = {{.prompt = SELECT, .keys = "1\n"},
                          {.prompt = ASK_NAME, .keys = std::string(60, 'n') + ".img\n"},
                          {.prompt = INSERT_SOURCE, .keys = " "},
                          {.prompt = SELECT, .keys = "9\n"}},
             .atend = {.texts = {"Reading track 1 of 80   |   into clone file: " + std::string(60, 'n') +
                                     ".imgReading track 2 of 80   /   into clone file: ",
                                 "reading track 80 of 80       into clone file: " + std::string(60, 'n') +
                                     ".img\n\nClone file " + std::string(60, 'n') + ".img was made OK!\n"}},
             .status = 0,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   // The name is 64 characters long with its ending, and the text before it on
                   // track 1 is 45, so the line runs to 109 characters, well past 80 columns. The
                   // expected text also shows that redraws follow each other in a log with no line
                   // end between them: ".img" is directly followed by "Reading track 2".
                   noescapes(session);
                   // The long name must also be the file's real name, not just what the log shows.
                   expectimage(image(2), dir / (std::string(60, 'n') + ".img"));
                 },
             .terminal = false,
             .input = Input::PIPE,
             .redirect = true},

            // The colours went to the terminal, the texts to the file.
            besideaterminal("OutputToAFileBesideATerminal", Input::TERMINAL,
                            [](const Session &session) { EXPECT_EQ(session.cell(1, 1).bg, 6); }),

            // Keys through a pipe, output to a file, and the program's terminal
            // beside them: the colours and the cursor report go through the terminal.
            besideaterminal(
                "PipeAndFileBesideATerminal", Input::PIPE,
                [](const Session &session) { EXPECT_EQ(session.mode().c_lflag, session.startmode().c_lflag); }),

            {.name = "NoInputAtAll",
             .args = {"clone.img"},
             .setup = cloneandblank,
             .atend = {.texts = {NO_KEY + "\n"}},
             .status = 1,
             .check =
                 [](const ScratchDir &dir, const Session &session) {
                   // With no input there is no key to wait for, so the dialogue is empty and the
                   // program must give up by itself. It reports the missing key with status 1 and
                   // must not take the lack of an answer as leave to write: the drive stays blank.
                   noescapes(session);
                   driveuntouched(dir, session);
                 },
             .terminal = false,
             .input = Input::NONE,
             .redirect = true},
};

// Supplies the table to the Jobs suite, whose one test body, RunToTheirEnd, is in jobrun.cpp. A
// single run can be picked by its full name, such as Zantorix/Jobs.RunToTheirEnd/CountBelowOne.
INSTANTIATE_TEST_SUITE_P(Zantorix, Jobs, ::testing::ValuesIn(runs), jobname);

} // namespace

namespace {

// A key already waiting in a script's input makes the writer return at once
// without a word: the call wrote no diskette, and its exit status says so.
TEST(Script, AWriteThatWroteNothingFails) {
  // This run stands outside the table because the Jobs runner types a key only after its prompt
  // has appeared, whereas here the key must be in the pipe without waiting for one.
  e2e::ScratchDir dir;
  e2e::writefile(dir / "clone.img", e2e::image(1));
  e2e::writefile(dir / e2e::DRIVE, e2e::blank());
  // The cd comes first because the clone file and the drive are given by names relative to the
  // folder. The pipe binds tighter than &&, so printf feeds the program alone, and the variable is
  // set for the program only. The single quotes keep paths with spaces in one piece.
  const std::string script = "cd '" + dir.path() + "' && printf ' ' | ZANTORIX_DRIVE_A=" + e2e::DRIVE + " '" +
                             ZANTORIX_BINARY + "' clone.img 1";
  e2e::Result result = e2e::run({"sh", "-c", script});
  // A pipeline's status is that of its last command, so this is the program's own status and not
  // printf's.
  EXPECT_EQ(result.status, 1) << result.output;
  // The output is compared whole: after the banner there may be neither an insert prompt nor an
  // error message.
  EXPECT_EQ(result.output, e2e::CLI_BANNER);
  EXPECT_EQ(e2e::readfile(dir / e2e::DRIVE), e2e::blank());
}

} // namespace
