// Formatting through the real platform where there is nothing to format: an
// image file and a loop device are written as they are, so a format of them
// is done at once and changes nothing, and neither tells an unformatted
// medium. The floppy driver's format and a USB floppy drive's are tested in
// QEMU machines (tests/vm: vmtest.py, ufitest.py).
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "files.h"
#include "loop.h"
#include "platform/disk.h"

namespace {

class Format : public ::testing::Test {
protected:
  void TearDown() override {
    releasedrive(0);
    unsetenv("ZANTORIX_DRIVE_A");
  }
  std::string makeimage() {
    path = dir / "drive.img";
    e2e::writefile(path, contents);
    setenv("ZANTORIX_DRIVE_A", path.c_str(), 1);
    return path;
  }
  // Every cylinder of drive A formatted, both with a claim for writing and
  // without one: each done, and nothing changed.
  void formateverything(const std::string &file) {
    for (bool claimed : {false, true}) {
      SCOPED_TRACE(claimed ? "claimed" : "unclaimed");
      if (claimed) {
        ASSERT_EQ(claimdrive(0, 1), CLAIMED);
      }
      for (std::int16_t cylinder = 0; cylinder < 80; ++cylinder)
        ASSERT_EQ(absformat(0, cylinder), 0) << cylinder;
      EXPECT_EQ(mediumunformatted(0), 0);
      releasedrive(0);
      EXPECT_EQ(e2e::readfile(file), contents);
    }
  }
  e2e::ScratchDir dir;
  std::string path;
  std::string contents = e2e::image(7);
};

TEST_F(Format, AnImageFileHasNoFormat) { formateverything(makeimage()); }

TEST_F(Format, ALoopDeviceHasNoFormat) {
  std::string image = makeimage();
  e2e::Loop loop(image, false);
  if (loop.device.empty())
    GTEST_SKIP() << loop.why;
  setenv("ZANTORIX_DRIVE_A", loop.device.c_str(), 1);
  formateverything(image);
}

TEST_F(Format, WhatIsNoCylinderOfDriveAIsRefused) {
  makeimage();
  EXPECT_EQ(absformat(1, 0), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(absformat(0, 80), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(absformat(0, -1), -1);
  EXPECT_EQ(errno, EINVAL);
  // A claim for reading formats nothing, as it writes nothing.
  ASSERT_EQ(claimdrive(0, 0), CLAIMED);
  EXPECT_EQ(absformat(0, 0), -1);
  EXPECT_EQ(errno, EBADF);
  releasedrive(0);
  setenv("ZANTORIX_DRIVE_A", (dir / "missing.img").c_str(), 1);
  EXPECT_EQ(absformat(0, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(mediumunformatted(0), 0);
}

} // namespace
