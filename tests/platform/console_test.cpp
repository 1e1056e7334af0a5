// The console against a real pseudo-terminal: the bytes it sends, the keys it
// gets, and the terminal mode it leaves behind. The probe runs in the pty of
// the end-to-end harness, whose slave side stays open here, so the terminal
// mode can be read after the probe is gone.
#include <csignal>
#include <string>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "vtpty.h"

namespace {

using namespace e2e;

// The probe in a window of this size, with TERM naming this terminal ("":
// none).
Options probe(std::vector<std::string> args, int columns = 80, int rows = 25, const char *term = "xterm") {
  Options options;
  options.program = CONSOLE_PROBE;
  options.args = std::move(args);
  options.columns = columns;
  options.rows = rows;
  options.env["TERM"] = term;
  return options;
}

// The pty's answers to cursor reports held back for good: the test types
// its own answer, or none.
Options unanswered(std::vector<std::string> args, int columns = 80, int rows = 25) {
  Options options = probe(std::move(args), columns, rows);
  options.holddsr = true;
  return options;
}

bool contains(const Session &session, const std::string &text) {
  return session.transcript().find(text) != std::string::npos;
}

tcflag_t keymode(const struct termios &mode) { return mode.c_lflag & (ICANON | ECHO); }
bool restored(const Session &session) { return keymode(session.mode()) == keymode(session.startmode()); }
bool singlekeys(const Session &session) { return keymode(session.mode()) == 0; }

TEST(Console, SendsColourCursorAndEraseSequences) {
  Session session(probe({"paint"}));
  ASSERT_TRUE(session.waitoutput("X\r\n")) << session.transcript();
  // 0x30 is black on cyan; 0x9e yellow (bright brown) on blue, blinking.
  EXPECT_TRUE(contains(session, "\x1b[0;30;46m\x1b[5;1H\x1b[K")) << session.transcript();
  EXPECT_FALSE(contains(session, "\x1b[1;81H"));
  EXPECT_FALSE(contains(session, "\x1b[26;1H"));
  EXPECT_TRUE(contains(session, "\x1b[0;93;44;5mX"));
  EXPECT_EQ(session.wait(), 0);
}

TEST(Console, CursorRowComesFromTheTerminalAndKeysBeforeItStay) {
  Session session(unanswered({"wherey"}));
  ASSERT_TRUE(session.waitoutput("\x1b[6n"));
  // A key typed before the terminal answers, then the answer.
  session.type("k\x1b[7;1R");
  ASSERT_TRUE(session.waitoutput("done"));
  EXPECT_TRUE(contains(session, "row=7\r\nkey=107\r\ndone")) << session.transcript();
}

TEST(Console, CursorRowIsFollowedWhenTheTerminalNeverAnswers) {
  Session session(unanswered({"wherey"}));
  // Three line feeds from the top row, and no answer within the wait.
  ASSERT_TRUE(session.waitoutput("done"));
  EXPECT_TRUE(contains(session, "row=4\r\n")) << session.transcript();
}

// What the terminfo entry says decides the bytes. Where it lacks bce, EL
// would erase in the terminal's own colours: clreol writes a row of blanks in
// the current ones instead, with autowrap off and the cursor put back. A
// terminal without colours gets no SGR and EL; a TERM that names no entry is
// taken for a VT100, the same; one without cursor moves (dumb) gets the text
// alone. Only xterm's title stack (the XT flag) gets a title, given back at
// the end. The whole of what the terminal received is spelt out.
TEST(Console, SendsWhatTheTerminalCanDo) {
  const std::string paint = "\x1b[0;30;46m\x1b[5;1H\x1b[K\x1b[0;93;44;5mX\r\n\x1b[0m";
  // In a window of 132 x 43, column 81 and row 26 are on the screen.
  auto blanks = [](std::size_t columns, const std::string &moves) {
    return "\x1b[0;30;46m\x1b[5;1H\x1b\x37\x1b[?7l" + std::string(columns, ' ') + "\x1b[?7h\x1b\x38" + moves +
           "\x1b[0;93;44;5mX\r\n\x1b[0m";
  };
  struct Case {
    const char *term;
    int columns, rows;
    std::string bytes;
  } cases[] = {
      {"xterm", 80, 25, "\x1b[22;0t\x1b]2;zantorix: /dev/fd0\a" + paint + "\x1b[23;0t"},
      {"linux", 80, 25, paint},
      {"screen", 80, 25, blanks(80, "")},
      {"tmux-256color", 132, 43, blanks(132, "\x1b[1;81H\x1b[26;1H")},
      {"vt220", 80, 25, "\x1b[5;1H\x1b[KX\r\n"},
      {"vt100", 80, 25, "\x1b[5;1H\x1b[KX\r\n"},
      {"", 80, 25, "\x1b[5;1H\x1b[KX\r\n"},
      {"no-such-term", 80, 25, "\x1b[5;1H\x1b[KX\r\n"},
      {"dumb", 80, 25, "X\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.term);
    Options options = probe({"paint"}, c.columns, c.rows, c.term);
    options.env["ZANTORIX_DRIVE_A"] = "";
    Session session(options);
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(session.transcript(), c.bytes);
  }
}

// Rows that the program's texts scroll in: on a terminal without bce they
// come in the terminal's own colours, so each is painted, from the line feed
// that brings it in, or from the wrap at the bottom row, made a line feed.
// The way out, in the shell's colours, ends the row the text left unended.
TEST(Console, RowsScrolledInArePaintedWhereTheTerminalDoesNotEraseInColour) {
  const std::string paint = "\x1b\x37\x1b[?7l" + std::string(20, ' ') + "\x1b[?7h\x1b\x38";
  const std::string x20(20, 'x');
  struct Case {
    const char *term;
    std::string bytes;
  } cases[] = {
      {"screen", "\x1b[0;30;46m\x1b[5;1Ha\r\n" + paint + "b\r\n" + paint + x20 + "\r\n" + paint + "x\x1b[0m\r\r\n"},
      {"linux", "\x1b[0;30;46m\x1b[5;1Ha\r\nb\r\n" + x20 + "x\x1b[0m\r\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.term);
    Session session(probe({"scroll", "20"}, 20, 5, c.term));
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(session.transcript(), c.bytes);
  }
}

// The title names drive A as ZANTORIX_DRIVE_A gives it, with control
// characters left out: C0, DEL and C1 (in UTF-8) would end or garble it.
TEST(Console, TitleLeavesControlCharactersOut) {
  Options options = probe({"paint"});
  options.env["ZANTORIX_DRIVE_A"] = "/dev/s\x1b]d\x07"
                                    "b\x7f\xc2\x9c\xc3\xa9\x01";
  Session session(options);
  EXPECT_EQ(session.wait(), 0);
  const std::string title = "\x1b[22;0t\x1b]2;zantorix: /dev/s]db\xc3\xa9\a\x1b[";
  EXPECT_EQ(session.transcript().substr(0, title.size()), title);
}

// The screen is the window: moves are judged against its size.
TEST(Console, PlacesOffTheWindowAreIgnored) {
  struct Case {
    int columns, rows;
    std::vector<std::pair<int, int>> kept, ignored; // column, row
  } cases[] = {
      {80, 24, {{80, 24}, {1, 1}}, {{1, 25}, {81, 1}}},
      {132, 43, {{132, 43}, {1, 26}, {81, 1}}, {{133, 1}, {1, 44}, {0, 5}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    std::vector<std::string> args{"goto"};
    for (const auto &places : {c.kept, c.ignored})
      for (auto [column, row] : places) {
        args.push_back(std::to_string(column));
        args.push_back(std::to_string(row));
      }
    Session session(probe(args, c.columns, c.rows));
    ASSERT_TRUE(session.waitoutput("done"));
    auto move = [](std::pair<int, int> place) {
      return "\x1b[" + std::to_string(place.second) + ";" + std::to_string(place.first) + "H|";
    };
    for (auto place : c.kept)
      EXPECT_TRUE(contains(session, move(place))) << place.first << "," << place.second;
    for (auto place : c.ignored)
      EXPECT_FALSE(contains(session, move(place))) << place.first << "," << place.second;
  }
}

// A move to a row that the window had only after a resize while the probe
// waited for a key.
TEST(Console, AResizedWindowCountsFromTheNextMove) {
  Session session(probe({"resize"}));
  ASSERT_TRUE(session.waitoutput("ready"));
  session.resize(132, 43);
  session.type("k");
  ASSERT_TRUE(session.waitoutput("X\r\n"));
  EXPECT_TRUE(contains(session, "\x1b[40;1HX")) << session.transcript();
}

// A line drawn in place when the window shrinks to 30 x 10 under it, while
// the probe waits: the line keeps to the row the terminal moved it to, as
// its answer to the cursor report tells. A terminal that cuts its rows
// (xterm) keeps the line on one row, the cursor at its last column; one that
// rewraps them (tmux) moves the line's tail onto the row below, the cursor
// behind it, and that row is blanked, since the redraws, cut, go to the
// first. A larger window gets the rows it brought in below painted.
TEST(Console, ALineDrawnInPlaceKeepsToTheRowsTheTerminalMovedItTo) {
  struct Case {
    const char *name;
    int columns, rows;
    const char *answer;
    int row;
    std::string after; // sent once the answer came, before the next redraw
  } cases[] = {
      {"cut", 30, 10, "\x1b[10;30R", 10, ""},
      {"rewrapped", 30, 10, "\x1b[10;15R", 9, "\x1b[10;1H\x1b[K\x1b[10;15H"},
      {"larger", 80, 27, "\x1b[20;45R", 20,
       "\x1b[21;1H\x1b[K\x1b[22;1H\x1b[K\x1b[23;1H\x1b[K\x1b[24;1H\x1b[K\x1b[25;1H\x1b[K\x1b[26;1H\x1b[K"
       "\x1b[27;1H\x1b[K\x1b[20;45H"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Session session(unanswered({"inplace"}));
    ASSERT_TRUE(session.waitoutput("LAST floppy **"));
    session.resize(c.columns, c.rows);
    ASSERT_TRUE(session.waitdsr());
    const std::size_t asked = session.mark();
    session.type(c.answer);
    session.type("k");
    const std::string row = "row=" + std::to_string(c.row) + "\r\n";
    ASSERT_TRUE(session.waitoutput(row, asked)) << session.transcript();
    // The redraw after the key turns autowrap off, the line's end on.
    const std::string sent = session.transcript().substr(asked);
    EXPECT_EQ(sent.substr(0, sent.find(row) + row.size()), c.after + "\x1b[?7l\x1b[?7h\r\n" + row) << sent;
  }
}

// ^Z at a line prompt with "sr" typed, as a shell's job, and a continue:
// the prompt and the typed text are shown again at the start of a row of
// their own below what the shell printed, the cursor report telling where
// that is: a line end first where the shell left its cursor past column 1
// (a job control that leaves its prompt without a line feed). The line is
// what the screen showed.
TEST(Console, AContinueShowsTheLineAgainOnARowOfItsOwn) {
  struct Case {
    const char *name;
    const char *answer;
    std::string shown;
  } cases[] = {
      {"MidRow", "\x1b[12;5R", "\x1b[6n\r\nname? > sr"},
      {"AtColumnOne", "\x1b[12;1R", "\x1b[6nname? > sr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options = unanswered({"line"});
    options.asjob = true;
    Session session(options);
    ASSERT_TRUE(session.waitoutput("name? > "));
    session.type("sr");
    ASSERT_TRUE(session.waitoutput("sr"));
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.waituntil([&] { return session.state() == 'T'; }));
    const std::size_t stopped = session.mark();
    session.signal(SIGCONT);
    ASSERT_TRUE(session.waitoutput("\x1b[6n", stopped)) << session.transcript();
    session.type(c.answer);
    ASSERT_TRUE(session.waitoutput(c.shown, stopped)) << session.transcript();
    session.type("c\r");
    ASSERT_TRUE(session.waitoutput("line=[src]")) << session.transcript();
    EXPECT_EQ(session.wait(), 0);
  }
}

// NO_COLOR, when set and not empty, asks for no colour: no SGR is sent, as
// on a terminal without colours; set but empty, it asks nothing.
TEST(Console, NoColourMeansNoColourCodes) {
  for (const char *value : {"1", ""}) {
    SCOPED_TRACE(std::string("NO_COLOR=") + value);
    Options options = probe({"paint"});
    options.env["NO_COLOR"] = value;
    options.env["ZANTORIX_DRIVE_A"] = "";
    Session session(options);
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(contains(session, "\x1b[0;30;46m"), value[0] == '\0') << session.transcript();
    EXPECT_EQ(contains(session, "\x1b[0m"), value[0] == '\0') << session.transcript();
  }
}

// A terminal that reports a row below the bottom the kernel gave (a serial
// line's window taller than it was told) has that row: a move to it is made.
TEST(Console, ARowTheTerminalReportedIsOnTheScreen) {
  Session session(unanswered({"reported"}));
  ASSERT_TRUE(session.waitoutput("\x1b[6n"));
  session.type("\x1b[29;1R");
  ASSERT_TRUE(session.waitoutput("here"));
  EXPECT_TRUE(contains(session, "\x1b[6n\x1b[29;1Hhere\r\n")) << session.transcript();
}

TEST(Console, CursorRowBelowRowTwentyFiveIsTheTerminalsAnswer) {
  Session session(unanswered({"wherey"}, 132, 43));
  ASSERT_TRUE(session.waitoutput("\x1b[6n"));
  session.type("\x1b[40;1R");
  ASSERT_TRUE(session.waitoutput("done"));
  EXPECT_TRUE(contains(session, "row=40\r\n")) << session.transcript();
}

// Without an answer the row is followed through the texts as the window
// shows them: a line feed on the bottom row scrolls, a character past the
// last column goes on at the start of the next row, and a full row's line
// feed moves once.
TEST(Console, CursorRowIsFollowedThroughTheWindow) {
  struct Case {
    int columns, rows;
    std::vector<std::string> texts;
    int row;
  } cases[] = {
      {80, 43, {std::string(50, '\n')}, 43},
      {80, 25, {std::string(80, 'x'), "\n"}, 2},
      {40, 25, {std::string(100, 'x')}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    std::vector<std::string> args{"follow"};
    args.insert(args.end(), c.texts.begin(), c.texts.end());
    Session session(unanswered(args, c.columns, c.rows));
    EXPECT_EQ(session.wait(), 0);
    const std::string &out = session.transcript();
    const std::string row = "row=" + std::to_string(c.row) + "\r\n";
    EXPECT_EQ(out.substr(out.rfind("row="), row.size()), row);
  }
}

TEST(Console, CursorAndFunctionKeysGiveTwoCodes) {
  struct Case {
    const char *bytes;
    std::vector<int> codes;
  } cases[] = {
      {"\x1b[A", {0, 72}},  {"\x1b[B", {0, 80}}, {"\x1bOP", {0, 59}}, {"\x1b[24~", {0, 134}},
      {"\x1b[3~", {0, 83}}, {"a", {97}},         {"\x1b", {27}},      {"\x1bx", {27, 120}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    Session session(probe({"keys", std::to_string(c.codes.size())}));
    ASSERT_TRUE(session.waitoutput("ready"));
    session.type(c.bytes);
    std::string expected;
    for (int code : c.codes)
      expected += "key=" + std::to_string(code) + "\r\n";
    ASSERT_TRUE(session.waitoutput("kbhit=")) << session.transcript();
    EXPECT_TRUE(contains(session, expected + "kbhit=0")) << session.transcript();
  }
}

// No terminal at all, as under CI: the keys come through a pipe, each byte
// is a key, and an escape sequence is no cursor key.
std::string piped(std::vector<std::string> args, const std::string &input) {
  ScratchDir dir;
  Options options = probe(std::move(args));
  options.terminal = false;
  options.input = Input::PIPE;
  options.stdoutfile = dir / "out";
  Session session(options);
  session.type(input);
  session.closeinput();
  EXPECT_EQ(session.wait(), 0);
  return session.fileoutput();
}

TEST(Console, PipedBytesAreKeysAndANulIsOneKeyOfTwoCodes) {
  using namespace std::string_literals;
  EXPECT_EQ(piped({"line"}, "ab\0cd\n"s), "name? > line=[abcd] result=0\n");
  EXPECT_EQ(piped({"keys", "5"}, "\x1b[A\0"s), "ready\nkey=27\nkey=91\nkey=65\nkey=0\nkey=3\nkbhit=0\n");
}

TEST(Console, LineIsEchoedAndEdited) {
  Session session(probe({"line"}));
  ASSERT_TRUE(session.waitoutput("name? > "));
  session.type("abx\x7f"
               "c\r");
  ASSERT_TRUE(session.waitoutput("result="));
  EXPECT_TRUE(contains(session, "abx\b \bc\r\nline=[abc] result=0")) << session.transcript();
}

TEST(Console, TerminalModeIsRestoredOnEveryWayOut) {
  struct Case {
    const char *name;
    int signal; // 0: a key and a normal return
  } cases[] = {{"return", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Session session(probe({"wait"}));
    ASSERT_TRUE(session.waitoutput("ready"));
    EXPECT_TRUE(singlekeys(session));
    if (c.signal == 0)
      session.type("x");
    else
      session.signal(c.signal);
    EXPECT_EQ(session.wait(), c.signal == 0 ? 0 : killedby(c.signal));
    EXPECT_TRUE(restored(session));
  }
}

TEST(Console, StopAndContinueLeaveAndReenterSingleKeys) {
  // As a shell's job: a stop signal then stops the probe for real.
  Options options = probe({"wait"});
  options.asjob = true;
  Session session(options);
  ASSERT_TRUE(session.waitoutput("ready"));
  session.signal(SIGTSTP);
  ASSERT_TRUE(session.waituntil([&] { return session.state() == 'T'; }));
  EXPECT_TRUE(restored(session));
  session.signal(SIGCONT);
  EXPECT_TRUE(session.waituntil([&] { return singlekeys(session); }));
  session.type("x");
  ASSERT_TRUE(session.waitoutput("after")) << session.transcript() << " state " << session.state();
  EXPECT_EQ(session.wait(), 0);
  EXPECT_TRUE(restored(session));
}

} // namespace
