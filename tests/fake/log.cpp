#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake.h"
#include "internal.h"

namespace {
std::vector<std::string> log;
}

namespace fake {

const std::vector<std::string> &events() { return log; }

void reset() {
  internal::resetlog();
  internal::resetdisk();
  internal::resetconsole();
  internal::resetsystem();
}

namespace internal {
// No test makes the program call the platform this often: a program caught
// in a loop is stopped before it takes the machine's memory.
constexpr std::size_t RUNAWAY = 5'000'000;

void logevent(std::string event) {
  if (log.size() >= RUNAWAY) {
    std::fprintf(stderr, "fake platform: %zu calls, the program is looping; last: %s\n", log.size(),
                 log.back().c_str());
    std::abort();
  }
  log.push_back(std::move(event));
}
void logprint(const std::string &text) {
  if (!log.empty() && log.back().rfind("print ", 0) == 0)
    log.back() += text;
  else
    logevent("print " + text);
}

void resetlog() { log.clear(); }
} // namespace internal

} // namespace fake
