// Runs a program the way a user or a script would: in a pseudo-terminal (a
// window of 80 x 25 unless asked otherwise) whose output is rendered by
// libvterm, or with its output going to a file and its keys coming through a
// pipe.
//
// Every wait is for content (text on the screen, text in the output file, the
// program's exit) and ends after a bounded time. While a wait runs, the
// terminal's output is read and rendered, so the program never blocks on a
// full pty, and its cursor-position queries (DSR, ESC [ 6 n) are answered
// through the pty, as a terminal would, unless the test holds the answers back.
#ifndef ZANTORIX_TESTS_COMMON_VTPTY_H
#define ZANTORIX_TESTS_COMMON_VTPTY_H

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using Duration = std::chrono::milliseconds;
inline constexpr Duration WAIT{5000}; // for any one piece of content

// Exit statuses as a shell reports them: the exit code, or 128 + the signal.
inline constexpr int NOT_ENDED = -1; // still running when the wait gave up
inline constexpr int killedby(int signal) { return 128 + signal; }

enum class Input {
  TERMINAL, // keys are typed into the pty
  PIPE,     // keys go through a pipe; closeinput() ends it
  NONE,     // /dev/null: the input has ended before it began
};

struct Options {
  std::string program;                    // path of the binary
  std::vector<std::string> args;          // argv[1] on
  std::map<std::string, std::string> env; // added to, or replacing, the test's own
  std::string cwd;                        // empty: the test's own
  bool terminal = true;                   // a pty as controlling terminal
  int columns = 80, rows = 25;            // its window
  // The pty reports a size of 0 x 0, as a serial line does, whatever size
  // the window has.
  bool sizeunset = false;
  std::string stdoutfile; // empty: standard output is the terminal
  Input input = Input::TERMINAL;
  bool holddsr = false; // hold answers to DSR until releasedsr()
  // Typed before the program starts, and seen echoed by the terminal: keys
  // that are already waiting when the program first looks.
  std::string typeahead;
  // Run as a shell runs a job: a session leader of its own stays the parent,
  // and the program is the foreground process group, so a stop signal
  // really stops it (a session leader's own group is orphaned, and stop
  // signals sent to it are dropped). pid() is then the program's.
  bool asjob = false;
  std::vector<int> ignored; // signals ignored when the program starts, as nohup leaves SIGHUP
};

struct Cell {
  char32_t character; // U' ' for an empty cell
  int fg;             // palette index; DEFAULT_COLOUR or RGB_COLOUR otherwise
  int bg;
};
inline constexpr int DEFAULT_COLOUR = -1; // the terminal's own, never set by SGR
inline constexpr int RGB_COLOUR = -2;

struct Position {
  int row; // 1-based
  int column;
};

class Session {
public:
  explicit Session(const Options &options); // starts the program; throws on failure
  ~Session();                               // kills it if it still runs
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Keys, as a terminal sends them: Enter is "\r", ^C is "\x03". Through a
  // pipe nothing is translated: Enter is "\n".
  void type(std::string_view keys);
  // Waits for a prompt printed since the last keys were typed (not the same
  // prompt still standing from before), and, when standard output is the
  // terminal, standing right before the cursor. The usual step of a dialogue:
  //   ASSERT_TRUE(session.prompted("Select > ")); session.type("9\r");
  bool prompted(std::string_view prompt, Duration timeout = WAIT);
  void closeinput(); // Input::PIPE only: the end of the input
  // Closes the terminal's master side under the program, as a terminal
  // window that is closed or a modem line that drops: a hang-up.
  void closeterminal();
  // The window resized, as a user drags its corner: the program gets
  // SIGWINCH, and libvterm keeps what fits.
  void resize(int columns, int rows);
  // Bytes typed that the program has not read yet (FIONREAD on the pty):
  // a key that has reached the program's queue, not one still on its way.
  int queued() const;

  // Waits for text anywhere on the screen, or on a row; or for a prompt, the
  // text right before the cursor. False when it did not come.
  bool waitscreen(std::string_view text, Duration timeout = WAIT);
  bool waitrow(int row, std::string_view text, Duration timeout = WAIT);
  bool waitprompt(std::string_view text, Duration timeout = WAIT);
  // Waits for text in the output file (Options::stdoutfile).
  bool waitfile(std::string_view text, Duration timeout = WAIT);
  // Waits for text in the standard output (the terminal's bytes, or the
  // output file) that begins at or after `since`, a mark() taken earlier: a
  // prompt printed anew, not the same prompt still on the screen.
  bool waitoutput(std::string_view text, std::size_t since = 0, Duration timeout = WAIT);
  std::size_t mark() const { return output().size(); }
  // `ready` is asked after every piece of output, and at least every 20 ms,
  // so it may look at files as well as at the screen.
  bool waituntil(const std::function<bool()> &ready, Duration timeout = WAIT);

  // The screen as it stands. Rows and columns count from 1.
  std::string row(int row) const; // trailing blanks dropped
  std::string screen() const;     // all rows, each ended by "\n"
  int width() const { return columns; }
  int height() const { return rows; }
  std::vector<int> rowswith(std::string_view text) const;
  Cell cell(int row, int column) const;
  Position cursor() const;
  // The colours that text printed now would take (the pen), as palette
  // indexes: what the program leaves to the shell after it.
  Cell pen() const;
  const std::string &transcript() const { return bytes; } // all the terminal received
  std::string fileoutput() const;                         // the output file as it is now
  std::string output() const;                             // standard output so far: transcript() or fileoutput()

  // Held answers to DSR, when Options::holddsr is set.
  int dsrheld() const { return static_cast<int>(heldreplies.size()); }
  bool waitdsr(Duration timeout = WAIT); // until at least one is held
  void releasedsr();                     // sends the held answers, answers at once from now on
  void holddsr(bool hold) { holding = hold; }

  // The program's end. wait() gives the status, or NOT_ENDED after the timeout.
  int wait(Duration timeout = WAIT);
  bool running() const { return child > 0; }
  pid_t pid() const { return job > 0 ? job : child; }
  pid_t sessionid() const { return leader; } // the program's session, for a look at what is left in it
  char state() const; // the program's state letter in /proc: 'T' while it is stopped, '?' once gone
  void signal(int signal);

  // The terminal's mode as the program leaves it, read on the pty's slave
  // side, which the harness keeps open; and the mode it was started in.
  struct termios mode() const;
  const struct termios &startmode() const { return initial; }

  // What a failed assertion should show: the screen, framed.
  std::string dump() const;

private:
  bool pump(std::chrono::steady_clock::time_point deadline);
  void typeahead(std::string_view keys);
  bool readterminal();
  void drainterminal();
  void reap(int status);
  void sendreplies();
  static void onoutput(const char *s, size_t len, void *user);

  Options options;
  int columns, rows;
  pid_t child = -1; // the program, or the session leader above it (asjob)
  pid_t job = -1;   // the program, when it runs as a job
  pid_t leader = -1;
  int pidfd = -1;
  int master = -1;
  int slave = -1;
  int inputfd = -1; // write end of the input pipe
  int notify = -1;  // inotify on the output file
  int status = NOT_ENDED;
  struct termios initial {};
  VTerm *vt = nullptr;
  VTermScreen *vtscreen = nullptr;
  std::string bytes;
  std::string replies; // answers produced, not yet sent
  std::vector<std::string> heldreplies;
  bool holding = false;
  std::size_t typedat = 0; // mark() when keys were last typed
};

} // namespace e2e

#endif
