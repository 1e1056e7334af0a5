// What "made OK" rests on in the real platform, tested failing: a write
// counts only once the drive has flushed it and the descriptor written to
// has closed, a clone file only once its fsync and its folder's have worked;
// and the read-back of a verify gives what the medium holds.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "failing.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace {

constexpr int TRACK = 36;
constexpr int SECTOR = 512;

class WriteBack : public ::testing::Test {
protected:
  // Under TMPDIR, where the run looks for what a test leaves behind.
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "zantorix-writeback-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A blank 1.44 MB image as drive A.
  std::string blankdrive() {
    std::string path = dir + "/drive.img";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::vector<unsigned char> zeros(2880 * SECTOR, 0);
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
    setenv("ZANTORIX_DRIVE_A", path.c_str(), 1);
    return path;
  }

  std::string dir;
};

TEST_F(WriteBack, AWriteFailsWhenItsFlushOrCloseFails) {
  std::vector<unsigned char> track(TRACK * SECTOR, 0x3c);
  blankdrive();
  for (Call call : {Call::FDATASYNC, Call::CLOSE}) {
    SCOPED_TRACE(call == Call::FDATASYNC ? "fdatasync" : "close");
    failnext(call);
    errno = 0;
    EXPECT_EQ(abswrite(0, TRACK, 36 * 5, track.data()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(abswrite(0, TRACK, 36 * 5, track.data()), 0);
  }
}

// What the medium holds now, whatever was written to it last.
TEST_F(WriteBack, ReadBackGivesWhatTheMediumHolds) {
  std::string path = blankdrive();
  std::vector<unsigned char> track(TRACK * SECTOR, 0x5a);
  ASSERT_EQ(abswrite(0, TRACK, 36 * 40, track.data()), 0);
  unsigned char back[TRACK * SECTOR];
  ASSERT_EQ(absreadback(0, TRACK, 36 * 40, back), 0);
  EXPECT_EQ(std::memcmp(back, track.data(), sizeof back), 0);

  // Another writer changes one sector behind the program's back.
  std::FILE *f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, (36L * 40 + 7) * SECTOR, SEEK_SET);
  std::fputc(0xa5, f);
  std::fclose(f);
  ASSERT_EQ(absreadback(0, TRACK, 36 * 40, back), 0);
  EXPECT_EQ(back[7 * SECTOR], 0xa5);

  EXPECT_EQ(absreadback(0, TRACK, 2880 - 35, back), -1);
  EXPECT_EQ(absreadback(1, TRACK, 0, back), -1);
}

// The data must reach the disk: the stream's buffer and then the file
// system's, whose failure is the clone file's failure.
TEST_F(WriteBack, SyncPushesTheFileToItsDisk) {
  std::FILE *file = std::fopen((dir + "/clone.img").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fputs("held by the stream", file), 1);
  int before = made(Call::FSYNC);
  EXPECT_EQ(syncfile(file), 0);
  EXPECT_EQ(made(Call::FSYNC), before + 1);
  EXPECT_EQ(std::filesystem::file_size(dir + "/clone.img"), 18u);

  failnext(Call::FSYNC);
  EXPECT_EQ(syncfile(file), -1);
  EXPECT_EQ(errno, EIO);
  std::fclose(file);
}

TEST_F(WriteBack, SyncFailsWhenTheStreamCannotBeWritten) {
  // /dev/full takes no byte: the stream's own flush fails, before the disk
  // is asked.
  std::FILE *file = std::fopen("/dev/full", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("no room", file);
  EXPECT_EQ(syncfile(file), -1);
  std::fclose(file);
}

// The folder that holds a new clone file is synced too, whatever the form of
// its name; an I/O error there fails, a file system that does not sync
// folders (EINVAL, EROFS) or a folder that cannot be opened does not.
TEST_F(WriteBack, FolderOfTheFileIsSynced) {
  std::filesystem::create_directory(dir + "/sub");
  std::string here = std::filesystem::current_path();
  struct Case {
    std::string name, folder;
  } cases[] = {{"clone.img", here},
               {dir + "/sub/clone.img", dir + "/sub"},
               {dir + "//sub//clone.img", dir + "/sub"},
               {"/clone.img", "/"}};
  for (const Case &c : cases) {
    int before = made(Call::FSYNC);
    EXPECT_EQ(syncfolder(c.name.c_str()), 0) << c.name;
    EXPECT_EQ(made(Call::FSYNC), before + 1) << c.name;
    EXPECT_EQ(std::string(lastsynced()), c.folder) << c.name;
  }
  std::filesystem::current_path(dir + "/sub");
  EXPECT_EQ(syncfolder("../clone.img"), 0);
  EXPECT_EQ(std::string(lastsynced()), dir);
  std::filesystem::current_path(here);
}

TEST_F(WriteBack, FolderSyncFailsOnlyOnAnIOError) {
  std::string name = dir + "/clone.img";
  struct Case {
    int error, result;
  } cases[] = {{EIO, -1}, {ENOSPC, -1}, {EINVAL, 0}, {EROFS, 0}};
  for (const Case &c : cases) {
    failnext(Call::FSYNC, c.error);
    errno = 0;
    EXPECT_EQ(syncfolder(name.c_str()), c.result) << std::strerror(c.error);
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error);
    }
  }
  int before = made(Call::FSYNC);
  EXPECT_EQ(syncfolder((dir + "/missing/clone.img").c_str()), 0);
  EXPECT_EQ(made(Call::FSYNC), before);
}

// A folder that its user may write but not read (mode 333, a drop box):
// it cannot be opened to be synced, so the file system that holds it is.
// Root reads any folder: the test runs as an ordinary user, in a child.
TEST_F(WriteBack, AFolderThatCannotBeReadHasItsFileSystemSynced) {
  std::string box = dir + "/box", name = box + "/clone.img";
  ASSERT_EQ(mkdir(box.c_str(), 0333), 0);
  ASSERT_EQ(chmod(box.c_str(), 0333), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(box.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(10);
    std::FILE *clone = std::fopen(name.c_str(), "wbx");
    if (clone == nullptr || std::fputs("tracks", clone) < 0 || std::fclose(clone) != 0)
      _exit(11);
    int fsyncs = made(Call::FSYNC), syncfses = made(Call::SYNCFS);
    if (syncfolder(name.c_str()) != 0)
      _exit(1);
    if (made(Call::SYNCFS) != syncfses + 1 || made(Call::FSYNC) != fsyncs)
      _exit(2);
    if (std::string(lastsynced()) != name)
      _exit(3);
    failnext(Call::SYNCFS, EIO);
    errno = 0;
    if (syncfolder(name.c_str()) != -1 || errno != EIO)
      _exit(4);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: failed, 2: no syncfs, 3: not on the file, 4: its EIO lost, 1x: setup";
}

} // namespace
