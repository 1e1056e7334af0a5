// Another program, as the claim on drive A meets it: a child process that
// sets something up (opens drive A, locks it, mounts it in a mount namespace
// of its own) and holds it until the test ends it, or for a while only.
// What the child holds goes with it, namespace and all.
#ifndef ZANTORIX_TESTS_PLATFORM_OTHERPROGRAM_H
#define ZANTORIX_TESTS_PLATFORM_OTHERPROGRAM_H

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace platformtest {

class OtherProgram {
public:
  // `setup` runs in the child and gives "" once it holds what it set up,
  // or why it could not. With a `lifetime`, the child ends by itself after
  // that long.
  explicit OtherProgram(const std::function<std::string()> &setup,
                        std::chrono::milliseconds lifetime = std::chrono::milliseconds(0));
  ~OtherProgram() { end(); }
  OtherProgram(const OtherProgram &) = delete;
  OtherProgram &operator=(const OtherProgram &) = delete;
  void end();         // ends it and waits for it
  std::string failed; // why the setup failed; empty when it holds

private:
  pid_t child = -1;
  int hold = -1; // the child goes on while this stays open
};

// Setups for it: drive A opened (with `flags`, and `lock`, a flock
// operation, when nonzero) and held.
std::function<std::string()> opens(const std::string &path, int flags, int lock = 0);

} // namespace platformtest

#endif
