// A tool run to its end from a test (mkfs.fat, mtools, losetup, QEMU), with
// no terminal and no input, bounded in time.
#ifndef ZANTORIX_TESTS_COMMON_COMMAND_H
#define ZANTORIX_TESTS_COMMON_COMMAND_H

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

// Its exit status (128 + the signal that killed it; -1 when it had to be
// killed at the deadline, with all it started) and what it printed on
// standard output and standard error together.
struct Result {
  int status;
  std::string output;
};
Result run(const std::vector<std::string> &argv, std::chrono::seconds limit = std::chrono::seconds(30));

} // namespace e2e

#endif
