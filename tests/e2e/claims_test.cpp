// Two programs on one drive A, as two windows of a station pointed at the
// same drive: while one writes a diskette, another write or a capture is
// refused before it touches the drive, and the first diskette is made whole.
// A program that waits at a prompt holds no claim. Drive A is an image file
// or a loop device over one (as root; skipped where there is none), and the
// two programs may name it two ways: the loop device and a second node of
// it made with mknod (as a container's own /dev has), or the loop device and
// the image file behind it, either way round. Two programs on two drives
// meet on one clone file: none writes from one still being captured.
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "jobrun.h"
#include "loop.h"

namespace {

using namespace e2e;

// How a program names drive A.
enum Name { IMAGE, LOOP, NODE };

// Drive A for two programs: the first program's name of it, the second's.
struct Drive {
  std::string name;
  Name first, second;
};

void PrintTo(const Drive &drive, std::ostream *out) { *out << drive.name; }

class TwoPrograms : public ::testing::TestWithParam<Drive> {
public:
  void SetUp() override {
    writefile(dir / "A.img", image(1));
    writefile(dir / "B.img", image(2));
    writefile(dir / DRIVE, blank());
    if (GetParam().first == IMAGE && GetParam().second == IMAGE)
      return;
    loop = std::make_unique<Loop>(dir / DRIVE, false);
    if (loop->device.empty())
      GTEST_SKIP() << loop->why;
    struct stat device;
    if (GetParam().second == NODE &&
        (stat(loop->device.c_str(), &device) != 0 || mknod(node().c_str(), S_IFBLK | 0600, device.st_rdev) != 0))
      GTEST_SKIP() << "no second node of " << loop->device << " can be made here";
  }
  std::string node() const { return dir / "node"; }
  // The first program (`first`) or the second with drive A as it names it.
  Options program(std::vector<std::string> args, bool first = false) {
    Options options = zantorix(dir, std::move(args));
    Name name = first ? GetParam().first : GetParam().second;
    if (name != IMAGE)
      options.env["ZANTORIX_DRIVE_A"] = name == LOOP ? loop->device : node();
    return options;
  }
  ScratchDir dir;
  std::unique_ptr<Loop> loop;
};

// The first program, writing A.img, held inside the write of track 10.
struct Writing {
  explicit Writing(TwoPrograms *test)
      : options(test->program({"A.img"}, true)), drive(&options, 'w', 10), session(options) {}
  ::testing::AssertionResult held() {
    if (!session.prompted(INSERT_FLOPPY))
      return ::testing::AssertionFailure() << "no prompt\n" << session.dump();
    session.type(" ");
    if (!drive.waitheld(session))
      return ::testing::AssertionFailure() << "track 10 never reached\n" << session.dump();
    return ::testing::AssertionSuccess();
  }
  // Goes on, and ends with its diskette made whole.
  void finishes(const ScratchDir &dir) {
    drive.release();
    EXPECT_EQ(session.wait(), 0) << session.dump();
    EXPECT_NE(printedtext(session).find("Floppy disk made OK from the clone file: A.img\n"), std::string::npos)
        << session.dump();
    EXPECT_EQ(difference(image(1), readfile(dir / DRIVE)), "");
  }
  Options options;
  HeldDrive drive;
  Session session;
};

TEST_P(TwoPrograms, ASecondWriteIsRefusedBeforeAnyTrack) {
  Writing first(this);
  ASSERT_TRUE(first.held());
  Session second(program({"B.img"}));
  ASSERT_TRUE(second.prompted(INSERT_FLOPPY)) << second.dump();
  second.type(" ");
  EXPECT_EQ(second.wait(), 1) << second.dump();
  std::string printed = printedtext(second);
  EXPECT_TRUE(printed.ends_with("Floppy 1 of 1     Clone file: B.img\n" + DRIVE_IN_USE + "\n")) << printed;
  first.finishes(dir);
}

TEST_P(TwoPrograms, ACaptureDuringAWriteIsRefused) {
  Writing first(this);
  ASSERT_TRUE(first.held());
  Session second(program({}));
  ASSERT_TRUE(converse(second, {{SELECT, "1\r"}, {ASK_NAME, "saved.img\r"}, {INSERT_SOURCE, " "}}));
  ASSERT_TRUE(second.prompted(SELECT)) << second.dump();
  EXPECT_NE(printedtext(second).find(INSERT_SOURCE + "\nRunning...\n" + DRIVE_IN_USE + "\n"), std::string::npos)
      << second.dump();
  second.type("9\r");
  EXPECT_EQ(second.wait(), 1) << second.dump();
  EXPECT_FALSE(exists(dir / "saved.img"));
  first.finishes(dir);
}

// Captures share the drive: a second one goes on while the first is held.
TEST_P(TwoPrograms, TwoCapturesAtOnceAreBothMade) {
  writefile(dir / DRIVE, image(3));
  Options options = program({}, true);
  HeldDrive held(&options, 'r', 12);
  Session first(options);
  ASSERT_TRUE(converse(first, {{SELECT, "1\r"}, {ASK_NAME, "one.img\r"}, {INSERT_SOURCE, " "}}));
  ASSERT_TRUE(held.waitheld(first)) << first.dump();
  Session second(program({}));
  ASSERT_TRUE(converse(second, {{SELECT, "1\r"}, {ASK_NAME, "two.img\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}}));
  EXPECT_EQ(second.wait(), 0) << second.dump();
  held.release();
  ASSERT_TRUE(first.prompted(SELECT)) << first.dump();
  first.type("9\r");
  EXPECT_EQ(first.wait(), 0) << first.dump();
  EXPECT_EQ(difference(image(3), readfile(dir / "one.img")), "");
  EXPECT_EQ(difference(image(3), readfile(dir / "two.img")), "");
}

// A window that waits at its prompt for the next diskette holds no claim:
// another writes meanwhile, then the first goes on.
TEST_P(TwoPrograms, AWriteWhileAnotherWaitsAtItsPrompt) {
  Session first(program({"A.img", "2"}, true));
  ASSERT_TRUE(first.prompted(INSERT_FLOPPY)) << first.dump();
  first.type(" ");
  ASSERT_TRUE(first.prompted(INSERT_FLOPPY)) << first.dump();
  Session second(program({"B.img"}));
  ASSERT_TRUE(second.prompted(INSERT_FLOPPY)) << second.dump();
  second.type(" ");
  EXPECT_EQ(second.wait(), 0) << second.dump();
  EXPECT_EQ(difference(image(2), readfile(dir / DRIVE)), "");
  first.type(" ");
  EXPECT_EQ(first.wait(), 0) << first.dump();
  EXPECT_EQ(difference(image(1), readfile(dir / DRIVE)), "");
}

INSTANTIATE_TEST_SUITE_P(Drives, TwoPrograms,
                         ::testing::Values(Drive{"ImageFile", IMAGE, IMAGE}, Drive{"LoopDevice", LOOP, LOOP},
                                           Drive{"LoopDeviceAndASecondNode", LOOP, NODE},
                                           Drive{"LoopDeviceAndItsFile", LOOP, IMAGE},
                                           Drive{"ImageFileAndItsLoopDevice", IMAGE, LOOP}),
                         [](const ::testing::TestParamInfo<Drive> &drive) { return drive.param.name; });

// Two programs on two drives and one clone file: a clone file that a
// capture is still making is no source for a writer, which refuses it
// before it claims its drive; once the capture has ended, it writes it. A
// clone file that another writer is reading is shared.
class OneCloneFile : public ::testing::Test {
public:
  void SetUp() override {
    writefile(dir / DRIVE, image(3));
    writefile(dir / "other.img", blank());
  }
  // A writer of `clone` onto the other drive.
  Options writer(const std::string &clone) {
    Options options = zantorix(dir, {clone});
    options.env["ZANTORIX_DRIVE_A"] = dir / "other.img";
    return options;
  }
  ScratchDir dir;
};

TEST_F(OneCloneFile, AWriteOfACloneFileStillBeingCaptured) {
  Options options = zantorix(dir);
  HeldDrive held(&options, 'r', 12);
  Session capture(options);
  ASSERT_TRUE(converse(capture, {{SELECT, "1\r"}, {ASK_NAME, "cap.img\r"}, {INSERT_SOURCE, " "}}));
  ASSERT_TRUE(held.waitheld(capture)) << capture.dump();
  {
    Session early(writer("cap.img"));
    ASSERT_TRUE(early.prompted(INSERT_FLOPPY)) << early.dump();
    early.type(" ");
    EXPECT_EQ(early.wait(), 1) << early.dump();
    std::string printed = printedtext(early);
    EXPECT_TRUE(printed.ends_with("Floppy 1 of 1     Clone file: cap.img\n"
                                  "ERROR:the clone file cap.img is still being captured; try again when the capture "
                                  "is done!\n"))
        << printed;
    EXPECT_EQ(difference(blank(), readfile(dir / "other.img")), "");
  }
  held.release();
  ASSERT_TRUE(capture.prompted(SELECT)) << capture.dump();
  EXPECT_NE(printedtext(capture).find("Clone file cap.img was made OK!\n"), std::string::npos) << capture.dump();
  capture.type("9\r");
  EXPECT_EQ(capture.wait(), 0) << capture.dump();
  Session later(writer("cap.img"));
  ASSERT_TRUE(later.prompted(INSERT_FLOPPY)) << later.dump();
  later.type(" ");
  EXPECT_EQ(later.wait(), 0) << later.dump();
  EXPECT_EQ(difference(image(3), readfile(dir / "other.img")), "");
}

TEST_F(OneCloneFile, TwoWritesOfOneCloneFileAtOnce) {
  writefile(dir / "A.img", image(1));
  writefile(dir / DRIVE, blank());
  Options options = zantorix(dir, {"A.img"});
  HeldDrive held(&options, 'w', 10);
  Session first(options);
  ASSERT_TRUE(first.prompted(INSERT_FLOPPY)) << first.dump();
  first.type(" ");
  ASSERT_TRUE(held.waitheld(first)) << first.dump();
  Session second(writer("A.img"));
  ASSERT_TRUE(second.prompted(INSERT_FLOPPY)) << second.dump();
  second.type(" ");
  EXPECT_EQ(second.wait(), 0) << second.dump();
  held.release();
  EXPECT_EQ(first.wait(), 0) << first.dump();
  EXPECT_EQ(difference(image(1), readfile(dir / DRIVE)), "");
  EXPECT_EQ(difference(image(1), readfile(dir / "other.img")), "");
}

} // namespace
