// The built program in windows other than 80 x 25, in one that is made
// larger while it runs, and on a terminal that does not erase in colour: the
// screen is the window, and each progress line stays on its row.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobrun.h"

namespace {

using namespace e2e;

constexpr int DISKETTES = 3;

// The texts that option 2 prints for three diskettes from clone.img, up to
// the menu's prompt after them; each diskette's progress line as it is left.
std::string optiontwotexts() {
  std::string text = "2\n" + ASK_CLONE + "clone.img\n" + ASK_FLOPPIES + std::to_string(DISKETTES) + "\n";
  for (int n = 1; n <= DISKETTES; ++n) {
    text += "\n" + OVERWRITE + "\n" + INSERT_FLOPPY;
    text += "\nRunning...\n\nFloppy " + std::to_string(n) + " of " + std::to_string(DISKETTES) +
            "     Clone file: clone.img\n";
    text += (n == DISKETTES ? LAST_WRITTEN : "Writing track 80 of 80") + "\n";
    text += "\nFloppy disk made OK from the clone file: clone.img\n";
  }
  return text + MENU;
}

// The window's row of each diskette's progress line: the row below its
// "Floppy N of 3" line, in a window of `rows` that shows the last lines.
std::vector<int> progressrows(const std::string &text, int rows) {
  std::vector<int> found;
  for (int n = 1; n <= DISKETTES; ++n) {
    std::string floppy = "Floppy " + std::to_string(n) + " of " + std::to_string(DISKETTES);
    std::string before = text.substr(0, text.find('\n', text.find(floppy)) + 1);
    int line = 1;
    for (char ch : before)
      line += ch == '\n';
    found.push_back(std::min(line, rows));
  }
  return found;
}

// Writes three diskettes through the menu, the terminal answering the
// writer's row queries, and checks where each redraw and each final text
// went: all 81 of a diskette to its row.
void writethree(Session &session, const std::string &before) {
  ASSERT_TRUE(converse(
      session, {{SELECT, "2\r"}, {ASK_CLONE, "clone.img\r"}, {ASK_FLOPPIES, std::to_string(DISKETTES) + "\r"}}));
  std::size_t start = session.mark();
  for (int n = 1; n <= DISKETTES; ++n) {
    ASSERT_TRUE(session.prompted(INSERT_FLOPPY)) << session.dump();
    session.type(" ");
  }
  ASSERT_TRUE(session.prompted(SELECT)) << session.dump();

  const std::string text = before + optiontwotexts();
  expectscreen(session, text);
  std::vector<int> rows = progressrows(text, session.height());
  std::vector<Drawn> drawn = progress(session.transcript().substr(start), "Writing track ");
  ASSERT_EQ(drawn.size(), static_cast<std::size_t>(DISKETTES * 81)) << session.dump();
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    std::size_t diskette = i / 81;
    bool final = i % 81 == 80;
    EXPECT_EQ(drawn[i].row, rows[diskette]) << "diskette " << diskette + 1 << ": " << drawn[i].text;
    EXPECT_EQ(drawn[i].cleared, !final) << "diskette " << diskette + 1 << ": " << drawn[i].text;
  }
}

struct Window {
  int columns, rows;
  const char *term;
  bool serial = false; // the kernel knows no size (0 x 0), as on a serial line
};

void PrintTo(const Window &w, std::ostream *out) {
  *out << w.columns << "x" << w.rows << " " << w.term << (w.serial ? " serial" : "");
}

class Windows : public ::testing::TestWithParam<Window> {};

// Painted to the last row and column, the menu at the top, and three
// diskettes written: more than a window of 24 or 25 rows holds, less than
// one of 60.
TEST_P(Windows, ArePaintedWholeAndKeepEachProgressLineOnItsRow) {
  const Window &window = GetParam();
  ScratchDir dir;
  cloneandblank(dir);
  Options options = zantorix(dir);
  options.columns = window.columns;
  options.rows = window.rows;
  options.env["TERM"] = window.term;
  options.sizeunset = window.serial;
  Session session(options);
  ASSERT_TRUE(session.prompted(SELECT)) << session.dump();
  expectscreen(session, MENU);
  // A terminal without colours keeps its own; the others are black on cyan.
  const bool colours = std::string(window.term) != "vt220";
  const std::string everycell = std::to_string(window.columns * window.rows) + ", the first at row 1 column 1";
  EXPECT_EQ(notblackoncyan(session), colours ? "0" : everycell) << session.dump();

  writethree(session, MENU);
  EXPECT_EQ(notblackoncyan(session), colours ? "0" : everycell) << session.dump();
  // Where the terminal erases in colour, or has none, every clearing is EL;
  // elsewhere it is blanks.
  bool erasesincolour = std::string(window.term) != "screen";
  EXPECT_EQ(session.transcript().find("\x1b[K") != std::string::npos, erasesincolour);
  EXPECT_EQ(session.transcript().find("\x1b[0;") != std::string::npos, colours);
  session.type("9\r");
  EXPECT_EQ(session.wait(), 0) << session.dump();
  drivewritten(dir, session);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Windows,
                         ::testing::Values(Window{80, 24, "xterm"}, Window{132, 43, "xterm"}, Window{100, 60, "xterm"},
                                           Window{80, 25, "screen"}, Window{132, 43, "screen"},
                                           Window{132, 43, "xterm", true}, Window{80, 25, "vt220"},
                                           Window{132, 43, "vt220", true}),
                         [](const ::testing::TestParamInfo<Window> &param) {
                           return std::string(param.param.term) + "_" + std::to_string(param.param.columns) + "x" +
                                  std::to_string(param.param.rows) + (param.param.serial ? "_serial" : "");
                         });

// Made larger at the menu: the rows below the old bottom row take the
// progress lines and the texts after them.
TEST(Windows, MadeLargerWhileTheProgramRuns) {
  ScratchDir dir;
  cloneandblank(dir);
  Session session(zantorix(dir));
  ASSERT_TRUE(session.prompted(SELECT)) << session.dump();
  session.resize(132, 43);
  writethree(session, MENU);
  // The rows the window gained were never painted; what is printed on them is.
  EXPECT_EQ(notblackoncyan(session, true), "0") << session.dump();
  session.type("9\r");
  EXPECT_EQ(session.wait(), 0) << session.dump();
  drivewritten(dir, session);
}

// A window narrower than the last diskette's progress line (44 characters
// with "** LAST floppy **"), as a split pane: the line is cut at the window's
// edge, so each redraw stays on its one row and nothing scrolls; the
// messages around it wrap as the terminal wraps them.
TEST(Windows, NarrowerThanTheProgressLineCutIt) {
  ScratchDir dir;
  cloneandblank(dir);
  Options options = zantorix(dir, {"clone.img"});
  options.columns = 40;
  options.rows = 15;
  Session session(options);
  ASSERT_TRUE(session.prompted("press any key...")) << session.dump();
  session.type(" ");
  EXPECT_EQ(session.wait(), 0) << session.dump();
  // The last two line feeds scrolled the banner's two blank rows away.
  EXPECT_EQ(session.screen(), "***** Zantorix     version 1.1 *****\n\n\n"
                              "WARNING:the previous contents of floppy\nwill be overwritten!\n"
                              "Insert a formatted floppy into drive A a\nnd press any key...\n"
                              "Running...\n\nFloppy 1 of 1     Clone file: clone.img\n"
                              "Writing track 80 of 80     ** LAST flopp\n\n"
                              "Floppy disk made OK from the clone file:\n clone.img\n\n")
      << session.dump();
  drivewritten(dir, session);
}

// A terminal that cannot move its cursor (TERM=dumb) gets the texts alone:
// no sequence at all, and each redraw of the progress line goes back over
// it with a carriage return, so the screen reads as the texts do.
TEST(Windows, DumbTerminalGetsTheTextsAlone) {
  ScratchDir dir;
  cloneandblank(dir);
  Options options = zantorix(dir, {"clone.img"});
  options.env["TERM"] = "dumb";
  Session session(options);
  ASSERT_TRUE(session.prompted(INSERT_FLOPPY)) << session.dump();
  session.type(" ");
  EXPECT_EQ(session.wait(), 0) << session.dump();
  EXPECT_EQ(session.transcript().find('\x1b'), std::string::npos);
  EXPECT_EQ(session.screen().substr(0, session.screen().find("\n\n\n\n")),
            "\n\n***** Zantorix     version 1.1 *****\n\n"
            "\nWARNING:the previous contents of floppy will be overwritten!\n"
            "Insert a formatted floppy into drive A and press any key...\n"
            "Running...\n\nFloppy 1 of 1     Clone file: clone.img\n" +
                LAST_WRITTEN + "\n\nFloppy disk made OK from the clone file: clone.img")
      << session.dump();
  drivewritten(dir, session);
}

} // namespace
