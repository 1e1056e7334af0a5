// A loop block device over an image file (losetup -f --show, -r for a
// write-protected one, whose writes fail EPERM), detached when it goes.
// Where loop devices cannot be had (not root, none in this machine), device
// is empty and why says so.
#ifndef ZANTORIX_TESTS_COMMON_LOOP_H
#define ZANTORIX_TESTS_COMMON_LOOP_H

#include <string>

namespace e2e {

class Loop {
public:
  Loop(const std::string &image, bool readonly);
  ~Loop();
  Loop(const Loop &) = delete;
  Loop &operator=(const Loop &) = delete;
  bool detach(); // true when done, or nothing was attached
  std::string device;
  std::string why;
};

} // namespace e2e

#endif
