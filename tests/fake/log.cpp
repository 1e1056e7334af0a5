#include <string>
#include <vector>

#include "fake.h"
#include "internal.h"
#include "platform/input.h"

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
  // What the line reader buffered belongs to the previous test's input.
  inputreset();
}

namespace internal {
void logevent(std::string event) { log.push_back(std::move(event)); }
void resetlog() { log.clear(); }
} // namespace internal

} // namespace fake
