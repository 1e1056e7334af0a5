// The dialogue of the built program in its terminal: the banners, each choice
// of the menu, the instructions screen by every way to it, the progress lines
// redrawn in place, a stop key during a write, and keys typed ahead.
#include <string>
#include <utility>
#include <vector>

#include "jobrun.h"

namespace {

using namespace e2e;

// The whole run printed exactly this, echoes included.
Check printedexactly(const std::string &expected) {
  return [expected](const ScratchDir &, const Session &session) {
    EXPECT_EQ(printedtext(session), expected) << session.dump();
  };
}

// The screen at the closing prompt of the instructions: what was printed so
// far, scrolled as a terminal scrolls it.
Check screenasprinted() {
  return [](const ScratchDir &, const Session &session) { expectscreen(session, printedtext(session)); };
}

// The key that closes the instructions is taken: the menu reads a fresh line,
// so "9" then quits at once.
const Step CLOSE_INSTRUCTIONS = {.prompt = HIT_ANY_KEY, .keys = "x", .look = screenasprinted()};
const Step QUIT = {.prompt = SELECT, .keys = "9\r"};

// The instructions asked for on the command line: the banner, the
// instructions, then the menu.
JobRun instructionsfor(std::string name, std::string arg) {
  return {.name = std::move(name),
          .args = {std::move(arg)},
          .setup = cloneandblank,
          .dialogue = {CLOSE_INSTRUCTIONS, QUIT},
          .status = 0,
          .check = printedexactly(CLI_BANNER + INSTRUCTIONS + MENU + "9\n")};
}

// Option 2, the keys typed at its name and count prompts (each with Enter
// behind), then 9: the run printed exactly `printed` and drive A stayed blank.
JobRun menuwriterwritesnothing(std::string name, const std::string &clone, const std::string &count,
                               std::string printed, int status = 0) {
  return {.name = std::move(name),
          .setup = cloneandblank,
          .dialogue = {{.prompt = SELECT, .keys = "2\r"},
                       {.prompt = ASK_CLONE, .keys = clone + "\r"},
                       {.prompt = ASK_FLOPPIES, .keys = count + "\r"},
                       QUIT},
          .status = status,
          .check = [printed = std::move(printed)](const ScratchDir &dir, const Session &session) {
            EXPECT_EQ(printedtext(session), printed);
            driveuntouched(dir, session);
          }};
}

const std::vector<JobRun> dialogues = {
    // The banner of the command line stands on row 3 of the painted screen.
    {.name = "CommandLineBannerOnRowThree",
     .args = {"clone.img", "0"},
     .setup = cloneandblank,
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           EXPECT_EQ(session.row(1), "");
           EXPECT_EQ(session.row(2), "");
           EXPECT_EQ(session.row(3), "***** Zantorix     version 1.1 *****");
           EXPECT_EQ(session.row(4), "");
           EXPECT_EQ(session.row(5), NOTHING_TO_DO);
           EXPECT_EQ(printedtext(session), CLI_BANNER + NOTHING_TO_DO + "\n");
           driveuntouched(dir, session);
         }},

    // Lines that choose nothing show the menu again with no word in between.
    {.name = "LinesThatChooseNothing",
     .setup = cloneandblank,
     .dialogue = {{.prompt = SELECT, .keys = "\r"},
                  {.prompt = SELECT, .keys = " 1\r"},
                  {.prompt = SELECT, .keys = "x\r"},
                  {.prompt = SELECT, .keys = "7\r"},
                  {.prompt = SELECT, .keys = "0\r"},
                  {.prompt = SELECT, .keys = "\x1b[A\r"}, // a cursor key is no text
                  {.prompt = SELECT, .keys = "9 and more\r"}},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           EXPECT_EQ(printedtext(session), MENU + "\n" + MENU + " 1\n" + MENU + "x\n" + MENU + "7\n" + MENU + "0\n" +
                                               MENU + "\n" + MENU + "9 and more\n");
           driveuntouched(dir, session);
         }},

    {.name = "OptionTwoWritesTheTypedCount",
     .setup = cloneandtwoblanks,
     .dialogue = {{.prompt = SELECT, .keys = "2\r"},
                  {.prompt = ASK_CLONE, .keys = "clone.img\r"},
                  {.prompt = ASK_FLOPPIES, .keys = "2\r"},
                  {.prompt = INSERT_FLOPPY, .keys = " "},
                  {.prompt = INSERT_FLOPPY,
                   .keys = " ",
                   .before = swapto("second.img"),
                   .shown = {.rows = {"Floppy 1 of 2     Clone file: clone.img", "Writing track 80 of 80"}}},
                  {.prompt = SELECT,
                   .keys = "9\r",
                   .shown = {.texts = {"Floppy disk made OK from the clone file: clone.img"},
                             .rows = {"Floppy 2 of 2     Clone file: clone.img", LAST_WRITTEN}}}},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &) {
           expectimage(image(1), dir / "first.img");
           expectimage(image(1), dir / "second.img");
         }},

    menuwriterwritesnothing("OptionTwoWithAnEmptyNameStillAsksTheCount", "", "1",
                            MENU + "2\n" + ASK_CLONE + "\n" + ASK_FLOPPIES + "1\nERROR:no file name!\n" + MENU + "9\n",
                            1),

    // The writer gets the count as typed, and writes nothing for it.
    menuwriterwritesnothing("OptionTwoWithCountZero", "clone.img", "0",
                            MENU + "2\n" + ASK_CLONE + "clone.img\n" + ASK_FLOPPIES + "0\n" + MENU + "9\n"),

    {.name = "CopyJobCountZeroCapturesNothing",
     .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(3)); },
     .dialogue = {{.prompt = SELECT, .keys = "3\r"}, {.prompt = ASK_COPIES, .keys = "0\r"}, QUIT},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           EXPECT_EQ(printedtext(session),
                     MENU + "3\n" + ASK_COPIES + "0\nThe count is less than 1, nothing to do!\n" + MENU + "9\n");
           EXPECT_EQ(dir.names(), std::vector<std::string>{DRIVE});
         }},

    // Any answer but one beginning with c or q asks again; "quit" quits the
    // job, not the program, and the temporary file goes.
    {.name = "CopyJobAskedAgainThenQuit",
     .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(3)); },
     .dialogue = {{.prompt = SELECT, .keys = "3\r"},
                  {.prompt = ASK_COPIES, .keys = "1\r"},
                  {.prompt = INSERT_SOURCE, .keys = " "},
                  {.prompt = ASK_CONTINUE, .keys = "x\r"},
                  {.prompt = ASK_CONTINUE, .keys = "\r"},
                  {.prompt = ASK_CONTINUE, .keys = "quit\r"},
                  QUIT},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           std::string printed = printedtext(session);
           EXPECT_NE(printed.find("Temporary clone-file was made OK!\nRemove source floppy NOW!\n" + ASK_CONTINUE +
                                  "x\nRemove source floppy NOW!\n" + ASK_CONTINUE + "\n" + REMOVE_SOURCE + "\n" +
                                  ASK_CONTINUE + "quit\n" + MENU + "9\n"),
                     std::string::npos)
               << printed;
           EXPECT_EQ(printed.find(INSERT_FLOPPY), std::string::npos);
           EXPECT_EQ(dir.names(), std::vector<std::string>{DRIVE});
           expectimage(image(3), dir / DRIVE);
         }},

    // The instructions, by every way to them: the same 24 texts, then the
    // menu, whose banner follows the closing prompt after "\n\n".
    {.name = "InstructionsFromTheMenu",
     .setup = cloneandblank,
     .dialogue = {{.prompt = SELECT, .keys = "8\r"}, CLOSE_INSTRUCTIONS, QUIT},
     .status = 0,
     .check = printedexactly(MENU + "8\n" + INSTRUCTIONS + MENU + "9\n")},
    instructionsfor("InstructionsForAQuestionMark", "?"),
    instructionsfor("InstructionsForADash", "-x"),
    instructionsfor("InstructionsForASecondQuestionMark", "a?"),
    // The second '?' is tested before the leading '/': no forward-slash lines.
    instructionsfor("InstructionsForSlashQuestionMark", "/?"),
    // A path with forward slashes: the hint, a line awaited before the
    // instructions come, and the file that it names is not written from.
    {.name = "ForwardSlashPathWaitsForEnter",
     .args = {"/tmp/clone.img"},
     .setup = cloneandblank,
     .dialogue = {{.prompt = HIT_ENTER,
                   .keys = "some words\r",
                   .shown = {.absent = {"This program is"}},
                   .look = [](const ScratchDir &,
                              const Session &session) { EXPECT_EQ(printedtext(session), CLI_BANNER + SLASH_LINES); }},
                  CLOSE_INSTRUCTIONS,
                  QUIT},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           EXPECT_EQ(printedtext(session), CLI_BANNER + SLASH_LINES + "some words\n" + INSTRUCTIONS + MENU + "9\n");
           driveuntouched(dir, session);
         }},

    // Keys typed ahead. A key that waits when the writer starts: it returns
    // at once, without a word; only the banner is shown.
    // The writer returns at once and silently; the call wrote nothing, and a
    // script must not read success.
    {.name = "KeyWaitingWhenTheWriterStarts",
     .args = {"clone.img", "2"},
     .setup = cloneandblank,
     .status = 1,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           std::string printed = printedtext(session);
           EXPECT_EQ(printed.substr(printed.find("\n")), CLI_BANNER) << printed; // after the echo of the key
           for (int r = 1; r <= 25; ++r)
             EXPECT_EQ(session.row(r), r == 3 ? "***** Zantorix     version 1.1 *****" : "") << session.dump();
           driveuntouched(dir, session);
         },
     .options = [](const ScratchDir &, Options &options) { options.typeahead = "x"; }},

    // The key behind the count line waits when the writer starts; the menu
    // then reads it as the start of its next line.
    menuwriterwritesnothing("KeyBehindTheCountLine", "clone.img", "1\rx",
                            MENU + "2\n" + ASK_CLONE + "clone.img\n" + ASK_FLOPPIES + "1\n" + MENU + "x\n" + MENU +
                                "9\n"),

    // "2 c" at the copy job's count: two copies, and the "c" left on the line
    // answers the question after the capture.
    {.name = "CountLineAnswersTheQuestionC",
     .setup =
         [](const ScratchDir &dir) {
           writefile(dir / "source.img", image(3));
           writefile(dir / "first.img", blank());
           writefile(dir / "second.img", blank());
           repoint(dir / DRIVE, "source.img");
         },
     .dialogue = {{.prompt = SELECT, .keys = "3\r"},
                  {.prompt = ASK_COPIES, .keys = "2 c\r"},
                  {.prompt = INSERT_SOURCE, .keys = " "},
                  {.prompt = INSERT_FLOPPY, .keys = " ", .before = swapto("first.img")},
                  {.prompt = INSERT_FLOPPY, .keys = " ", .before = swapto("second.img")},
                  {.prompt = SELECT, .keys = "9\r", .shown = {.rows = {"Floppy 2 of 2     COPY mode", LAST_WRITTEN}}}},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           std::string printed = printedtext(session);
           EXPECT_NE(printed.find(REMOVE_SOURCE + "\n" + ASK_CONTINUE + "\n" + OVERWRITE + "\n"), std::string::npos)
               << printed;
           expectimage(image(3), dir / "first.img");
           expectimage(image(3), dir / "second.img");
           EXPECT_EQ(dir.names(), (std::vector<std::string>{DRIVE, "first.img", "second.img", "source.img"}));
         }},

    // "1 q": the capture is made, then the "q" quits the job and deletes it.
    {.name = "CountLineAnswersTheQuestionQ",
     .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(3)); },
     .dialogue = {{.prompt = SELECT, .keys = "3\r"},
                  {.prompt = ASK_COPIES, .keys = "1 q\r"},
                  {.prompt = INSERT_SOURCE, .keys = " "},
                  QUIT},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           std::string printed = printedtext(session);
           EXPECT_NE(
               printed.find("Temporary clone-file was made OK!\nRemove source floppy NOW!\n" + ASK_CONTINUE + MENU),
               std::string::npos)
               << printed;
           EXPECT_EQ(printed.find(INSERT_FLOPPY), std::string::npos);
           EXPECT_EQ(dir.names(), std::vector<std::string>{DRIVE});
           expectimage(image(3), dir / DRIVE);
         }},

    // Output to a file beside the terminal: the capture's texts without a
    // single escape sequence, each redraw right behind the one before.
    {.name = "CaptureWithOutputToAFile",
     .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
     .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                  {.prompt = ASK_NAME, .keys = "saved.img\r"},
                  {.prompt = INSERT_SOURCE, .keys = " "},
                  QUIT},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           noescapes(session);
           std::string out = session.fileoutput();
           EXPECT_NE(out.find(ASK_NAME + INSERT_SOURCE +
                              "\nRunning...\nReading track 1 of 80   |   into clone file: "
                              "saved.imgReading track 2 of 80   /   into clone file: saved.img"),
                     std::string::npos)
               << out;
           EXPECT_NE(
               out.find("Reading track 80 of 80   /   into clone file: saved.imgreading track 80 of 80       into "
                        "clone file: saved.img\n\nClone file saved.img was made OK!\n"),
               std::string::npos)
               << out;
           // The typed lines were echoed on the terminal, not into the file.
           EXPECT_NE(session.screen().find("saved.img"), std::string::npos) << session.dump();
           expectimage(image(2), dir / "saved.img");
         },
     .redirect = true},
};

INSTANTIATE_TEST_SUITE_P(Dialogue, Jobs, ::testing::ValuesIn(dialogues), jobname);

// The spinner of tracks 1 to 16, then again: forwards through the table of
// nine, and back.
const char SPINNER[] = "|/-\\|/-\\|\\-/|\\-/";

// The 80 redraws of a capture's progress line all go to one row, track after
// track; the final text goes to the same row. The second capture of a run
// stands on the bottom row, where every line feed scrolls the screen.
TEST(ProgressLine, CaptureRedrawsInPlaceAlsoOnTheBottomRow) {
  ScratchDir dir;
  writefile(dir / DRIVE, image(2));
  Session session(zantorix(dir));
  const std::vector<std::pair<std::string, int>> captures = {{"a.img", 15}, {"b.img", 25}};
  for (const auto &[name, row] : captures) {
    ASSERT_TRUE(session.prompted(SELECT)) << session.dump();
    std::size_t from = session.mark();
    session.type("1\r");
    ASSERT_TRUE(converse(session, {{ASK_NAME, name + "\r"}, {INSERT_SOURCE, " "}}));
    ASSERT_TRUE(session.waitoutput("Clone file " + name + " was made OK!", from)) << session.dump();

    const std::string final = "reading track 80 of 80       into clone file: " + name;
    std::vector<Drawn> drawn = progress(session.transcript().substr(from), "Reading track ");
    ASSERT_EQ(drawn.size(), 80u) << session.dump();
    for (int track = 1; track <= 80; ++track) {
      const Drawn &d = drawn[static_cast<std::size_t>(track - 1)];
      EXPECT_EQ(d.row, row) << "track " << track;
      EXPECT_TRUE(d.cleared) << "track " << track;
      EXPECT_EQ(d.text, "Reading track " + std::to_string(track) + " of 80   " + SPINNER[(track - 1) % 16] +
                            "   into clone file: " + name);
    }
    std::vector<Drawn> finals = progress(session.transcript().substr(from), "reading track ");
    ASSERT_EQ(finals.size(), 1u) << session.dump();
    EXPECT_EQ(finals[0].row, row);
    EXPECT_FALSE(finals[0].cleared);
    EXPECT_EQ(finals[0].text, final);
    // On the screen, scrolled up by the lines after it: one row, no track left over.
    ASSERT_TRUE(session.prompted(SELECT)) << session.dump();
    EXPECT_EQ(session.rowswith(final).size(), 1u) << session.dump();
    EXPECT_TRUE(session.rowswith("Reading track").empty()) << session.dump();
  }
  session.type("9\r");
  EXPECT_EQ(session.wait(), 0) << session.dump();
  expectimage(image(2), dir / "a.img");
  expectimage(image(2), dir / "b.img");
}

// The key pressed during track 10 of diskette 2 of 3, while that track is on
// its way to the drive: the diskette is written to its end and is the last;
// tracks 11 to 80 say so; the key is then the first of the menu's next line.
TEST(StopKey, DuringDisketteTwoOfThree) {
  ScratchDir dir;
  writefile(dir / "clone.img", image(1));
  for (const char *name : {"first.img", "second.img", "third.img"})
    writefile(dir / name, blank());
  repoint(dir / DRIVE, "first.img");
  Options options = zantorix(dir);
  HeldDrive drive(&options, 'w', 80 + 10);
  Session session(options);

  ASSERT_TRUE(
      converse(session, {{SELECT, "2\r"}, {ASK_CLONE, "clone.img\r"}, {ASK_FLOPPIES, "3\r"}, {INSERT_FLOPPY, " "}}));
  ASSERT_TRUE(session.prompted(INSERT_FLOPPY)) << session.dump();
  repoint(dir / DRIVE, "second.img");
  std::size_t second = session.mark();
  session.type(" ");
  // An image file is fast: the line of the held track may still wait in the
  // program's buffer, so the redraws below show where the key was taken.
  ASSERT_TRUE(drive.waitheld(session)) << session.dump();
  session.type("9");
  ASSERT_TRUE(session.waituntil([&] { return session.queued() > 0; })) << "the key never reached the program";
  drive.release();

  // The menu has the key: its line is "9" once Enter follows.
  ASSERT_TRUE(session.waitoutput(SELECT + "9", second)) << session.dump();
  EXPECT_EQ(session.cursor().column, static_cast<int>(SELECT.size()) + 2);
  session.type("\r");
  EXPECT_EQ(session.wait(), 0) << session.dump();

  std::vector<Drawn> drawn = progress(session.transcript().substr(second), "Writing track ");
  std::vector<Drawn> redraws;
  for (const Drawn &d : drawn)
    if (d.cleared)
      redraws.push_back(d);
  ASSERT_EQ(redraws.size(), 80u) << session.dump();
  for (int track = 1; track <= 80; ++track) {
    const std::string &text = redraws[static_cast<std::size_t>(track - 1)].text;
    bool last = text.size() > 17 && text.compare(text.size() - 17, 17, LAST_FLOPPY) == 0;
    EXPECT_EQ(last, track > 10) << "track " << track << ": " << text;
  }
  for (const Drawn &d : progress(session.transcript().substr(0, second), "Writing track "))
    EXPECT_EQ(d.text.find("LAST"), std::string::npos) << "diskette 1: " << d.text;

  std::string printed = printedtext(session);
  EXPECT_NE(printed.find("Floppy 2 of 3     Clone file: clone.img"), std::string::npos);
  EXPECT_EQ(printed.find("Floppy 3 of 3"), std::string::npos) << printed;
  EXPECT_EQ(session.rowswith(LAST_WRITTEN).size(), 1u) << session.dump();
  expectimage(image(1), dir / "first.img");
  expectimage(image(1), dir / "second.img");
  expectimage(blank(), dir / "third.img");
}

} // namespace
