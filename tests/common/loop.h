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
  // With `partitioned`, the kernel reads the image's partition table
  // (losetup -P).
  Loop(const std::string &image, bool readonly, bool partitioned = false);
  ~Loop();
  Loop(const Loop &) = delete;
  Loop &operator=(const Loop &) = delete;
  bool detach(); // true when done, or nothing was attached
  // The node of the first partition of a partitioned loop device, the one
  // that partitioned() put in its image; added by hand (addpart) where the
  // kernel reads no DOS partition table. Empty, with why said, when there
  // is none.
  std::string partition();
  std::string device;
  std::string why;
};

// The first partition that partition() finds or adds: type 0x83, from
// sector 64, 2,000 sectors long.
inline constexpr unsigned PARTITION_START = 64;
inline constexpr unsigned PARTITION_SECTORS = 2000;

// `image` with a DOS partition table in its first sector that holds that
// one partition.
std::string partitioned(std::string image);

} // namespace e2e

#endif
