// The built program against faults and hostile input, with real files: drive
// A that is no diskette, a clone file that goes or comes at the wrong moment,
// clone files of the wrong length, a disk that fills up, the end of the input
// at every prompt, names and counts that no one should type.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include "jobrun.h"
#include "loop.h"

namespace {

using namespace e2e;

const std::string MADE_OK = "Floppy disk made OK from the clone file: clone.img\n";

// What else might stand in drive A's place. Each is refused by the media
// check, and neither job creates or changes anything.
struct NoDiskette {
  std::string name;
  Files place; // what is put at drive.img
};

const std::vector<NoDiskette> nodiskettes = {
    {"EmptyDrive", [](const ScratchDir &) {}},
    {"DirectoryAsDrive", [](const ScratchDir &dir) { mkdir((dir / DRIVE).c_str(), 0755); }},
    {"DevNullAsDrive", [](const ScratchDir &dir) { repoint(dir / DRIVE, "/dev/null"); }},
    // Opening a FIFO waits for a writer that never comes.
    {"FifoAsDrive", [](const ScratchDir &dir) { mkfifo((dir / DRIVE).c_str(), 0644); }},
};

std::vector<JobRun> drivefaults() {
  std::vector<JobRun> runs;
  for (const NoDiskette &nd : nodiskettes) {
    runs.push_back(
        {.name = "WriterWith" + nd.name,
         .args = {"clone.img"},
         .setup =
             [nd](const ScratchDir &dir) {
               writefile(dir / "clone.img", image(1));
               nd.place(dir);
             },
         .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
         .atend = {.absent = {"Writing track"}},
         .status = 1,
         .check =
             [](const ScratchDir &, const Session &session) {
               EXPECT_NE(printedtext(session).find("Floppy 1 of 1     Clone file: clone.img\n" + NO_DISKETTE + "\n"),
                         std::string::npos)
                   << session.dump();
             }});
    runs.push_back(
        {.name = "CaptureFrom" + nd.name,
         .setup = nd.place,
         .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                      {.prompt = ASK_NAME, .keys = "saved.img\r"},
                      {.prompt = INSERT_SOURCE, .keys = " "},
                      {.prompt = SELECT, .keys = "9\r"}},
         .atend = {.absent = {"Reading track", "reading track"}},
         .status = 1,
         .check = [](const ScratchDir &dir, const Session &session) {
           EXPECT_NE(printedtext(session).find("\n" + RUNNING + "\n" + NO_DISKETTE + "\n" + MENU), std::string::npos)
               << session.dump();
           EXPECT_FALSE(exists(dir / "saved.img"));
         }});
  }
  // Nothing is left where the drive was missing: the drive is never created.
  for (JobRun &run : runs)
    if (run.name.ends_with("EmptyDrive")) {
      Check before = run.check;
      run.check = [before](const ScratchDir &dir, const Session &session) {
        before(dir, session);
        EXPECT_FALSE(exists(dir / DRIVE));
      };
    }
  // A failed diskette between two made OK: a batch file learns of it.
  runs.push_back({.name = "WriterWithA720KImageBetweenTwoGoodOnes",
                  .args = {"clone.img", "3"},
                  .setup =
                      [](const ScratchDir &dir) {
                        cloneandtwoblanks(dir);
                        writefile(dir / "small.img", blank(IMAGE_BYTES / 2));
                      },
                  .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "},
                               {.prompt = INSERT_FLOPPY, .keys = " ", .before = swapto("small.img")},
                               {.prompt = INSERT_FLOPPY, .keys = " ", .before = swapto("second.img")}},
                  .status = 1,
                  .check =
                      [](const ScratchDir &dir, const Session &session) {
                        std::string printed = printedtext(session);
                        EXPECT_NE(printed.find(SHORT_WRITE + "\n"), std::string::npos);
                        EXPECT_TRUE(printed.ends_with(MADE_OK)) << printed;
                        expectimage(image(1), dir / "first.img");
                        expectimage(image(1), dir / "second.img");
                      }});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(DriveFaults, Jobs, ::testing::ValuesIn(drivefaults()), jobname);

// Diskettes of other sizes, and a write-protected one, in drive A as an image
// file and as a loop block device over one. A smaller diskette fails at the
// first track that reaches past its last sector (720 KB: 1,440 sectors, 40
// tracks of 36; 1.2 MB: 2,400, 66 tracks and a part of one) and keeps what
// came before it; a 2.88 MB one has a sector 2880 and is refused before its
// first track; a write-protected one fails its first track. No medium grows
// or shrinks, and none changes but for the whole tracks written.
enum class Medium { IMAGE_FILE, LOOP_DEVICE };

struct OtherDiskette {
  std::string name;
  std::size_t bytes;
  bool capture;    // captured from, else written onto
  int tracks;      // whole tracks copied before the failure; -1: refused by the media check
  std::string end; // how the printed text ends
  bool writeprotected = false;
};

const std::string WRITE_FAILED_REPORT = "\n" + WRITE_ERROR + "\n" + WRITE_PROTECTED + "\n\n" + SHORT_WRITE + "\n";

// The failed track's redraw with its `marker`, the failure, and the report.
OtherDiskette writefails(std::string name, std::size_t bytes, int tracks, std::string marker,
                         bool writeprotected = false) {
  const std::string track = "Writing track " + std::to_string(tracks + 1) + " of 80 ";
  return {.name = std::move(name),
          .bytes = bytes,
          .capture = false,
          .tracks = tracks,
          .end = track + marker + " " + LAST_FLOPPY + WRITE_TRACK_ERROR + "\n" + track + "   \n" + WRITE_FAILED_REPORT,
          .writeprotected = writeprotected};
}

OtherDiskette capturefails(std::string name, std::size_t bytes, int tracks) {
  return {.name = std::move(name),
          .bytes = bytes,
          .capture = true,
          .tracks = tracks,
          .end = "reading track " + std::to_string(tracks + 1) + " of 80       into clone file: clone.img\n\n" +
                 READ_ERROR + "\n" + MENU + "9\n"};
}

const std::vector<OtherDiskette> otherdiskettes = {
    writefails("WriteOnto720KB", IMAGE_BYTES / 2, 40, "<  "),
    capturefails("CaptureFrom720KB", IMAGE_BYTES / 2, 40),
    writefails("WriteOnto1200KB", 2400 * SECTOR_BYTES, 66, "  >"),
    capturefails("CaptureFrom1200KB", 2400 * SECTOR_BYTES, 66),
    {.name = "WriteOnto2880KB",
     .bytes = IMAGE_BYTES * 2,
     .capture = false,
     .tracks = -1,
     .end = "Floppy 1 of 1     Clone file: clone.img\n" + TOO_BIG + "\n"},
    {.name = "CaptureFrom2880KB",
     .bytes = IMAGE_BYTES * 2,
     .capture = true,
     .tracks = -1,
     .end = "\n" + RUNNING + "\n" + TOO_BIG + "\n" + MENU + "9\n"},
};

// Only a loop device can be write-protected: root writes any file.
const std::vector<OtherDiskette> writeprotected = {writefails("WriteOntoWriteProtected", IMAGE_BYTES, 0, ">  ", true)};

void PrintTo(const OtherDiskette &diskette, std::ostream *out) { *out << diskette.name; }
void PrintTo(Medium medium, std::ostream *out) {
  *out << (medium == Medium::IMAGE_FILE ? "image file" : "loop device");
}

class OtherDiskettes : public ::testing::TestWithParam<std::tuple<Medium, OtherDiskette>> {};

TEST_P(OtherDiskettes, FailWhereTheyEndAndKeepWhatCameBefore) {
  const auto &[medium, diskette] = GetParam();
  ScratchDir dir;
  const std::string held = image(7, diskette.bytes); // what the diskette holds
  writefile(dir / "diskette.img", held);
  if (!diskette.capture)
    writefile(dir / "clone.img", image(1));
  std::unique_ptr<Loop> loop;
  if (medium == Medium::LOOP_DEVICE) {
    loop = std::make_unique<Loop>(dir / "diskette.img", diskette.writeprotected);
    if (loop->device.empty())
      GTEST_SKIP() << loop->why;
  }
  repoint(dir / DRIVE, loop ? loop->device : dir / "diskette.img");

  Session session(zantorix(dir, diskette.capture ? std::vector<std::string>{} : std::vector<std::string>{"clone.img"}));
  if (diskette.capture)
    ASSERT_TRUE(converse(session, {{SELECT, "1\r"}, {ASK_NAME, "clone.img\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}}));
  else
    ASSERT_TRUE(converse(session, {{INSERT_FLOPPY, " "}}));
  EXPECT_EQ(session.wait(), 1) << session.dump();
  const std::string printed = printedtext(session);
  EXPECT_TRUE(printed.ends_with(diskette.end)) << printed;
  if (diskette.tracks < 0) {
    EXPECT_EQ(printed.find("track 1 of 80"), std::string::npos) << printed;
  }
  ASSERT_TRUE(!loop || loop->detach()) << "cannot detach " << loop->device;

  const std::size_t copied = diskette.tracks < 0 ? 0 : static_cast<std::size_t>(diskette.tracks) * 18432;
  if (diskette.capture) {
    EXPECT_EQ(readfile(dir / "diskette.img"), held) << "the capture changed its source";
    if (diskette.tracks < 0) {
      EXPECT_FALSE(exists(dir / "clone.img"));
    } else {
      expectimage(held.substr(0, copied), dir / "clone.img");
    }
  } else {
    expectimage(image(1).substr(0, copied) + held.substr(copied), dir / "diskette.img");
  }
}

std::string othername(const ::testing::TestParamInfo<std::tuple<Medium, OtherDiskette>> &param) {
  return std::get<1>(param.param).name +
         (std::get<0>(param.param) == Medium::IMAGE_FILE ? "_ImageFile" : "_LoopDevice");
}

INSTANTIATE_TEST_SUITE_P(Sizes, OtherDiskettes,
                         ::testing::Combine(::testing::Values(Medium::IMAGE_FILE, Medium::LOOP_DEVICE),
                                            ::testing::ValuesIn(otherdiskettes)),
                         othername);
INSTANTIATE_TEST_SUITE_P(WriteProtected, OtherDiskettes,
                         ::testing::Combine(::testing::Values(Medium::LOOP_DEVICE),
                                            ::testing::ValuesIn(writeprotected)),
                         othername);

// A file that another process makes at the moment the capture looks away.
void takenname(const ScratchDir &dir) { writefile(dir / "saved.img", "another program's file"); }
void takenbylink(const ScratchDir &dir) { symlink("victim.txt", (dir / "saved.img").c_str()); }

Check nameuntouched(const std::string &content) {
  return [content](const ScratchDir &dir, const Session &session) {
    EXPECT_EQ(readfile(dir / "saved.img"), content);
    EXPECT_FALSE(exists(dir / "victim.txt")) << "written through the link";
    expectimage(image(2), dir / DRIVE);
    EXPECT_EQ(printedtext(session).find("Reading track"), std::string::npos);
  };
}

// The clone file gone, or a directory in its place, when the second diskette
// is asked for: that diskette is not written, nor any after it.
JobRun clonefilegoneatthesecond(std::string name, std::function<void(const std::string &)> replace) {
  return {.name = std::move(name),
          .args = {"clone.img", "2"},
          .setup = cloneandtwoblanks,
          .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "},
                       {.prompt = INSERT_FLOPPY,
                        .keys = " ",
                        .before =
                            [replace](const ScratchDir &dir) {
                              replace(dir / "clone.img");
                              repoint(dir / DRIVE, "second.img");
                            }}},
          .status = 1,
          .check = [](const ScratchDir &dir, const Session &session) {
            std::string printed = printedtext(session);
            EXPECT_TRUE(printed.ends_with(INSERT_FLOPPY + "ERROR:can't find the file named clone.img\n")) << printed;
            EXPECT_EQ(printed.find("Floppy 2 of 2"), std::string::npos);
            expectimage(image(1), dir / "first.img");
            expectimage(blank(), dir / "second.img");
          }};
}

// The track of the clone file where its reads begin to fail, as on a disk
// going bad: 1,000 bytes into track 41.
const std::string UNREADABLE_FROM = std::to_string(40 * 18432 + 1000);

const std::vector<JobRun> clonefiles = {
    clonefilegoneatthesecond("CloneFileRemovedBetweenDiskettes",
                             [](const std::string &clone) { unlink(clone.c_str()); }),
    // A directory opens for reading on Linux; it is still no clone file.
    clonefilegoneatthesecond("DirectoryInTheCloneFilesPlaceBetweenDiskettes",
                             [](const std::string &clone) {
                               unlink(clone.c_str());
                               mkdir(clone.c_str(), 0755);
                             }),

    // A clone file that cannot be read from track 41 on: the diskette stops
    // before that track, reported as less than 80 tracks and never as made
    // OK or as a short file, and the second diskette is not begun.
    {.name = "CloneFileUnreadableMidway",
     .args = {"clone.img", "2"},
     .setup = cloneandtwoblanks,
     .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
     .atend = {.absent = {"made OK", "WARNING:the clone file", "write-error", "Floppy 2 of 2"}},
     .status = 1,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           std::string printed = printedtext(session);
           EXPECT_TRUE(printed.ends_with("Writing track 41 of 80 <   ERROR:while reading track from the clone file "
                                         "clone.img\nWriting track 41 of 80    \n\n" +
                                         SHORT_WRITE + "\n"))
               << printed;
           expectimage(image(1).substr(0, 40 * 18432) + blank(IMAGE_BYTES - 40 * 18432), dir / "first.img");
           expectimage(blank(), dir / "second.img");
         },
     .options =
         [](const ScratchDir &dir, Options &options) {
           failing(&options, {{"E2E_FAIL_READ_FILE", dir / "clone.img"}, {"E2E_FAIL_READ_AT", UNREADABLE_FROM}});
         }},

    // Names already in use: refused before the prompt, left as they were;
    // the refused job fails the run.
    {.name = "ExistingNameIsRefused",
     .setup =
         [](const ScratchDir &dir) {
           writefile(dir / DRIVE, image(2));
           writefile(dir / "saved.img", image(5));
         },
     .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                  {.prompt = ASK_NAME, .keys = "saved.img\r"},
                  {.prompt = SELECT, .keys = "9\r"}},
     .status = 1,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           EXPECT_EQ(printedtext(session),
                     MENU + "1\n" + ASK_NAME + "saved.img\n" + ALREADY_EXISTS + "\n" + MENU + "9\n");
           expectimage(image(5), dir / "saved.img");
         }},
    {.name = "DanglingLinkIsRefused",
     .setup =
         [](const ScratchDir &dir) {
           writefile(dir / DRIVE, image(2));
           takenbylink(dir);
         },
     .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                  {.prompt = ASK_NAME, .keys = "saved.img\r"},
                  {.prompt = SELECT, .keys = "9\r"}},
     .atend = {.texts = {ALREADY_EXISTS}, .absent = {INSERT_SOURCE}},
     .status = 1,
     .check = [](const ScratchDir &dir, const Session &) { EXPECT_FALSE(exists(dir / "victim.txt")); }},

    // Made by another process after the test and before the creation.
    {.name = "NameTakenAtThePrompt",
     .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
     .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                  {.prompt = ASK_NAME, .keys = "saved.img\r"},
                  {.prompt = INSERT_SOURCE, .keys = " ", .before = takenname},
                  {.prompt = SELECT, .keys = "9\r", .shown = {.texts = {"\n" + RUNNING, ALREADY_EXISTS}}}},
     .atend = {.absent = {"was made OK"}},
     .status = 1,
     .check = nameuntouched("another program's file")},
    {.name = "LinkMadeAtThePrompt",
     .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
     .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                  {.prompt = ASK_NAME, .keys = "saved.img\r"},
                  {.prompt = INSERT_SOURCE, .keys = " ", .before = takenbylink},
                  {.prompt = SELECT, .keys = "9\r", .shown = {.texts = {ALREADY_EXISTS}}}},
     .status = 1,
     .check = [](const ScratchDir &dir,
                 const Session &) { EXPECT_FALSE(exists(dir / "victim.txt")) << "written through the link"; }},

    // Clone files that are no whole image. A short one: the rest of the
    // diskette is zeros (the diskette held something else), with a warning
    // after the report, and the run fails, since the diskette holds no whole
    // image. It ends inside a sector, whose bytes are kept.
    {.name = "ShortCloneFile",
     .args = {"clone.img"},
     .setup = clonefileanddrive(image(1).substr(0, 100000), image(7)),
     .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
     .status = 1,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           std::string printed = printedtext(session);
           std::size_t report = printed.find("\n" + MADE_OK);
           ASSERT_NE(report, std::string::npos) << printed;
           EXPECT_EQ(printed.substr(report + 1 + MADE_OK.size(), 8), "WARNING:") << printed;
           expectimage(image(1).substr(0, 100000) + blank(IMAGE_BYTES - 100000), dir / DRIVE);
         }},
    {.name = "EmptyCloneFile",
     .args = {"clone.img"},
     .setup = clonefileanddrive("", image(7)),
     .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
     .atend = {.texts = {"Floppy disk made OK from the clone file: clone.img", "WARNING:"}},
     .status = 1,
     .check = [](const ScratchDir &dir, const Session &) { expectimage(blank(), dir / DRIVE); }},
    {.name = "LongCloneFile",
     .args = {"clone.img"},
     .setup = clonefileanddrive(image(1) + image(9, 5000), blank()),
     .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           std::string printed = printedtext(session);
           EXPECT_TRUE(printed.ends_with("\n" + MADE_OK)) << printed;
           expectimage(image(1), dir / DRIVE);
         }},
    // A directory opens for reading on Linux: it is still no clone file.
    {.name = "DirectoryAsCloneFile",
     .args = {"clone.img"},
     .setup =
         [](const ScratchDir &dir) {
           mkdir((dir / "clone.img").c_str(), 0755);
           writefile(dir / DRIVE, blank());
         },
     .status = 1,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           EXPECT_EQ(printedtext(session), CLI_BANNER + "ERROR:can't find the file clone.img\n");
           driveuntouched(dir, session);
         }},
};

INSTANTIATE_TEST_SUITE_P(CloneFiles, Jobs, ::testing::ValuesIn(clonefiles), jobname);

// "Made OK" means on the medium: a flush or a close of drive A that fails is
// a failed diskette, and a clone file whose fsync fails is not made. Each
// call fails after it has done its work, as a drive whose write-back fails.
// A flush fails its track; the drive is closed once a diskette, after its
// last track, so a failed close fails the diskette with all 80 tracks on it.
JobRun drivecallfails(std::string name, std::string variable, int track) {
  const bool close = variable == "E2E_FAIL_DRIVE_CLOSE";
  std::vector<std::string> texts{
      "\nERROR:one or more sectors had a write-error!\nCheck if floppy is write-protected!\n"};
  std::vector<std::string> absent{"made OK"};
  (track == 80 ? absent : texts).push_back("\n" + SHORT_WRITE + "\n");
  return {.name = std::move(name),
          .args = {"clone.img"},
          .setup = cloneandblank,
          .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
          .atend = {.texts = texts, .absent = absent},
          .status = 1,
          .check =
              [track, close](const ScratchDir &dir, const Session &session) {
                const std::string finish = "Writing track " + std::to_string(track) + " of 80    \n";
                const std::string failed = WRITE_TRACK_ERROR + "\n";
                std::string printed = printedtext(session);
                EXPECT_NE(printed.find((close ? "" : failed) + finish), std::string::npos) << printed;
                if (close) {
                  EXPECT_EQ(printed.find(failed), std::string::npos) << printed;
                }
                // The tracks after the failed one are not written.
                const std::size_t written = static_cast<std::size_t>(track) * 18432;
                expectimage(image(1).substr(0, written) + blank(IMAGE_BYTES - written), dir / DRIVE);
              },
          .redirect = true,
          .options =
              [variable, close, track](const ScratchDir &, Options &options) {
                failing(&options, {{variable, std::to_string(close ? 1 : track)}});
              }};
}

// A capture whose clone file, or the folder that holds it, is not surely on
// the disk: the file's fsync, its fclose (a late write error of NFS or FUSE)
// or the folder's fsync fails.
JobRun cloneunmade(std::string name, std::string variable, std::string path) {
  return {.name = std::move(name),
          .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
          .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                       {.prompt = ASK_NAME, .keys = "saved.img\r"},
                       {.prompt = INSERT_SOURCE, .keys = " "},
                       {.prompt = SELECT, .keys = "9\r"}},
          .atend = {.texts = {"reading track 80 of 80       into clone file: saved.img\n\n"
                              "ERROR:the clone file saved.img could not be written whole. Is the disk full?\n"},
                    .absent = {"was made OK"}},
          .status = 1,
          .redirect = true,
          .options =
              [variable, path](const ScratchDir &dir, Options &options) {
                failing(&options, {{variable, dir / path}});
              }};
}

// A capture into a folder that its user may write but not read (mode 333,
// a drop box), as an ordinary user: root reads every folder. The folder
// cannot be opened to be synced, so the file system that holds it is
// (syncfs), and a failure of that is a failed capture.
JobRun intodropbox(std::string name, bool syncfails) {
  return {.name = std::move(name),
          .setup =
              [](const ScratchDir &dir) {
                writefile(dir / DRIVE, image(2));
                mkdir((dir / "box").c_str(), 0333);
                chmod((dir / "box").c_str(), 0333);
                if (geteuid() == 0) {
                  chmod(dir.path().c_str(), 0755);
                  chown((dir / "box").c_str(), 65534, 65534);
                }
              },
          .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                       {.prompt = ASK_NAME, .keys = "box/saved.img\r"},
                       {.prompt = INSERT_SOURCE, .keys = " "},
                       {.prompt = SELECT, .keys = "9\r"}},
          .atend = syncfails
                       ? Shown{.texts = {"ERROR:the clone file box/saved.img could not be written whole. Is the disk "
                                         "full?\n"},
                               .absent = {"was made OK"}}
                       : Shown{.texts = {"\n\nClone file box/saved.img was made OK!\n"}, .absent = {"ERROR"}},
          .status = syncfails ? 1 : 0,
          .check =
              [syncfails](const ScratchDir &dir, const Session &) {
                chmod((dir / "box").c_str(), 0755);
                if (!syncfails)
                  expectimage(image(2), dir / "box/saved.img");
              },
          .redirect = true,
          .options =
              [syncfails](const ScratchDir &dir, Options &options) {
                if (syncfails)
                  failing(&options, {{"E2E_FAIL_SYNCFS_FILE", dir / "box/saved.img"}});
                if (geteuid() != 0)
                  return;
                options.args.insert(options.args.begin(),
                                    {"--reuid=65534", "--regid=65534", "--clear-groups", options.program});
                options.program = "/usr/bin/setpriv";
              }};
}

const std::vector<JobRun> flushes = {
    drivecallfails("DriveFlushFailsAtTrack41", "E2E_FAIL_DRIVE_SYNC", 41),
    drivecallfails("DriveCloseFailsAfterTrack80", "E2E_FAIL_DRIVE_CLOSE", 80),
    cloneunmade("CloneFileSyncFails", "E2E_FAIL_FSYNC_FILE", "saved.img"),
    cloneunmade("CloneFileCloseFails", "E2E_FAIL_CLOSE_FILE", "saved.img"),
    cloneunmade("CloneFolderSyncFails", "E2E_FAIL_FSYNC_FILE", "."),
    intodropbox("CaptureIntoAFolderThatCannotBeRead", false),
    intodropbox("CloneFileSystemSyncFails", true),
    // Verify on, on an image file: every track is read back and the same.
    {.name = "WriteWithVerifyOn",
     .args = {"clone.img"},
     .setup = cloneandblank,
     .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
     .atend = {.texts = {"Floppy disk made OK from the clone file: clone.img"}, .absent = {"ERROR"}},
     .status = 0,
     .check = drivewritten,
     .options = [](const ScratchDir &, Options &options) { options.env["ZANTORIX_VERIFY"] = "1"; }},
};

INSTANTIATE_TEST_SUITE_P(Flushes, Jobs, ::testing::ValuesIn(flushes), jobname);

// Verify on, and drive A with a weak track (slowdrive.cpp): the first k
// writes of its 6th sector leave other bytes there. The writer writes the
// track again until it reads back right, four writes at most, and then
// names it after the report; the track's line is drawn once. E2E_DRIVE_TIMES
// counts the transfers: each read-back is a pread, as the media check's one
// (its probe past the end never reaches the drive).
std::string spoiled(std::string bytes, int track) {
  for (std::size_t i = 0; i < 512; ++i) {
    char &c = bytes[static_cast<std::size_t>(track - 1) * 18432 + 5 * 512 + i];
    c = static_cast<char>(~c);
  }
  return bytes;
}

JobRun weaktrack(std::string name, int track, std::string k, std::string tail, std::string drive, int writes,
                 bool onscreen = false) {
  const int status = tail.find("made OK") != std::string::npos ? 0 : 1;
  JobRun run{.name = std::move(name),
             .args = {"clone.img"},
             .setup = cloneandblank,
             .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
             .status = status,
             .check =
                 [track, tail, drive, writes, onscreen, status](const ScratchDir &dir, const Session &session) {
                   const std::string out = onscreen ? printedtext(session) : session.fileoutput();
                   EXPECT_TRUE(out.ends_with(tail)) << out;
                   const std::string line = "Writing track " + std::to_string(track) + " of 80 ";
                   std::size_t lines = 0;
                   for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
                     ++lines;
                   // Once drawn, once more by the finish when it is the last one begun.
                   EXPECT_EQ(lines, track == 80 || status != 0 ? 2u : 1u) << "the track's line was drawn again";
                   expectimage(drive, dir / DRIVE);
                   std::string times = readfile(dir / "times");
                   EXPECT_EQ(std::count(times.begin(), times.end(), 'w'), writes);
                   EXPECT_EQ(std::count(times.begin(), times.end(), 'r'), 1 + writes);
                 },
             .redirect = !onscreen,
             .options =
                 [track, k](const ScratchDir &dir, Options &options) {
                   preload(&options, DRIVESHIM_LIBRARY);
                   options.env["ZANTORIX_VERIFY"] = "1";
                   options.env["E2E_DRIVE_WEAK"] = std::to_string(track) + ":" + k;
                   options.env["E2E_DRIVE_TIMES"] = dir / "times";
                 }};
  if (onscreen)
    run.atend.rows = {LAST_WRITTEN, "Floppy disk made OK from the clone file: clone.img",
                      "NOTE:tracks written more than once: " + std::to_string(track) + " (2 writes)"};
  return run;
}

// A track that was taken but read back wrong: no word of the write-protect tab.
const std::string FAILED_TRACK = "\nERROR:one or more sectors had a write-error!\n";

const std::vector<JobRun> weaktracks = {
    weaktrack("MendedAtTheSecondWrite", 41, "1",
              "Writing track 80 of 80    \n\n" + MADE_OK + "NOTE:tracks written more than once: 41 (2 writes)\n",
              image(1), 81, true),
    weaktrack("MendedAtTheFourthWrite", 1, "3",
              "Writing track 80 of 80    \n\n" + MADE_OK + "NOTE:tracks written more than once: 1 (4 writes)\n",
              image(1), 83),
    weaktrack("FourWritesFailAtTrack80", 80, "4",
              "Writing track 80 of 80  <  ** LAST floppy **ERROR:while writing track to floppy disk\n"
              "Writing track 80 of 80    \n" +
                  FAILED_TRACK +
                  "ERROR:track 80 read back different from what was written; the floppy is worn or damaged!\n"
                  "NOTE:tracks written more than once: 80 (4 writes)\n",
              spoiled(image(1), 80), 83),
    weaktrack("EveryWriteFailsAtTrack41", 41, "*",
              "Writing track 41 of 80 <   ** LAST floppy **ERROR:while writing track to floppy disk\n"
              "Writing track 41 of 80    \n" +
                  FAILED_TRACK +
                  "\nERROR:less than 80 tracks were written!\n"
                  "ERROR:track 41 read back different from what was written; the floppy is worn or damaged!\n"
                  "NOTE:tracks written more than once: 41 (4 writes)\n",
              spoiled(image(1).substr(0, 41 * 18432), 41) + blank(IMAGE_BYTES - 41 * 18432), 44),
};

INSTANTIATE_TEST_SUITE_P(WeakTracks, Jobs, ::testing::ValuesIn(weaktracks), jobname);

// The end of the input at each prompt: keys through a pipe that is closed
// there, or no input at all. No run hangs or spins (each ends within the
// wait), and no diskette is touched without a key.
JobRun ended(std::string name, std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> keys,
             std::string printed, Files setup = cloneandblank, Check also = driveuntouched) {
  JobRun run{.name = std::move(name), .args = std::move(args), .setup = std::move(setup)};
  for (auto &[prompt, typed] : keys)
    run.dialogue.push_back({.prompt = prompt, .keys = typed});
  if (run.dialogue.empty()) {
    run.input = Input::NONE;
  } else {
    run.input = Input::PIPE;
    run.dialogue.back().endinput = true;
  }
  run.terminal = false;
  run.redirect = true;
  run.status = 0;
  run.check = [printed, also](const ScratchDir &dir, const Session &session) {
    EXPECT_EQ(session.fileoutput(), printed);
    also(dir, session);
  };
  return run;
}

void source(const ScratchDir &dir) { writefile(dir / DRIVE, image(3)); }
void sourceonly(const ScratchDir &dir, const Session &) {
  expectimage(image(3), dir / DRIVE);
  EXPECT_EQ(dir.names(), std::vector<std::string>{DRIVE}) << "a temporary file is left";
}

const std::string WARNING = "\n" + OVERWRITE + "\n";

const std::vector<JobRun> endsofinput = {
    ended("NoInputAtTheMenu", {}, {}, MENU),
    ended("NoInputForTheInstructions", {"?"}, {}, CLI_BANNER + INSTRUCTIONS + MENU),
    ended("NoInputAfterTheForwardSlash", {"/x/y"}, {}, CLI_BANNER + SLASH_LINES + INSTRUCTIONS + MENU),
    ended("NoInputForTwoDiskettes", {"clone.img", "2"}, {},
          CLI_BANNER + WARNING + INSERT_FLOPPY + "\n" + NO_KEY + "\n"),
    ended("EndAtTheMenu", {}, {{SELECT, ""}}, MENU),
    // A last line without its line end is still a line.
    ended("EndInsideTheChoiceLine", {}, {{SELECT, "1"}}, MENU + ASK_NAME + MENU),
    ended("EndAtTheNamePrompt", {}, {{SELECT, "1\n"}, {ASK_NAME, ""}}, MENU + ASK_NAME + MENU),
    ended("EndAtTheCountPrompt", {}, {{SELECT, "2\n"}, {ASK_CLONE, "clone.img\n"}, {ASK_FLOPPIES, ""}},
          MENU + ASK_CLONE + ASK_FLOPPIES + MENU),
    ended("EndAfterBlankLinesAtTheCountPrompt", {},
          {{SELECT, "2\n"}, {ASK_CLONE, "clone.img\n"}, {ASK_FLOPPIES, "\n  \n"}},
          MENU + ASK_CLONE + ASK_FLOPPIES + MENU),
    ended("EndAtTheSourcePrompt", {}, {{SELECT, "1\n"}, {ASK_NAME, "saved.img\n"}, {INSERT_SOURCE, ""}},
          MENU + ASK_NAME + INSERT_SOURCE + "\n" + NO_KEY + "\n" + MENU, source, sourceonly),
    ended("EndAtTheFloppyPrompt", {},
          {{SELECT, "2\n"}, {ASK_CLONE, "clone.img\n"}, {ASK_FLOPPIES, "1\n"}, {INSERT_FLOPPY, ""}},
          MENU + ASK_CLONE + ASK_FLOPPIES + WARNING + INSERT_FLOPPY + "\n" + NO_KEY + "\n" + MENU),
    ended("EndAtTheCopyCount", {}, {{SELECT, "3\n"}, {ASK_COPIES, ""}}, MENU + ASK_COPIES + MENU, source, sourceonly),
    ended("EndAtTheCopySourcePrompt", {}, {{SELECT, "3\n"}, {ASK_COPIES, "1\n"}, {INSERT_SOURCE, ""}},
          MENU + ASK_COPIES + INSERT_SOURCE + "\n" + NO_KEY + "\n" + MENU, source, sourceonly),
    // The end of the input answers Q: the temporary file goes, nothing is written.
    ended("EndAtTheQuestion", {}, {{SELECT, "3\n"}, {ASK_COPIES, "1\n"}, {INSERT_SOURCE, " "}, {ASK_CONTINUE, ""}}, "",
          source, sourceonly),
    ended("EndAtTheCopyFloppyPrompt", {},
          {{SELECT, "3\n"}, {ASK_COPIES, "1\n"}, {INSERT_SOURCE, " "}, {ASK_CONTINUE, "c\n"}, {INSERT_FLOPPY, ""}}, "",
          source, sourceonly),
    ended("EndAtTheInstructions", {}, {{SELECT, "8\n"}, {HIT_ANY_KEY, ""}}, MENU + INSTRUCTIONS + MENU),
    ended("EndAtTheForwardSlashPrompt", {"/x/y"}, {{HIT_ENTER, ""}}, CLI_BANNER + SLASH_LINES + INSTRUCTIONS + MENU),
};

// The two copy-job runs that read the source print a capture's progress in
// between; only its end is compared. A prompt for a diskette that gets no
// key fails its job, in the menu as on the command line.
std::vector<JobRun> endsofinputs() {
  std::vector<JobRun> runs = endsofinput;
  for (JobRun &run : runs) {
    for (const char *failed : {"NoInputForTwoDiskettes", "EndAtTheSourcePrompt", "EndAtTheFloppyPrompt",
                               "EndAtTheCopySourcePrompt", "EndAtTheCopyFloppyPrompt"})
      if (run.name == failed)
        run.status = 1;
    if (run.name == "EndAtTheQuestion" || run.name == "EndAtTheCopyFloppyPrompt") {
      bool floppy = run.name == "EndAtTheCopyFloppyPrompt";
      run.check = [floppy](const ScratchDir &dir, const Session &session) {
        std::string out = session.fileoutput();
        std::string end = "Temporary clone-file was made OK!\nRemove source floppy NOW!\n" + ASK_CONTINUE +
                          (floppy ? WARNING + INSERT_FLOPPY + "\n" + NO_KEY + "\n" : "") + MENU;
        EXPECT_TRUE(out.ends_with(end)) << out;
        sourceonly(dir, session);
      };
    }
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(EndOfInput, Jobs, ::testing::ValuesIn(endsofinputs()), jobname);

// Names that are too long, and names with blanks, backslashes and bytes
// beyond ASCII, which are used exactly as typed.
const std::string LONG_NAME(5000, 'n');
const std::string ODD_NAME = "two words\\back\\slash caf\xc3\xa9 \xff\xfe.img";

Check nothingmade = [](const ScratchDir &dir, const Session &session) {
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"clone.img", DRIVE}));
  driveuntouched(dir, session);
};

// Refused before anything is asked.
JobRun longnameonthecommandline(std::string name, std::vector<std::string> args) {
  return {.name = std::move(name),
          .args = std::move(args),
          .setup = cloneandblank,
          .status = 2,
          .check = [](const ScratchDir &dir, const Session &session) {
            EXPECT_EQ(printedtext(session), CLI_BANNER + TOO_LONG + "\n");
            nothingmade(dir, session);
          }};
}

const std::vector<JobRun> names = {
    {.name = "LongNameAtTheCapture",
     .setup = cloneandblank,
     .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                  {.prompt = ASK_NAME, .keys = LONG_NAME + "\r"},
                  {.prompt = SELECT, .keys = "9\r"}},
     .atend = {.texts = {TOO_LONG}, .absent = {INSERT_SOURCE}},
     .status = 1,
     .check = nothingmade},
    {.name = "LongNameAtTheWriter",
     .setup = cloneandblank,
     .dialogue = {{.prompt = SELECT, .keys = "2\r"},
                  {.prompt = ASK_CLONE, .keys = LONG_NAME + "\r"},
                  {.prompt = SELECT, .keys = "9\r"}},
     .atend = {.texts = {TOO_LONG}, .absent = {ASK_FLOPPIES}},
     .status = 1,
     .check = nothingmade},
    longnameonthecommandline("LongNameOnTheCommandLine", {LONG_NAME}),
    longnameonthecommandline("LongNameAndACountOnTheCommandLine", {LONG_NAME, "2"}),
    {.name = "OddNameAtTheCapture",
     .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
     .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                  {.prompt = ASK_NAME, .keys = ODD_NAME + "\r"},
                  {.prompt = INSERT_SOURCE, .keys = " "},
                  {.prompt = SELECT, .keys = "9\r"}},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           EXPECT_EQ(dir.names(), (std::vector<std::string>{DRIVE, ODD_NAME}));
           expectimage(image(2), dir / ODD_NAME);
           EXPECT_NE(session.transcript().find("Clone file " + ODD_NAME + " was made OK!"), std::string::npos);
         }},
    {.name = "OddNameOnTheCommandLine",
     .args = {ODD_NAME},
     .setup =
         [](const ScratchDir &dir) {
           writefile(dir / ODD_NAME, image(1));
           writefile(dir / DRIVE, blank());
         },
     .dialogue = {{.prompt = INSERT_FLOPPY, .keys = " "}},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           expectimage(image(1), dir / DRIVE);
           EXPECT_NE(session.transcript().find("Floppy disk made OK from the clone file: " + ODD_NAME),
                     std::string::npos);
         }},
};

INSTANTIATE_TEST_SUITE_P(Names, Jobs, ::testing::ValuesIn(names), jobname);

// Counts: on the command line read as "%d" reads them, with a refusal where
// that reads no number or one outside the 16-bit range; at the prompts with
// the "%d%*c" rules, and asked again after a line that holds no number.
JobRun commandlinecount(std::string name, std::string count, int diskettes, std::string said = "") {
  JobRun run{.name = std::move(name), .args = {"clone.img", count}, .setup = cloneandblank};
  for (int d = 0; d < diskettes; ++d)
    run.dialogue.push_back({.prompt = INSERT_FLOPPY, .keys = " "});
  run.status = said == COUNT_ERROR ? 2 : 0;
  run.check = [diskettes, said](const ScratchDir &dir, const Session &session) {
    std::string printed = printedtext(session);
    if (diskettes == 0) {
      EXPECT_EQ(printed, CLI_BANNER + said + "\n");
      driveuntouched(dir, session);
    } else {
      EXPECT_NE(printed.find("Floppy " + std::to_string(diskettes) + " of " + std::to_string(diskettes) + " "),
                std::string::npos);
      drivewritten(dir, session);
    }
  };
  return run;
}

// A count of two typed at the writer's prompt with more on its line: two
// diskettes, then the rest of the line is a line for the menu.
JobRun promptcountoftwo(std::string name, std::string line) {
  return {.name = std::move(name),
          .setup = cloneandblank,
          .dialogue = {{.prompt = SELECT, .keys = "2\r"},
                       {.prompt = ASK_CLONE, .keys = "clone.img\r"},
                       {.prompt = ASK_FLOPPIES, .keys = line + "\r"},
                       {.prompt = INSERT_FLOPPY, .keys = " "},
                       {.prompt = INSERT_FLOPPY, .keys = " "},
                       {.prompt = SELECT, .keys = "9\r"}},
          .status = 0,
          .check = [](const ScratchDir &dir, const Session &session) {
            std::string printed = printedtext(session);
            EXPECT_NE(printed.find("Floppy 2 of 2 "), std::string::npos) << printed;
            EXPECT_TRUE(printed.ends_with(MADE_OK + MENU + MENU + "9\n")) << printed;
            drivewritten(dir, session);
          }};
}

const std::vector<JobRun> counts = {
    commandlinecount("CommandLine99999", "99999", 0, COUNT_ERROR),
    commandlinecount("CommandLineMinus99999", "-99999", 0, COUNT_ERROR),
    commandlinecount("CommandLine32768", "32768", 0, COUNT_ERROR),
    commandlinecount("CommandLineAbc", "abc", 0, COUNT_ERROR),
    commandlinecount("CommandLineEmpty", "", 0, COUNT_ERROR),
    commandlinecount("CommandLineMinus32768", "-32768", 0, NOTHING_TO_DO),
    commandlinecount("CommandLine2abc", "2abc", 2),
    commandlinecount("CommandLineBlankAndPlus2", " +2", 2),

    // Refused lines, then empty and blank lines, at which the prompt is not
    // printed again, then the count.
    {.name = "PromptRefusesThenSkipsBlankLines",
     .setup = cloneandblank,
     .dialogue = {{.prompt = SELECT, .keys = "2\r"},
                  {.prompt = ASK_CLONE, .keys = "clone.img\r"},
                  {.prompt = ASK_FLOPPIES, .keys = "99999\r"},
                  {.prompt = ASK_FLOPPIES, .keys = "-99999\r"},
                  {.prompt = ASK_FLOPPIES, .keys = "abc\r"},
                  {.prompt = ASK_FLOPPIES, .keys = "\r   \r1\r"},
                  {.prompt = INSERT_FLOPPY, .keys = " "},
                  {.prompt = SELECT, .keys = "9\r"}},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           std::string printed = printedtext(session);
           EXPECT_NE(printed.find(ASK_FLOPPIES + "99999\n" + COUNT_ERROR + "\n" + ASK_FLOPPIES + "-99999\n" +
                                  COUNT_ERROR + "\n" + ASK_FLOPPIES + "abc\n" + COUNT_ERROR + "\n" + ASK_FLOPPIES +
                                  "\n   \n1\n" + WARNING),
                     std::string::npos)
               << printed;
           EXPECT_NE(printed.find("Floppy 1 of 1 "), std::string::npos);
           drivewritten(dir, session);
         }},
    // "2abc": the count 2, the letter behind it dropped, "bc" left for the
    // menu's next line, which it reads at once and which chooses nothing.
    promptcountoftwo("PromptNumberWithLettersBehind", "2abc"),
    promptcountoftwo("PromptNumberBlankWord", "2 c"),
    {.name = "CopyCountRefusedThenZero",
     .setup = source,
     .dialogue = {{.prompt = SELECT, .keys = "3\r"},
                  {.prompt = ASK_COPIES, .keys = "abc\r"},
                  {.prompt = ASK_COPIES, .keys = "-99999\r"},
                  {.prompt = ASK_COPIES, .keys = "0\r"},
                  {.prompt = SELECT, .keys = "9\r"}},
     .status = 0,
     .check =
         [](const ScratchDir &dir, const Session &session) {
           EXPECT_EQ(printedtext(session), MENU + "3\n" + ASK_COPIES + "abc\n" + COUNT_ERROR + "\n" + ASK_COPIES +
                                               "-99999\n" + COUNT_ERROR + "\n" + ASK_COPIES + "0\n" + NOTHING_TO_DO +
                                               "\n" + MENU + "9\n");
           sourceonly(dir, session);
         }},
};

INSTANTIATE_TEST_SUITE_P(Counts, Jobs, ::testing::ValuesIn(counts), jobname);

// A disk of 1 MB, which a capture fills at its 57th track or so: a tmpfs
// mounted in the test's folder (as root; skipped where mounting is not
// allowed), unmounted on every way out.
class FullDisk : public ::testing::Test {
protected:
  void SetUp() override {
    mkdir(mountpoint.c_str(), 0755);
    if (mount("tmpfs", mountpoint.c_str(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): needs root";
    mounted = true;
    writefile(dir / DRIVE, image(3));
  }
  void TearDown() override {
    if (mounted)
      umount2(mountpoint.c_str(), MNT_DETACH);
  }

  // The number in the final line "reading track N of 80 ...".
  static int finaltrack(const Session &session) {
    std::vector<Drawn> finals = progress(session.transcript(), "reading track ");
    return finals.size() == 1 ? std::atoi(finals[0].text.c_str() + std::strlen("reading track ")) : -1;
  }

  ScratchDir dir;
  const std::string mountpoint = dir / "small";
  bool mounted = false;
};

TEST_F(FullDisk, CaptureEndsWithAnErrorAtTheTrackThatDidNotFit) {
  Session session(zantorix(dir));
  ASSERT_TRUE(
      converse(session, {{SELECT, "1\r"}, {ASK_NAME, "small/saved.img\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(), 1) << session.dump();

  std::string printed = printedtext(session);
  EXPECT_EQ(printed.find("was made OK"), std::string::npos) << printed;
  EXPECT_NE(
      printed.find("\n\nERROR:the clone file small/saved.img could not be written whole. Is the disk full?\n" + MENU),
      std::string::npos)
      << printed;
  // The final line names the track that did not fit: the file holds the
  // whole tracks before it, and a part of it at most.
  std::size_t size = readfile(dir / "small/saved.img").size();
  int track = finaltrack(session);
  EXPECT_LT(size, IMAGE_BYTES);
  EXPECT_EQ(track, static_cast<int>(size / 18432) + 1) << "the file holds " << size << " bytes";
  EXPECT_EQ(difference(image(3).substr(0, size), readfile(dir / "small/saved.img")), "");
  EXPECT_EQ(session.rowswith("reading track " + std::to_string(track) + " of 80       into clone file: small/saved.img")
                .size(),
            1u)
      << session.dump();
  expectimage(image(3), dir / DRIVE);
}

TEST_F(FullDisk, CopyJobWritesNothing) {
  Options options = zantorix(dir);
  options.cwd = mountpoint; // the temporary clone file is made here
  Session session(options);
  ASSERT_TRUE(converse(session, {{SELECT, "3\r"}, {ASK_COPIES, "1\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(), 1) << session.dump();

  std::string printed = printedtext(session);
  EXPECT_NE(printed.find("\n\nERROR:the temporary clone file could not be written whole. Is the disk full?\n" + MENU),
            std::string::npos)
      << printed;
  for (const std::string &never : {std::string("was made OK"), ASK_CONTINUE, INSERT_FLOPPY})
    EXPECT_EQ(printed.find(never), std::string::npos) << never;
  int track = finaltrack(session);
  EXPECT_GT(track, 1);
  EXPECT_LT(track, 80);
  expectimage(image(3), dir / DRIVE);
}

} // namespace
