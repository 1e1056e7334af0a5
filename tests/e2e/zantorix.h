// How the end-to-end tests start the program: in a scratch folder of its own,
// with drive A the file drive.img there (an image, or a link that the test
// points at one diskette image after another).
#ifndef ZANTORIX_TESTS_E2E_ZANTORIX_H
#define ZANTORIX_TESTS_E2E_ZANTORIX_H

#include <string>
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
  return options;
}

} // namespace e2e

#endif
