// How the end-to-end and media tests start the program: in a scratch folder
// of its own, with drive A the file drive.img there (an image, or a link that
// the test points at one diskette image after another), and with the drive
// shim preloaded where a test holds or fails drive A.
#ifndef ZANTORIX_TESTS_COMMON_ZANTORIX_H
#define ZANTORIX_TESTS_COMMON_ZANTORIX_H

#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "vtpty.h"

#ifndef ZANTORIX_BINARY
#error "ZANTORIX_BINARY must name the built program"
#endif

namespace e2e {

inline const char DRIVE[] = "drive.img";

inline Options zantorix(const ScratchDir &dir, std::vector<std::string> args = {}) {
  Options options;
  options.program = ZANTORIX_BINARY;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.env["ZANTORIX_DRIVE_A"] = dir / DRIVE;
  // libvterm erases in the current colour, as xterm does: the tests do not
  // depend on the terminal they are started from.
  options.env["TERM"] = "xterm";
  options.env["ZANTORIX_VERIFY"] = ""; // off, whatever the test's own environment says
  options.env["ZANTORIX_RESCUE"] = ""; // off too
  return options;
}

// Loads a shim into the program ahead of its libraries, after those already
// preloaded: one run can hold a transfer and fail a flush at once.
inline void preload(Options *options, const char *library) {
  auto set = options->env.find("LD_PRELOAD");
  const char *inherited = std::getenv("LD_PRELOAD");
  std::string list = set != options->env.end() ? set->second : inherited != nullptr ? inherited : "";
  if ((":" + list + ":").find(std::string(":") + library + ":") == std::string::npos)
    list += (list.empty() ? "" : ":") + std::string(library);
  options->env["LD_PRELOAD"] = list;
  // A sanitized program wants its runtime first among the libraries.
  const char *asan = std::getenv("ASAN_OPTIONS");
  options->env["ASAN_OPTIONS"] =
      std::string(asan != nullptr && asan[0] != '\0' ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
}

#ifdef DRIVESHIM_LIBRARY
// Drive A held at one transfer, or made slow, by the preloaded drive shim
// (tests/common/driveshim.cpp): the `number`th pwrite ('w') or pread ('r') of
// drive A in the run waits until release(). A test acts while the program is
// inside a track's transfer: types a key, sends a signal, hangs the terminal
// up. With EVERY, each transfer of that kind waits in turn, for its own
// release().
inline constexpr int EVERY = -1;

class HeldDrive {
public:
  HeldDrive(Options *options, char kind, int number, int delayms = 0) : gate(place / "held") {
    preload(options, DRIVESHIM_LIBRARY);
    if (number > 0 || number == EVERY) {
      options->env["E2E_DRIVE_HOLD"] = kind + (number == EVERY ? std::string("*") : std::to_string(number));
      options->env["E2E_DRIVE_GATE"] = gate;
    }
    if (delayms > 0)
      options->env["E2E_DRIVE_DELAY_MS"] = std::to_string(delayms);
  }
  ~HeldDrive() { release(); }
  HeldDrive(const HeldDrive &) = delete;
  HeldDrive &operator=(const HeldDrive &) = delete;

  bool waitheld(Session &session, Duration timeout = WAIT) {
    return session.waituntil([&] { return exists(gate); }, timeout);
  }
  void release() { unlink(gate.c_str()); }

private:
  ScratchDir place;
  std::string gate;
};

// Calls of the program that fail on request, by the same shim: each E2E_FAIL_
// variable it reads, with its value.
inline void failing(Options *options, const std::map<std::string, std::string> &faults) {
  preload(options, DRIVESHIM_LIBRARY);
  for (const auto &[variable, value] : faults)
    options->env[variable] = value;
}
#endif

} // namespace e2e

#endif
