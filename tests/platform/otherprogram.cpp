/*
 * Forks a child that runs the setup, reports over one pipe and then waits on a second until the
 * parent closes it or the lifetime runs out. The constructor reads the report to its end, so
 * `failed` is complete before the test goes on.
 */
#include "otherprogram.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platformtest {

OtherProgram::OtherProgram(const std::function<std::string()> &setup, std::chrono::milliseconds lifetime) {
  int report[2], held[2];
  if (pipe2(report, O_CLOEXEC) != 0 || pipe2(held, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));
  child = fork();
  if (child < 0)
    throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (child == 0) {
    close(report[0]);
    // With its own copy of the write end open, the child would never see the parent hang up.
    close(held[1]);
    std::string why = setup();
    (void)!write(report[1], why.data(), why.size());
    close(report[1]);
    struct pollfd wait = {held[0], POLLIN, 0};
    int timeout = lifetime.count() > 0 ? static_cast<int>(lifetime.count()) : -1;
    while (poll(&wait, 1, timeout) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  // While the parent keeps this end open, the read below cannot meet end of file.
  close(report[1]);
  close(held[0]);
  hold = held[1];
  char buffer[512];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0)
      failed.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
}

void OtherProgram::end() {
  if (child < 0)
    return;
  close(hold);
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  child = -1;
}

std::function<std::string()> opens(const std::string &path, int flags, int lock) {
  return [=] {
    int fd = open(path.c_str(), flags);
    if (fd < 0)
      return "open " + path + ": " + std::strerror(errno);
    if (lock != 0 && flock(fd, lock) != 0)
      return "flock " + path + ": " + std::strerror(errno);
    // The descriptor stays open on success, so the file and its lock are held until the child
    // exits.
    return std::string();
  };
}

} // namespace platformtest
