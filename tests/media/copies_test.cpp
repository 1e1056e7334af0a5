// Copies of real FAT12 diskettes, made by the built program in its pty: with
// drive A an image file or a loop block device, the copies must be the
// source sector for sector, and dosfstools and mtools must find the same
// diskette in them: a clean fsck, the label, every directory and every
// file's bytes. (Diskettes of other sizes and write-protected ones are the
// end-to-end tests' drive faults, on the same two kinds of drive.)
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media.h"

namespace {

using namespace e2e;
using namespace media;

// A test's folder, the program's current directory, with drive A in it.
class Media : public ::testing::TestWithParam<Kind> {
protected:
  ScratchDir dir;
  Drive drive{dir, GetParam()};

  // The source's bytes as a clone file in the folder.
  std::string clonefile(const FatImage &source, const std::string &name = "clone.img") {
    writefile(dir / name, readfile(source.path));
    return dir / name;
  }
};

std::string testname(const ::testing::TestParamInfo<Kind> &info) { return kindname(info.param); }

const auto KINDS = ::testing::Values(Kind::IMAGE_FILE, Kind::LOOP_DEVICE);

// The main paths: each of the program's three ways to make a copy, and the
// capture, from a full diskette onto diskettes that held other files.
using Copies = Media;

TEST_P(Copies, CaptureThroughTheMenu) {
  FatImage source = sourcetree(dir / "source.img");
  const std::string pristine = readfile(source.path);
  // A write-protected source, as the instructions advise.
  std::string a = drive.medium(source.path, true);
  if (a.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(a);

  Session session(zantorix(dir));
  ASSERT_TRUE(converse(session, {{SELECT, "1\r"}, {ASK_NAME, "clone.img\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(JOB), 0) << session.dump();
  EXPECT_TRUE(printed(session, "Clone file clone.img was made OK!\n"));
  ASSERT_TRUE(drive.release());
  expectsamediskette(source, dir / "clone.img");
  EXPECT_TRUE(readfile(source.path) == pristine) << "the capture changed its source";
}

TEST_P(Copies, WriteFromTheCommandLine) {
  FatImage source = sourcetree(dir / "source.img");
  clonefile(source);
  FatImage used = usedblank(dir / "used.img");
  writefile(dir / "zeros.img", blank());
  std::string first = drive.medium(used.path);
  std::string second = drive.medium(dir / "zeros.img");
  if (first.empty() || second.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(first);

  Session session(zantorix(dir, {"clone.img", "2"}));
  ASSERT_TRUE(converse(session, {{INSERT_FLOPPY, " "}, {INSERT_FLOPPY, " ", [&] { drive.insert(second); }}}));
  EXPECT_EQ(session.wait(JOB), 0) << session.dump();
  ASSERT_TRUE(drive.release());
  expectsamediskette(source, used.path);
  expectsamediskette(source, dir / "zeros.img");
  EXPECT_TRUE(readfile(dir / "clone.img") == readfile(source.path)) << "the write changed its clone file";
}

TEST_P(Copies, WriteThroughTheMenu) {
  FatImage source = sourcetree(dir / "source.img");
  clonefile(source);
  FatImage used = usedblank(dir / "used.img");
  std::string a = drive.medium(used.path);
  if (a.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(a);

  Session session(zantorix(dir));
  ASSERT_TRUE(converse(
      session,
      {{SELECT, "2\r"}, {ASK_CLONE, "clone.img\r"}, {ASK_FLOPPIES, "1\r"}, {INSERT_FLOPPY, " "}, {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(JOB), 0) << session.dump();
  EXPECT_TRUE(printed(session, "Floppy disk made OK from the clone file: clone.img\n"));
  ASSERT_TRUE(drive.release());
  expectsamediskette(source, used.path);
}

TEST_P(Copies, CopyJobSwappingDiskettes) {
  FatImage source = sourcetree(dir / "source.img");
  FatImage used = usedblank(dir / "used.img");
  writefile(dir / "zeros.img", blank());
  std::string a = drive.medium(source.path, true);
  std::string first = drive.medium(used.path);
  std::string second = drive.medium(dir / "zeros.img");
  if (a.empty() || first.empty() || second.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(a);

  Session session(zantorix(dir));
  ASSERT_TRUE(converse(session, {{SELECT, "3\r"},
                                 {ASK_COPIES, "2\r"},
                                 {INSERT_SOURCE, " "},
                                 {ASK_CONTINUE, "C\r"},
                                 {INSERT_FLOPPY, " ", [&] { drive.insert(first); }},
                                 {INSERT_FLOPPY, " ", [&] { drive.insert(second); }},
                                 {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(JOB), 0) << session.dump();
  EXPECT_TRUE(printed(session, TEMPORARY_MADE + "\n"));
  ASSERT_TRUE(drive.release());
  expectsamediskette(source, used.path);
  expectsamediskette(source, dir / "zeros.img");
  // The temporary clone file is gone.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{DRIVE, "source.img", "used.img", "zeros.img"}));
}

INSTANTIATE_TEST_SUITE_P(Media, Copies, KINDS, testname);

} // namespace
