/*
 * Runs a command in a forked child and gathers its output through a pipe until end of file or the
 * deadline, then reaps the child and turns its wait status into the result.
 */
#include "command.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

Result run(const std::vector<std::string> &argv, std::chrono::seconds limit) {
  // Copied because execvp takes pointers to writable chars; args points into these strings, so
  // they must stay unchanged until the exec.
  std::vector<std::string> strings = argv;
  std::vector<char *> args;
  for (std::string &s : strings)
    args.push_back(s.data());
  args.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));
  pid_t child = fork();
  if (child < 0)
    throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (child == 0) {
    // A group of its own, so that the deadline ends whatever it started.
    setpgid(0, 0);
    int null = open("/dev/null", O_RDONLY);
    // The dup2 copies lack close-on-exec, so they survive execvp while the pipe's own descriptors
    // close.
    if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0)
      _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held this write end, read could never report end of file.
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Result result{-1, ""};
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(-child, SIGKILL);
      killed = true;
      break;
    }
    struct pollfd p = {out[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    // A timeout loops back to the deadline check, which does the killing.
    if (ready <= 0)
      continue;
    char buffer[4096];
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by SIGKILL (9) outside the deadline gives 137.
  if (!killed)
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

} // namespace e2e
