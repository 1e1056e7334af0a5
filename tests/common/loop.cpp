/*
 * Attaches an image file to a loop device by running losetup, and detaches it again. The
 * constructor does not throw for a missing privilege, device node or failed command but leaves a
 * reason behind, so a test can check for a device before using it.
 */
#include "loop.h"

#include <unistd.h>

#include "command.h"

namespace e2e {

Loop::Loop(const std::string &image, bool readonly) {
  if (geteuid() != 0) {
    why = "loop devices need root";
    return;
  }
  if (access("/dev/loop-control", F_OK) != 0) {
    why = "no loop devices on this machine (/dev/loop-control)";
    return;
  }
  std::vector<std::string> argv = {"losetup", "-f", "--show"};
  if (readonly)
    argv.push_back("-r");
  argv.push_back(image);
  Result result = run(argv);
  std::string name = result.output.substr(0, result.output.find('\n'));
  if (result.status != 0 || name.rfind("/dev/", 0) != 0) {
    why = "losetup cannot attach a loop device here: " + result.output;
    return;
  }
  device = name;
}

bool Loop::detach() {
  if (device.empty())
    return true;
  Result result = run({"losetup", "-d", device});
  if (result.status != 0)
    return false;
  // Cleared only after losetup succeeds, so a failed detach can be tried again and the destructor
  // does nothing after a successful one.
  device.clear();
  return true;
}

Loop::~Loop() { detach(); }

} // namespace e2e
