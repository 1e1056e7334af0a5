/*
 * Attaches an image file to a loop device by running losetup, and builds the partition table such
 * an image may carry. The constructor sets either device or why, and the other methods take an
 * empty device to mean nothing is attached. An image meant for partition() goes through
 * partitioned() first, since both rely on the same start and length.
 */
#include "loop.h"

#include <chrono>
#include <thread>
#include <unistd.h>

#include "command.h"

namespace e2e {

Loop::Loop(const std::string &image, bool readonly, bool partitioned) {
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
  if (partitioned)
    argv.push_back("-P");
  argv.push_back(image);
  Result result = run(argv);
  std::string name = result.output.substr(0, result.output.find('\n'));
  // The rfind from position 0 is a prefix test, so a device is accepted only if the first line
  // starts with "/dev/".
  if (result.status != 0 || name.rfind("/dev/", 0) != 0) {
    why = "losetup cannot attach a loop device here: " + result.output;
    return;
  }
  device = name;
}

std::string Loop::partition() {
  if (device.empty())
    return "";
  const std::string node = device + "p1";
  // The node comes from devtmpfs or udev, a moment after the scan.
  auto appeared = [&] {
    // Up to 100 sleeps of 10 ms, so about a second for each call of appeared().
    for (int tries = 0; tries < 100 && access(node.c_str(), F_OK) != 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return access(node.c_str(), F_OK) == 0;
  };
  if (appeared())
    return node;
  Result added = run({"addpart", device, "1", std::to_string(PARTITION_START), std::to_string(PARTITION_SECTORS)});
  if (added.status == 0 && appeared())
    return node;
  why = "no partition node " + node + " (addpart: " + added.output + ")";
  return "";
}

bool Loop::detach() {
  if (device.empty())
    return true;
  Result result = run({"losetup", "-d", device});
  if (result.status != 0)
    return false;
  // Cleared only on success: a failed detach can be tried again, and the destructor does nothing
  // after a good one.
  device.clear();
  return true;
}

Loop::~Loop() { detach(); }

// The image must hold at least 512 bytes, as bytes 446 to 511 are overwritten in place.
std::string partitioned(std::string image) {
  // One entry of 16 bytes at byte 446: not bootable, no CHS, type 0x83, the
  // first sector and the length in sectors, little-endian; then the mark.
  auto put = [&](std::size_t at, unsigned value) {
    for (int i = 0; i < 4; ++i)
      image[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  image.replace(446, 16, std::string(16, '\0'));
  image[446 + 4] = static_cast<char>(0x83);
  put(446 + 8, PARTITION_START);
  // 2000 is 0x7d0, so bytes 458 to 461 become d0 07 00 00.
  put(446 + 12, PARTITION_SECTORS);
  image[510] = static_cast<char>(0x55);
  image[511] = static_cast<char>(0xaa);
  return image;
}

} // namespace e2e
