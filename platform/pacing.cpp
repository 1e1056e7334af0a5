/*
 * Flushes standard output before each wait and, when the shared pace finds it due, before a drive
 * transfer.
 */
#include "platform/pacing.h"
#include "platform/terminal.h"

#include <chrono>
#include <cstdio>

namespace {

ScreenPace pace;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

} // namespace

void writeheld() {
  Printing printing;
  std::fflush(stdout);
  // Makes the next transfer flush too, however recent lastwrite is.
  pace.beforewait();
}

void transferbegins() {
  if (pace.transferbegins(now())) {
    Printing printing;
    std::fflush(stdout);
  }
}
