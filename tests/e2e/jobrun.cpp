/*
 * Drives the program through one table row in a Session and holds the checks that end-to-end tests
 * share. The runner prepares the folder, starts the program, then at each step waits for the
 * prompt, checks what is shown, runs the step's hooks and only then types. After the last step it
 * waits for the exit before it reads the final output and the files. The other helpers build and
 * compare diskette images in the scratch folder, or take apart the raw output bytes and the
 * screen's cells.
 */
#include "jobrun.h"

#include <algorithm>
#include <cctype>
#include <termios.h>
#include <utility>

namespace e2e {

namespace {

// Redirected output is searched in its file for `texts` and `absent` alone. `rows` and the
// progress line's check need a screen, so they are passed over there.
void expectshown(const Session &session, bool onscreen, const Shown &shown, const std::string &when) {
  std::string all = onscreen ? session.screen() : session.fileoutput();
  for (const std::string &text : shown.texts)
    EXPECT_NE(all.find(text), std::string::npos) << "missing at " << when << ": " << text << "\n" << session.dump();
  for (const std::string &text : shown.absent)
    EXPECT_EQ(all.find(text), std::string::npos) << "shown at " << when << ": " << text << "\n" << session.dump();
  if (!onscreen)
    return;
  for (const std::string &row : shown.rows) {
    // Counting catches a row drawn twice as well as a missing one. The comparison takes in the
    // whole row, so "Writing track 80 of 80" does not match a row that still carries the last
    // floppy's tail.
    int found = 0;
    for (int r = 1; r <= session.height(); ++r)
      found += session.row(r) == row;
    EXPECT_EQ(found, 1) << "the row \"" << row << "\" at " << when << "\n" << session.dump();
  }
  // A progress line that moved down a row per track would leave its
  // earlier tracks standing.
  EXPECT_TRUE(session.rowswith("track 79 of 80").empty()) << "at " << when << "\n" << session.dump();
}

} // namespace

TEST_P(Jobs, RunToTheirEnd) {
  const JobRun &run = GetParam();
  ScratchDir dir;
  ScratchDir logs; // outside the program's folder, whose contents are checked
  if (run.setup)
    run.setup(dir);
  Options options = zantorix(dir, run.args);
  options.terminal = run.terminal;
  options.input = run.input;
  if (run.redirect)
    options.stdoutfile = logs / "out.txt";
  // Runs after the fields above are filled in, so a table row can override them, and before the
  // session starts, when they take effect.
  if (run.options)
    run.options(dir, options);
  Session session(options);

  for (const Step &step : run.dialogue) {
    // A missing prompt ends the test here, before any key is typed to a program that does not wait
    // for it.
    ASSERT_TRUE(session.prompted(step.prompt)) << "no prompt: " << step.prompt << "\n" << session.dump();
    expectshown(session, !run.redirect, step.shown, step.prompt);
    // The program is waiting for a key, so files can be swapped here before it goes on. `look`
    // comes second and sees the folder as `before` left it.
    if (step.before)
      step.before(dir);
    if (step.look)
      step.look(dir, session);
    session.type(step.keys);
    if (step.endinput)
      session.closeinput();
  }
  // The files and the final output are read only after the exit, when the program can no longer
  // change them.
  EXPECT_EQ(session.wait(), run.status) << session.dump();
  expectshown(session, !run.redirect, run.atend, "the end");
  if (run.check)
    run.check(dir, session);
}

void expectimage(const std::string &expected, const std::string &path) {
  EXPECT_EQ(difference(expected, readfile(path)), "") << path;
}

void cloneandblank(const ScratchDir &dir) {
  writefile(dir / "clone.img", image(1));
  writefile(dir / DRIVE, blank());
}

void cloneandtwoblanks(const ScratchDir &dir) {
  writefile(dir / "clone.img", image(1));
  writefile(dir / "first.img", blank());
  writefile(dir / "second.img", blank());
  repoint(dir / DRIVE, "first.img");
}

Files clonefileanddrive(std::string clone, std::string drive) {
  // The lambda owns both strings, because it runs only when a test sets up its folder, long after
  // this function has returned.
  return [clone = std::move(clone), drive = std::move(drive)](const ScratchDir &dir) {
    writefile(dir / "clone.img", clone);
    writefile(dir / DRIVE, drive);
  };
}

Files swapto(std::string name) {
  return [name = std::move(name)](const ScratchDir &dir) { repoint(dir / DRIVE, name); };
}

void drivewritten(const ScratchDir &dir, const Session &) {
  // The clone file is compared too: a write must leave its source as it was.
  expectimage(image(1), dir / DRIVE);
  expectimage(image(1), dir / "clone.img");
}

void driveuntouched(const ScratchDir &dir, const Session &) { expectimage(blank(), dir / DRIVE); }

void noescapes(const Session &session) {
  EXPECT_EQ(session.fileoutput().find('\x1b'), std::string::npos) << session.fileoutput();
}

void expectstartmode(const Session &session) {
  struct termios after = session.mode();
  const struct termios &before = session.startmode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

::testing::AssertionResult converse(Session &session,
                                    const std::vector<std::pair<std::string, std::string>> &dialogue) {
  for (const auto &[prompt, keys] : dialogue) {
    if (!session.prompted(prompt))
      return ::testing::AssertionFailure() << "no prompt: " << prompt << "\n" << session.dump();
    session.type(keys);
  }
  return ::testing::AssertionSuccess();
}

std::string printedtext(const Session &session) {
  const std::string text = session.output();
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Skips a control sequence up to its final byte, 0x40 to 0x7e, which the loop's own step then
    // passes. In "\x1b[30;46mA" the scan stops at the m, index 7, and goes on with the A.
    if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
      at += 2;
      while (at < text.size() && !(text[at] >= 0x40 && text[at] <= 0x7e))
        ++at;
      continue;
    }
    // A window title: OSC ... BEL.
    if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == ']') {
      // Without a BEL the rest of the text is dropped. The min matters: npos would wrap to 0 at
      // the loop's step and start the scan again.
      at = std::min(text.find('\a', at), text.size());
      continue;
    }
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
      continue;
    plain += text[at];
  }
  return plain;
}

std::vector<Drawn> progress(const std::string &bytes, const std::string &start) {
  // The terminal's autowrap, turned off around a line drawn in place and in
  // a row of blanks, is no part of what is drawn.
  std::string transcript;
  // The match below wants the clearing and the text directly after the cursor move, so a switch
  // between them would hide the line. Each is five bytes: four skipped here, one by the loop.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes.compare(at, 5, "\x1b[?7l") == 0 || bytes.compare(at, 5, "\x1b[?7h") == 0)
      at += 4;
    else
      transcript += bytes[at];
  }
  std::vector<Drawn> drawn;
  for (std::size_t at = transcript.find("\x1b["); at != std::string::npos; at = transcript.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    int row = 0;
    while (i < transcript.size() && std::isdigit(static_cast<unsigned char>(transcript[i])))
      row = row * 10 + (transcript[i++] - '0');
    // Only moves to column 1 count: "\x1b[22;1H" gives row 22, while a move to another column or a
    // colour change is passed over.
    if (transcript.compare(i, 3, ";1H") != 0)
      continue;
    i += 3;
    // Cleared by EL, or, where the terminal does not erase in colour, by a
    // row of blanks between a saved and a restored cursor.
    bool cleared = transcript.compare(i, 3, "\x1b[K") == 0;
    if (cleared) {
      i += 3;
    } else if (transcript.compare(i, 2, "\x1b\x37") == 0) {
      std::size_t restored = transcript.find("\x1b\x38", i);
      // Nothing but blanks may stand between the save and the restore: the first other character
      // after the save must be the restore itself.
      cleared = restored != std::string::npos && transcript.find_first_not_of(' ', i + 2) == restored;
      if (cleared)
        i = restored + 2;
    }
    if (transcript.compare(i, start.size(), start) != 0)
      continue;
    std::size_t end = transcript.find_first_of("\x1b\r\n", i);
    drawn.push_back({row, transcript.substr(i, end == std::string::npos ? std::string::npos : end - i), cleared});
  }
  return drawn;
}

void expectscreen(const Session &session, const std::string &text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(text.substr(begin, end - begin));
  // Text ending in a line feed gives an empty last line here, which is the row the cursor stands
  // on.
  lines.push_back(text.substr(begin));
  const std::size_t height = static_cast<std::size_t>(session.height());
  // With 30 lines in a window of 25 rows, the first five have scrolled off and row 1 shows
  // lines[5].
  std::size_t first = lines.size() > height ? lines.size() - height : 0;
  for (int r = 1; r <= session.height(); ++r) {
    std::size_t at = first + static_cast<std::size_t>(r - 1);
    std::string expected = at < lines.size() ? lines[at] : "";
    // For a line of blanks the search gives npos, and npos + 1 is 0, so the whole line is erased.
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(session.row(r), expected) << "row " << r << "\n" << session.dump();
  }
}

std::string notblackoncyan(const Session &session, bool charactersonly) {
  int wrong = 0;
  std::string first;
  for (int r = 1; r <= session.height(); ++r)
    for (int c = 1; c <= session.width(); ++c) {
      Cell cell = session.cell(r, c);
      if (charactersonly && cell.character == U' ')
        continue;
      // The count goes up only for a wrong cell, and only the first one leaves its place, as in
      // "3, the first at row 2 column 5".
      if ((cell.fg != 0 || cell.bg != 6) && wrong++ == 0)
        first = ", the first at row " + std::to_string(r) + " column " + std::to_string(c);
    }
  return std::to_string(wrong) + first;
}

} // namespace e2e
