/*
 * Runs a program in a child process, on a pseudo-terminal when asked, and renders what it writes
 * with libvterm so that tests can examine the screen. The constructor opens the descriptors,
 * enters any type-ahead and forks. From then on pump does the work in rounds: it reads the
 * terminal, answers its queries and notes the exit. The wait functions repeat pump until a
 * condition holds, so the rendered screen does not advance by itself between calls. Rows and
 * columns count from 1 here and from 0 in libvterm.
 */
#include "vtpty.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

extern char **environ;

namespace e2e {

namespace {

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// All of `data`, EINTR retried; a reader that has gone away ends it.
void writeall(int fd, const char *data, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR)
      continue;
    // A full non-blocking descriptor gets up to 5 seconds to make room. After that the code falls
    // through to the return and the rest of the data is dropped.
    if (written < 0 && errno == EAGAIN) {
      struct pollfd room = {fd, POLLOUT, 0};
      if (poll(&room, 1, 5000) > 0)
        continue;
    }
    if (written <= 0)
      return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Appends one code point as one to four bytes. U+2554 takes the three-byte branch and becomes e2
// 95 94.
void utf8(std::string *out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xc0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xe0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    *out += static_cast<char>(0xf0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Default black and SGR black are both (0,0,0) in RGB: only the tag tells them apart.
int colour(const VTermColor &c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
    return DEFAULT_COLOUR;
  if (VTERM_COLOR_IS_INDEXED(&c))
    return c.indexed.idx;
  return RGB_COLOUR;
}

// Going through a map lets an extra variable replace the inherited one instead of standing beside
// it. An empty extra value sets the variable to empty; it does not remove it.
std::vector<std::string> environment(const std::map<std::string, std::string> &extra) {
  std::map<std::string, std::string> all;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos)
      all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto &[name, value] : extra)
    all[name] = value;
  std::vector<std::string> result;
  for (const auto &[name, value] : all)
    result.push_back(name + "=" + value);
  return result;
}

// A signal handler receives just the signal number, so the group to forward to has to be a global.
volatile pid_t jobgroup = 0;

void forwardhangup(int) {
  // A negative pid addresses the whole process group. SIGCONT follows because a stopped job would
  // not act on the hang-up until it is continued.
  kill(-jobgroup, SIGHUP);
  kill(-jobgroup, SIGCONT);
}

} // namespace

Session::Session(const Options &opts) : options(opts), columns(opts.columns), rows(opts.rows) {
  if (options.terminal) {
    struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    // The program then sees a terminal of 0 by 0, while the rendering below still uses rows and
    // columns.
    if (options.sizeunset)
      size = {};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
      fail("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // The loops that read the master until nothing is left depend on this: a blocking read would
    // hang there.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // The parent keeps its own slave open for mode() and queued(). On Linux this also keeps reads
    // of the master from failing with EIO once the program has closed its side.
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &initial);
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    vtscreen = vterm_obtain_screen(vt);
    vterm_screen_reset(vtscreen, 1); // vterm_input_write crashes without it
    vterm_output_set_callback(vt, onoutput, this);
  } else if (options.input == Input::TERMINAL) {
    throw std::invalid_argument("keys from a terminal need Options::terminal");
  }
  // Set before the fork, so that even the program's first query is held.
  holding = options.holddsr;

  int inputpipe[2] = {-1, -1};
  if (options.input == Input::PIPE) {
    // Close-on-exec matters for the write end: a program that inherited it would never see the end
    // of its own input.
    if (pipe2(inputpipe, O_CLOEXEC) != 0)
      fail("pipe2");
    inputfd = inputpipe[1];
  }
  if (!options.stdoutfile.empty()) {
    // inotify can only watch a path that exists, so the file is made here and the child merely
    // opens it again.
    int created = open(options.stdoutfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (created < 0)
      fail("creating " + options.stdoutfile);
    close(created);
    notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0 || inotify_add_watch(notify, options.stdoutfile.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0)
      fail("inotify on " + options.stdoutfile);
  }

  // This comes before the fork so that the keys are queued before the program can change the
  // terminal mode.
  if (!options.typeahead.empty())
    typeahead(options.typeahead);

  // Everything the child needs is made before the fork.
  std::vector<std::string> argstrings{options.program};
  argstrings.insert(argstrings.end(), options.args.begin(), options.args.end());
  // The pointers refer into argstrings, which must stay unchanged until execve. The same holds for
  // envp and envstrings.
  std::vector<char *> argv;
  for (auto &a : argstrings)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envstrings = environment(options.env);
  std::vector<char *> envp;
  for (auto &e : envstrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  // With a shell in between, fork tells the parent only the shell's pid; the pipe brings back the
  // pid of the program itself.
  int jobpipe[2] = {-1, -1};
  if (options.asjob && pipe2(jobpipe, O_CLOEXEC) != 0)
    fail("pipe2");

  child = fork();
  if (child < 0)
    fail("fork");
  if (child == 0) {
    // A session of its own: the pty is its controlling terminal (and ^C
    // reaches it), or it has none at all, as under CI.
    setsid();
    // A blocked mask and ignored signals survive execve, so what the test runner had set would
    // otherwise reach the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTOU, SIGTTIN})
      std::signal(s, SIG_DFL);
    // TIOCSCTTY needs a session leader without a terminal, hence setsid first. Failures leave by
    // _exit, which skips the exit handlers and stdio buffers copied from the test process.
    if (options.terminal && ioctl(slave, TIOCSCTTY, 0) != 0)
      _exit(126);
    if (options.asjob) {
      pid_t program = fork();
      if (program < 0)
        _exit(126);
      if (program > 0) {
        // The shell's part: it waits for its job, stopped or not, passes a
        // hang-up on to it as an interactive shell does, and passes on how
        // the job ended.
        (void)!write(jobpipe[1], &program, sizeof program);
        // Drops this process's copies of the pty and pipe ends once the pid is sent. A kept write
        // end of the input pipe would hide the end of input from the program.
        close_range(0, ~0U, 0);
        // Must be set before the handler is installed: with 0, kill would address this process's
        // own group.
        jobgroup = program;
        struct sigaction forward = {};
        forward.sa_handler = forwardhangup;
        sigemptyset(&forward.sa_mask);
        sigaction(SIGHUP, &forward, nullptr);
        int raw = 0;
        while (waitpid(program, &raw, 0) < 0 && errno == EINTR) {
        }
        // A job ended by a signal is reported as shells do it: signal 15 gives 143.
        _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
      }
      setpgid(0, 0);
      std::signal(SIGTTOU, SIG_IGN); // taking the foreground from the background
      if (options.terminal)
        tcsetpgrp(slave, getpid());
      std::signal(SIGTTOU, SIG_DFL);
    }
    // Comes after the reset to defaults, which would undo it. Ignored signals stay ignored across
    // execve.
    for (int s : options.ignored)
      std::signal(s, SIG_IGN);
    int in = options.input == Input::TERMINAL ? slave
             : options.input == Input::PIPE   ? inputpipe[0]
                                              : open("/dev/null", O_RDONLY);
    int out = options.stdoutfile.empty() ? slave : open(options.stdoutfile.c_str(), O_WRONLY | O_TRUNC);
    // With a terminal, errors appear on the screen even when standard output goes to a file.
    int err = options.terminal ? slave : out;
    // Without a terminal and an output file, out is still -1 and the child ends with 126 here.
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    // The output file is already open, so a relative name for it counts from the old directory,
    // while a relative program path counts from the new one.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
      _exit(126);
    // execve does not search PATH and returns only on failure, which shows as status 127.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  leader = child;
  if (inputpipe[0] >= 0)
    close(inputpipe[0]);
  // Lets type() notice a full pipe and go on rendering instead of blocking.
  if (inputfd >= 0)
    fcntl(inputfd, F_SETFL, fcntl(inputfd, F_GETFL) | O_NONBLOCK);
  if (options.asjob) {
    // Without closing this end, the read below would block forever if the shell ended before
    // sending a pid.
    close(jobpipe[1]);
    pid_t program = -1;
    if (read(jobpipe[0], &program, sizeof program) == static_cast<ssize_t>(sizeof program))
      job = program;
    close(jobpipe[0]);
  }
  // A pidfd becomes readable when the process ends, so one poll can wait for output and exit
  // together.
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
}

Session::~Session() {
  if (child > 0) {
    // The job is killed first, since killing just the shell would leave it running. The waitpid
    // after that keeps the shell from staying a zombie.
    if (job > 0)
      kill(job, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  for (int fd : {pidfd, master, slave, inputfd, notify})
    if (fd >= 0)
      close(fd);
  if (vt != nullptr)
    vterm_free(vt);
}

// The program reads its keys only as its output is read: while the pty (or
// the pipe) is full, the terminal is rendered, for a bounded time.
void Session::type(std::string_view keys) {
  // Remembers where the output stood before these keys, so that prompted() accepts only a prompt
  // printed later.
  typedat = mark();
  int fd = options.input == Input::PIPE ? inputfd : master;
  auto deadline = std::chrono::steady_clock::now() + WAIT;
  while (fd >= 0 && !keys.empty()) {
    ssize_t written = write(fd, keys.data(), keys.size());
    if (written > 0) {
      keys.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR)
      continue;
    // A pump that returns false means the time is up, and the keys still unsent are dropped.
    if (written < 0 && errno == EAGAIN && pump(deadline))
      continue;
    return;
  }
}

// Keys typed before the program runs, with the terminal still in the mode
// of a shell: the line discipline has them once it has echoed them.
void Session::typeahead(std::string_view keys) {
  if (master < 0)
    throw std::invalid_argument("type-ahead needs Options::terminal");
  // The echo expected from a terminal in its usual mode: "ab\r" comes back as "ab\r\n". Control
  // keys are refused because their echo takes another form.
  std::string echo;
  for (char key : keys) {
    if (key == '\r')
      echo += "\r\n";
    else if (key >= 0x20 && key < 0x7f)
      echo += key;
    else
      throw std::invalid_argument("type-ahead is printable keys and Enter");
  }
  writeall(master, keys.data(), keys.size());
  auto deadline = std::chrono::steady_clock::now() + WAIT;
  while (bytes.find(echo) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    struct pollfd in = {master, POLLIN, 0};
    if (poll(&in, 1, 20) > 0)
      readterminal();
  }
  if (bytes.find(echo) == std::string::npos)
    throw std::runtime_error("the type-ahead was never echoed");
}

void Session::resize(int newcolumns, int newrows) {
  columns = newcolumns;
  rows = newrows;
  vterm_set_size(vt, rows, columns);
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  // Setting the size on the master also makes the kernel send SIGWINCH to the foreground process
  // group.
  ioctl(master, TIOCSWINSZ, &size);
}

void Session::closeinput() {
  if (inputfd >= 0)
    close(inputfd);
  inputfd = -1;
}

void Session::closeterminal() {
  // Closing the master hangs up the terminal. The -1 afterwards makes pump and drainterminal pass
  // it by.
  if (master >= 0)
    close(master);
  master = -1;
}

int Session::queued() const {
  int count = 0;
  if (slave < 0 || ioctl(slave, FIONREAD, &count) != 0)
    return 0;
  return count;
}

char Session::state() const {
  if (pid() <= 0)
    return '?';
  std::ifstream in("/proc/" + std::to_string(pid()) + "/stat");
  std::string line;
  std::getline(in, line);
  // The name in parentheses may itself hold spaces or a parenthesis, so the last one is searched
  // for. In "12 (a b) S 1" the state is two characters after it.
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// libvterm calls this while it is processing input, so replies are only collected here.
// readterminal sends them once the chunk is done, unless they are being held.
void Session::onoutput(const char *s, size_t len, void *user) {
  auto *self = static_cast<Session *>(user);
  if (self->holding)
    self->heldreplies.emplace_back(s, len);
  else
    self->replies.append(s, len);
}

void Session::sendreplies() {
  if (!replies.empty() && master >= 0)
    writeall(master, replies.data(), replies.size());
  replies.clear();
}

void Session::releasedsr() {
  holding = false;
  for (const std::string &reply : heldreplies)
    writeall(master, reply.data(), reply.size());
  heldreplies.clear();
}

bool Session::readterminal() {
  char chunk[4096];
  ssize_t got = read(master, chunk, sizeof chunk);
  // Covers end of file and errors as well as EAGAIN, so callers treat all three as nothing more to
  // read.
  if (got <= 0)
    return false;
  bytes.append(chunk, static_cast<std::size_t>(got));
  vterm_input_write(vt, chunk, static_cast<std::size_t>(got));
  sendreplies();
  return true;
}

// Bytes written just before the exit may still be in the pty's buffer work,
// where poll() does not see them; a read flushes that work before it reports
// that nothing is left (EAGAIN on the non-blocking master).
void Session::drainterminal() {
  if (master >= 0)
    while (readterminal()) {
    }
}

void Session::reap(int raw) {
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? killedby(WTERMSIG(raw)) : NOT_ENDED;
  // This value is what marks the program as ended. The drain below completes before pump returns,
  // so a wait that sees the end also sees the last output.
  child = -1;
  if (pidfd >= 0)
    close(pidfd);
  pidfd = -1;
  drainterminal();
}

// One round of waiting: renders what the terminal got, notes the exit.
// False when the deadline has passed.
bool Session::pump(std::chrono::steady_clock::time_point deadline) {
  auto now = std::chrono::steady_clock::now();
  if (now >= deadline)
    return false;
  struct pollfd fds[3];
  int n = 0, interminal = -1, inexit = -1, infile = -1;
  if (master >= 0) {
    fds[n] = {master, POLLIN, 0};
    interminal = n++;
  }
  if (child > 0 && pidfd >= 0) {
    fds[n] = {pidfd, POLLIN, 0};
    inexit = n++;
  }
  if (notify >= 0) {
    fds[n] = {notify, POLLIN, 0};
    infile = n++;
  }
  // Rounded up so that a remainder of 0.4 ms waits 1 ms instead of spinning with a timeout of 0.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  // Also woken now and then: a condition may look at files, and without a
  // pidfd (an old kernel) the exit is only seen by asking.
  int ms = static_cast<int>(std::min<long long>(left, 20));
  int ready = poll(fds, static_cast<nfds_t>(n), ms);
  if (ready < 0)
    return errno == EINTR;
  if (interminal >= 0 && (fds[interminal].revents & POLLIN) != 0)
    readterminal();
  if (infile >= 0 && (fds[infile].revents & POLLIN) != 0) {
    char events[4096];
    // The events only serve to wake the loop. Left unread, they would make each later poll return
    // at once.
    while (read(notify, events, sizeof events) > 0) {
    }
  }
  if (child > 0 && (inexit < 0 || fds[inexit].revents != 0)) {
    int raw = 0;
    if (waitpid(child, &raw, WNOHANG) == child)
      reap(raw);
  }
  return true;
}

bool Session::waituntil(const std::function<bool()> &ready, Duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the time is looked at, so a condition that already holds succeeds even with a
    // timeout of zero.
    if (ready())
      return true;
    // Once the program has ended and its last output is in, nothing changes.
    if (child <= 0)
      return false;
    if (!pump(deadline))
      return ready();
  }
}

bool Session::waitscreen(std::string_view text, Duration timeout) {
  return waituntil([&] { return screen().find(text) != std::string::npos; }, timeout);
}

bool Session::waitrow(int r, std::string_view text, Duration timeout) {
  return waituntil([&] { return row(r).find(text) != std::string::npos; }, timeout);
}

bool Session::waitprompt(std::string_view text, Duration timeout) {
  return waituntil(
      [&] {
        // Takes the cells left of the cursor with their spaces, which row() would trim at the end.
        // A prompt ending in "> " therefore matches only when the cursor stands right after that
        // space.
        Position at = cursor();
        std::string before;
        for (int column = 1; column < at.column; ++column)
          utf8(&before, cell(at.row, column).character);
        return before.size() >= text.size() && before.compare(before.size() - text.size(), text.size(), text) == 0;
      },
      timeout);
}

bool Session::waitfile(std::string_view text, Duration timeout) {
  return waituntil([&] { return fileoutput().find(text) != std::string::npos; }, timeout);
}

bool Session::waitoutput(std::string_view text, std::size_t since, Duration timeout) {
  return waituntil([&] { return output().find(text, since) != std::string::npos; }, timeout);
}

bool Session::prompted(std::string_view prompt, Duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The output is searched first because the same prompt may still be on the screen from before.
  // Only then is the cursor checked, and a file has none.
  if (!waitoutput(prompt, typedat, timeout))
    return false;
  if (!options.stdoutfile.empty())
    return true;
  // Both steps share one deadline. A remainder below zero becomes zero, which still checks the
  // screen once.
  auto left = std::chrono::ceil<Duration>(deadline - std::chrono::steady_clock::now());
  return waitprompt(prompt, std::max(left, Duration{0}));
}

bool Session::waitdsr(Duration timeout) {
  return waituntil([&] { return !heldreplies.empty(); }, timeout);
}

int Session::wait(Duration timeout) {
  waituntil([&] { return child <= 0; }, timeout);
  return child <= 0 ? status : NOT_ENDED;
}

void Session::signal(int s) {
  if (child > 0)
    kill(pid(), s);
}

struct termios Session::mode() const {
  struct termios now {};
  if (slave >= 0)
    tcgetattr(slave, &now);
  return now;
}

Cell Session::cell(int r, int column) const {
  // A position outside the screen reads as a blank cell, so callers need no bounds check.
  if (vtscreen == nullptr || r < 1 || r > rows || column < 1 || column > columns)
    return {U' ', DEFAULT_COLOUR, DEFAULT_COLOUR};
  VTermScreenCell c;
  vterm_screen_get_cell(vtscreen, VTermPos{r - 1, column - 1}, &c);
  // A cell that was never written holds 0 and is shown as a space. Only its first code point is
  // kept, without combining marks.
  char32_t ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  return {ch, colour(c.fg, false), colour(c.bg, true)};
}

std::string Session::row(int r) const {
  std::string text;
  for (int column = 1; column <= columns; ++column)
    utf8(&text, cell(r, column).character);
  // On a blank row the search returns npos, and adding 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Session::screen() const {
  std::string all;
  for (int r = 1; r <= rows; ++r)
    all += row(r) + "\n";
  return all;
}

std::vector<int> Session::rowswith(std::string_view text) const {
  std::vector<int> found;
  for (int r = 1; r <= rows; ++r)
    if (row(r).find(text) != std::string::npos)
      found.push_back(r);
  return found;
}

Position Session::cursor() const {
  if (vt == nullptr)
    return {1, 1};
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return {pos.row + 1, pos.col + 1};
}

Cell Session::pen() const {
  if (vt == nullptr)
    return {U' ', DEFAULT_COLOUR, DEFAULT_COLOUR};
  VTermState *state = vterm_obtain_state(vt);
  VTermValue fg, bg;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  return {U' ', colour(fg.color, false), colour(bg.color, true)};
}

std::string Session::fileoutput() const {
  if (options.stdoutfile.empty())
    return {};
  // Read afresh on each call, which lets the waiting functions see the file grow.
  std::ifstream in(options.stdoutfile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One source or the other, never both: with an output file, what reaches the terminal is left out.
// Offsets into the output count within the chosen source.
std::string Session::output() const { return options.stdoutfile.empty() ? bytes : fileoutput(); }

std::string Session::dump() const {
  std::string framed = "+" + std::string(static_cast<std::size_t>(columns), '-') + "+\n";
  std::string out = framed;
  for (int r = 1; r <= rows; ++r) {
    std::string text = row(r);
    std::size_t width = static_cast<std::size_t>(columns);
    // The size is in bytes, and min keeps the subtraction from wrapping: 80 three-byte characters
    // make 240 bytes and get no padding.
    out += "|" + text + std::string(width - std::min(text.size(), width), ' ') + "|\n";
  }
  Position at = cursor();
  out += framed + "cursor at row " + std::to_string(at.row) + ", column " + std::to_string(at.column) + "\n";
  if (!options.stdoutfile.empty())
    out += "output file:\n" + fileoutput() + "\n";
  return out;
}

} // namespace e2e
