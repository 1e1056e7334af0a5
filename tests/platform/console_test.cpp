// The console against a real pseudo-terminal: the bytes it sends, the keys it
// gets, and the terminal mode it leaves behind.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Window {
  unsigned short columns, rows;
};

// The probe in a pty of 80 x 25 (or `window`), with TERM=xterm (or `term`;
// nullptr: unset). The slave stays open here, so the terminal mode can be
// read after the probe is gone. Cursor queries are answered with row 7, or
// `answerrow`.
class Pty {
public:
  explicit Pty(std::vector<std::string> args, bool answerdsr = true, Window window = {80, 25},
               const char *term = "xterm")
      : answer(answerdsr) {
    struct winsize size = {window.rows, window.columns, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
      std::abort();
    tcgetattr(slave, &original);
    int pidpipe[2];
    if (pipe(pidpipe) != 0)
      std::abort();
    child = fork();
    if (child == 0) {
      // A session leader with the probe in a process group of its own, as a
      // shell runs a job: a stop signal then stops the probe for real.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN); // taking the foreground from the background
        tcsetpgrp(slave, getpid());
        signal(SIGTTOU, SIG_DFL);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        if (term != nullptr)
          setenv("TERM", term, 1);
        else
          unsetenv("TERM");
        std::vector<char *> argv{const_cast<char *>(CONSOLE_PROBE)};
        for (auto &a : args)
          argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
      }
      (void)!write(pidpipe[1], &job, sizeof job);
      int status = 0;
      waitpid(job, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    (void)!read(pidpipe[0], &probe, sizeof probe);
    close(pidpipe[0]);
    close(pidpipe[1]);
  }
  ~Pty() {
    if (child > 0) {
      kill(probe, SIGKILL);
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    close(master);
    close(slave);
  }

  // Reads until `text` has appeared, for at most five seconds.
  bool waitfor(const std::string &text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      pump(50);
    }
    return true;
  }
  void type(const std::string &keys) { (void)!write(master, keys.data(), keys.size()); }
  // As a terminal window resized by its user: the probe gets SIGWINCH.
  void resize(Window window) {
    struct winsize size = {window.rows, window.columns, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
  }

  int exitstatus() {
    for (int i = 0; i < 100; ++i) {
      pump(50);
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
  pid_t pid() const { return probe; }
  // The probe's state letter in /proc: 'T' while it is stopped.
  char state() const {
    FILE *f = std::fopen(("/proc/" + std::to_string(probe) + "/stat").c_str(), "r");
    if (f == nullptr)
      return '?';
    char line[512] = "";
    (void)!std::fgets(line, sizeof line, f);
    std::fclose(f);
    const char *close = std::strrchr(line, ')');
    return close != nullptr && close[1] == ' ' ? close[2] : '?';
  }
  bool restored() {
    struct termios now;
    tcgetattr(slave, &now);
    return (now.c_lflag & (ICANON | ECHO)) == (original.c_lflag & (ICANON | ECHO));
  }
  bool raw() {
    struct termios now;
    tcgetattr(slave, &now);
    return (now.c_lflag & (ICANON | ECHO)) == 0;
  }

  std::string output;
  int dsrs = 0;
  int answerrow = 7;

private:
  void pump(int milliseconds) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0)
      return;
    char chunk[4096];
    ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0)
      return;
    output.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t at; (at = output.find("\x1b[6n", scanned)) != std::string::npos;) {
      scanned = at + 4;
      ++dsrs;
      if (answer)
        type("\x1b[" + std::to_string(answerrow) + ";1R");
    }
  }
  int master = -1, slave = -1;
  pid_t child = -1;
  pid_t probe = -1;
  struct termios original;
  bool answer;
  std::size_t scanned = 0;
};

TEST(Console, SendsColourCursorAndEraseSequences) {
  Pty pty({"paint"});
  ASSERT_TRUE(pty.waitfor("X\r\n"));
  // 0x30 is black on cyan; 0x9e yellow (bright brown) on blue, blinking.
  EXPECT_NE(pty.output.find("\x1b[0;30;46m\x1b[5;1H\x1b[K"), std::string::npos) << pty.output;
  EXPECT_EQ(pty.output.find("\x1b[1;81H"), std::string::npos);
  EXPECT_EQ(pty.output.find("\x1b[26;1H"), std::string::npos);
  EXPECT_NE(pty.output.find("\x1b[0;93;44;5mX"), std::string::npos);
  EXPECT_EQ(pty.exitstatus(), 0);
}

TEST(Console, CursorRowComesFromTheTerminalAndKeysBeforeItStay) {
  Pty pty({"wherey"}, false);
  ASSERT_TRUE(pty.waitfor("\x1b[6n"));
  // A key typed before the terminal answers, then the answer.
  pty.type("k\x1b[7;1R");
  ASSERT_TRUE(pty.waitfor("done"));
  EXPECT_NE(pty.output.find("row=7\r\nkey=107\r\ndone"), std::string::npos) << pty.output;
}

TEST(Console, CursorRowIsFollowedWhenTheTerminalNeverAnswers) {
  Pty pty({"wherey"}, false);
  // Three line feeds from the top row, and no answer within the wait.
  ASSERT_TRUE(pty.waitfor("done"));
  EXPECT_NE(pty.output.find("row=4\r\n"), std::string::npos) << pty.output;
}

// Where the terminfo entry lacks bce, EL would erase in the terminal's own
// colours: clreol writes a row of blanks in the current ones instead, with
// autowrap off and the cursor put back. Elsewhere, and where the terminal is
// unknown, it stays the three bytes of EL.
TEST(Console, ClearingWritesBlanksWhereTheTerminalDoesNotEraseInColour) {
  const std::string el = "\x1b[K";
  auto blanks = [](std::size_t columns) { return "\x1b\x37\x1b[?7l" + std::string(columns, ' ') + "\x1b[?7h\x1b\x38"; };
  struct Case {
    const char *term;
    Window window;
    std::string erase;
  } cases[] = {
      {"xterm", {80, 25}, el},        {"linux", {80, 25}, el},          {nullptr, {80, 25}, el},
      {"no-such-term", {80, 25}, el}, {"screen", {80, 25}, blanks(80)}, {"tmux-256color", {132, 43}, blanks(132)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "TERM unset" : c.term);
    Pty pty({"paint"}, true, c.window, c.term);
    ASSERT_TRUE(pty.waitfor("X\r\n"));
    EXPECT_NE(pty.output.find("\x1b[0;30;46m\x1b[5;1H" + c.erase + "\x1b["), std::string::npos) << pty.output;
    EXPECT_EQ(pty.exitstatus(), 0);
  }
}

// The screen is the window: moves are judged against its size.
TEST(Console, PlacesOffTheWindowAreIgnored) {
  struct Case {
    Window window;
    std::vector<std::pair<int, int>> kept, ignored; // column, row
  } cases[] = {
      {{80, 24}, {{80, 24}, {1, 1}}, {{1, 25}, {81, 1}}},
      {{132, 43}, {{132, 43}, {1, 26}, {81, 1}}, {{133, 1}, {1, 44}, {0, 5}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.window.columns) + " x " + std::to_string(c.window.rows));
    std::vector<std::string> args{"goto"};
    for (const auto &places : {c.kept, c.ignored})
      for (auto [column, row] : places) {
        args.push_back(std::to_string(column));
        args.push_back(std::to_string(row));
      }
    Pty pty(args, true, c.window);
    ASSERT_TRUE(pty.waitfor("done"));
    auto move = [](std::pair<int, int> place) {
      return "\x1b[" + std::to_string(place.second) + ";" + std::to_string(place.first) + "H|";
    };
    for (auto place : c.kept)
      EXPECT_NE(pty.output.find(move(place)), std::string::npos) << place.first << "," << place.second;
    for (auto place : c.ignored)
      EXPECT_EQ(pty.output.find(move(place)), std::string::npos) << place.first << "," << place.second;
  }
}

// A move to a row that the window had only after a resize while the probe
// waited for a key.
TEST(Console, AResizedWindowCountsFromTheNextMove) {
  Pty pty({"resize"});
  ASSERT_TRUE(pty.waitfor("ready"));
  pty.resize({132, 43});
  pty.type("k");
  ASSERT_TRUE(pty.waitfor("X\r\n"));
  EXPECT_NE(pty.output.find("\x1b[40;1HX"), std::string::npos) << pty.output;
}

TEST(Console, CursorRowBelowRowTwentyFiveIsTheTerminalsAnswer) {
  Pty pty({"wherey"}, true, {132, 43});
  pty.answerrow = 40;
  ASSERT_TRUE(pty.waitfor("done"));
  EXPECT_NE(pty.output.find("row=40\r\n"), std::string::npos) << pty.output;
}

// Without an answer the row is followed through the texts as the window
// shows them: a line feed on the bottom row scrolls, a character past the
// last column goes on at the start of the next row, and a full row's line
// feed moves once.
TEST(Console, CursorRowIsFollowedThroughTheWindow) {
  struct Case {
    Window window;
    std::vector<std::string> texts;
    int row;
  } cases[] = {
      {{80, 43}, {std::string(50, '\n')}, 43},
      {{80, 25}, {std::string(80, 'x'), "\n"}, 2},
      {{40, 25}, {std::string(100, 'x')}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.window.columns) + " x " + std::to_string(c.window.rows));
    std::vector<std::string> args{"follow"};
    args.insert(args.end(), c.texts.begin(), c.texts.end());
    Pty pty(args, false, c.window);
    ASSERT_TRUE(pty.waitfor("row="));
    EXPECT_EQ(pty.exitstatus(), 0);
    std::string tail = pty.output.substr(pty.output.rfind("row="));
    EXPECT_EQ(tail, "row=" + std::to_string(c.row) + "\r\n");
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
    Pty pty({"keys", std::to_string(c.codes.size())});
    ASSERT_TRUE(pty.waitfor("ready"));
    pty.type(c.bytes);
    std::string expected;
    for (int code : c.codes)
      expected += "key=" + std::to_string(code) + "\r\n";
    ASSERT_TRUE(pty.waitfor("kbhit=")) << pty.output;
    EXPECT_NE(pty.output.find(expected + "kbhit=0"), std::string::npos) << pty.output;
  }
}

// The probe with a pipe for its keys and one for its output, no terminal:
// each byte is a key, an escape sequence is no cursor key.
std::string piped(const std::vector<std::string> &args, const std::string &input) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    std::abort();
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char *> argv{const_cast<char *>(CONSOLE_PROBE)};
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    setsid(); // no controlling terminal, as under CI
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  std::string output;
  char chunk[4096];
  for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
    output.append(chunk, static_cast<std::size_t>(got));
  close(out[0]);
  waitpid(child, nullptr, 0);
  return output;
}

TEST(Console, PipedBytesAreKeysAndANulIsOneKeyOfTwoCodes) {
  using namespace std::string_literals;
  EXPECT_EQ(piped({"line"}, "ab\0cd\n"s), "name? > line=[abcd] result=0\n");
  EXPECT_EQ(piped({"keys", "5"}, "\x1b[A\0"s), "ready\nkey=27\nkey=91\nkey=65\nkey=0\nkey=3\nkbhit=0\n");
}

TEST(Console, LineIsEchoedAndEdited) {
  Pty pty({"line"});
  ASSERT_TRUE(pty.waitfor("name? > "));
  pty.type("abx\x7f"
           "c\r");
  ASSERT_TRUE(pty.waitfor("result="));
  EXPECT_NE(pty.output.find("abx\b \bc\r\nline=[abc] result=0"), std::string::npos) << pty.output;
}

TEST(Console, TerminalModeIsRestoredOnEveryWayOut) {
  struct Case {
    const char *name;
    int signal; // 0: a key and a normal return
  } cases[] = {{"return", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty({"wait"});
    ASSERT_TRUE(pty.waitfor("ready"));
    EXPECT_TRUE(pty.raw());
    if (c.signal == 0)
      pty.type("x");
    else
      kill(pty.pid(), c.signal);
    int status = pty.exitstatus();
    EXPECT_EQ(status, c.signal == 0 ? 0 : 128 + c.signal);
    EXPECT_TRUE(pty.restored());
  }
}

TEST(Console, StopAndContinueLeaveAndReenterSingleKeys) {
  Pty pty({"wait"});
  ASSERT_TRUE(pty.waitfor("ready"));
  kill(pty.pid(), SIGTSTP);
  for (int i = 0; i < 200 && pty.state() != 'T'; ++i)
    usleep(10000);
  ASSERT_EQ(pty.state(), 'T');
  EXPECT_TRUE(pty.restored());
  kill(pty.pid(), SIGCONT);
  for (int i = 0; i < 100 && !pty.raw(); ++i)
    usleep(10000);
  EXPECT_TRUE(pty.raw());
  pty.type("x");
  ASSERT_TRUE(pty.waitfor("after"));
  EXPECT_EQ(pty.exitstatus(), 0);
  EXPECT_TRUE(pty.restored());
}

} // namespace
