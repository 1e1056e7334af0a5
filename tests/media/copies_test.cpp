// Copies of real FAT12 diskettes, made by the built program in its pty: with
// drive A an image file or a loop block device, the copies must be the
// source sector for sector, and dosfstools and mtools must find the same
// diskette in them. Diskettes of other sizes fail where they end, or are
// refused; a write-protected one fails its first track.
#include <string>
#include <tuple>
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

// Smaller diskettes end inside the program's geometry: a capture or a write
// fails at the first track that reaches past their last sector (a 720 KB
// diskette has 1,440 sectors, 40 tracks of 36; a 1.2 MB one 2,400, 66 tracks
// and a part of one). What comes before that track is copied.
struct Smaller {
  int kilobytes;
  int tracks; // whole tracks on it
};

class SmallerDiskettes : public ::testing::TestWithParam<std::tuple<Kind, Smaller>> {
protected:
  ScratchDir dir;
  Drive drive{dir, std::get<0>(GetParam())};
  const int kilobytes = std::get<1>(GetParam()).kilobytes;
  const int tracks = std::get<1>(GetParam()).tracks;
  const std::string failed = "track " + std::to_string(tracks + 1) + " of 80";
};

TEST_P(SmallerDiskettes, CaptureFailsWhereTheyEnd) {
  FatImage source = smalltree(dir / "source.img", kilobytes, "SMALL");
  std::string a = drive.medium(source.path, true);
  if (a.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(a);

  Session session(zantorix(dir));
  ASSERT_TRUE(converse(session, {{SELECT, "1\r"}, {ASK_NAME, "clone.img\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(JOB), 1) << session.dump();
  EXPECT_TRUE(printed(session, READ_ERROR));
  // The final line names the track that failed.
  EXPECT_FALSE(session.rowswith("reading " + failed).empty()) << session.dump();
  ASSERT_TRUE(drive.release());
  // The clone file keeps the whole tracks before it, nothing of that track.
  const std::string whole = readfile(source.path).substr(0, static_cast<std::size_t>(tracks) * TRACK_BYTES);
  EXPECT_EQ(difference(whole, readfile(dir / "clone.img")), "");
}

TEST_P(SmallerDiskettes, WriteFailsWhereTheyEnd) {
  FatImage source = sourcetree(dir / "source.img");
  const std::string clone = readfile(source.path);
  writefile(dir / "clone.img", clone);
  FatImage target = usedblank(dir / "small.img", kilobytes);
  const std::size_t size = readfile(target.path).size();
  std::string a = drive.medium(target.path);
  if (a.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(a);

  Session session(zantorix(dir, {"clone.img"}));
  ASSERT_TRUE(converse(session, {{INSERT_FLOPPY, " "}}));
  EXPECT_EQ(session.wait(JOB), 1) << session.dump();
  for (const std::string &text : {WRITE_TRACK_ERROR, WRITE_ERROR, WRITE_PROTECTED, SHORT_WRITE})
    EXPECT_TRUE(printed(session, text));
  EXPECT_FALSE(session.rowswith("Writing " + failed).empty()) << session.dump();
  ASSERT_TRUE(drive.release());
  // The tracks before it are written, and the diskette did not grow.
  const std::string written = readfile(target.path);
  EXPECT_EQ(written.size(), size);
  EXPECT_EQ(difference(clone.substr(0, static_cast<std::size_t>(tracks) * TRACK_BYTES),
                       written.substr(0, static_cast<std::size_t>(tracks) * TRACK_BYTES)),
            "");
}

INSTANTIATE_TEST_SUITE_P(Media, SmallerDiskettes,
                         ::testing::Combine(KINDS, ::testing::Values(Smaller{720, 40}, Smaller{1200, 66})),
                         [](const auto &param) {
                           return kindname(std::get<0>(param.param)) + "_" +
                                  std::to_string(std::get<1>(param.param).kilobytes) + "KB";
                         });

// A 2.88 MB diskette has a sector 2880: the media check refuses it before
// any track is read or written.
using LargerDiskettes = Media;

TEST_P(LargerDiskettes, CaptureRefused) {
  FatImage source = smalltree(dir / "source.img", 2880, "BIG2880");
  std::string a = drive.medium(source.path, true);
  if (a.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(a);

  Session session(zantorix(dir));
  ASSERT_TRUE(converse(session, {{SELECT, "1\r"}, {ASK_NAME, "clone.img\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(JOB), 1) << session.dump();
  EXPECT_TRUE(printed(session, TOO_BIG));
  EXPECT_TRUE(session.rowswith("track 1 of 80").empty()) << session.dump();
  EXPECT_FALSE(exists(dir / "clone.img"));
}

TEST_P(LargerDiskettes, WriteRefused) {
  FatImage source = sourcetree(dir / "source.img");
  clonefile(source);
  FatImage target = smalltree(dir / "big.img", 2880, "BIG2880");
  const std::string pristine = readfile(target.path);
  std::string a = drive.medium(target.path);
  if (a.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(a);

  Session session(zantorix(dir, {"clone.img"}));
  ASSERT_TRUE(converse(session, {{INSERT_FLOPPY, " "}}));
  EXPECT_EQ(session.wait(JOB), 1) << session.dump();
  EXPECT_TRUE(printed(session, TOO_BIG));
  EXPECT_TRUE(session.rowswith("track 1 of 80").empty()) << session.dump();
  ASSERT_TRUE(drive.release());
  EXPECT_EQ(difference(pristine, readfile(target.path)), "");
}

INSTANTIATE_TEST_SUITE_P(Media, LargerDiskettes, KINDS, testname);

// A write-protected diskette (a read-only loop device: opening it for
// writing fails) loses nothing, and the user is told to look at its tab.
TEST(WriteProtected, WriteFailsOnTheFirstTrack) {
  ScratchDir dir;
  FatImage source = sourcetree(dir / "source.img");
  writefile(dir / "clone.img", readfile(source.path));
  FatImage target = usedblank(dir / "target.img");
  const std::string pristine = readfile(target.path);
  Drive drive(dir, Kind::LOOP_DEVICE);
  std::string a = drive.medium(target.path, true);
  if (a.empty())
    GTEST_SKIP() << drive.why;
  drive.insert(a);

  Session session(zantorix(dir, {"clone.img"}));
  ASSERT_TRUE(converse(session, {{INSERT_FLOPPY, " "}}));
  EXPECT_EQ(session.wait(JOB), 1) << session.dump();
  for (const std::string &text : {WRITE_TRACK_ERROR, WRITE_ERROR, WRITE_PROTECTED, SHORT_WRITE})
    EXPECT_TRUE(printed(session, text));
  EXPECT_TRUE(session.rowswith("Writing track 2 of 80").empty()) << session.dump();
  EXPECT_EQ(session.rowswith("Writing track 1 of 80").size(), 1u) << session.dump();
  ASSERT_TRUE(drive.release());
  EXPECT_EQ(difference(pristine, readfile(target.path)), "");
}

} // namespace
