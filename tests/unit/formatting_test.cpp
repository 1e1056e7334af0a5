// Formatting while writing (ZANTORIX_FORMAT): each cylinder formatted just
// before it is written, under the diskette's claim; a format that fails is a
// failed track with the write's texts; an unformatted diskette passes the
// media check only with the setting. Without it, a diskette that cannot be
// written because it is not formatted gets a line that names the setting.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"

namespace {

using namespace texts;
using fake::Op;

// A diskette never formatted: no cylinder of it.
fake::Disk unformatted(std::int32_t sectors = 2880) {
  fake::Disk disk = fake::blank(sectors);
  for (int cylinder = 0; cylinder < 80; ++cylinder)
    disk->unformatted.insert(cylinder);
  return disk;
}

// The drive's work after the media check, as (op, first sector).
std::vector<std::pair<Op, std::int32_t>> drivework() {
  std::vector<std::pair<Op, std::int32_t>> work;
  for (const fake::Transfer &t : fake::transfers())
    if (t.op != Op::READ)
      work.push_back({t.op, t.sector});
  return work;
}

// Each of the 80 cylinders formatted, then written; with verify, read back.
std::vector<std::pair<Op, std::int32_t>> formattedwrites(bool verify) {
  std::vector<std::pair<Op, std::int32_t>> work;
  for (std::int32_t track = 0; track < 80; ++track) {
    work.push_back({Op::FORMAT, 36 * track});
    work.push_back({Op::WRITE, 36 * track});
    if (verify)
      work.push_back({Op::READBACK, 36 * track});
  }
  return work;
}

const std::string MADE_OK = "\nFloppy disk made OK from the clone file: img\n";
const std::string FAILED_TRACK = "\n" + WRITE_ERROR + "\n" + WRITE_PROTECTED + "\n";
const std::string LESS_THAN_80 = "\n" + SHORT_WRITE + "\n";
const std::string NOTE = NOT_FORMATTED + "\n";

class Formatting : public Zantorix {
protected:
  void writeone(fake::Disk disk, const char *format = "1") {
    writefile("img", image(7));
    if (format)
      setenv("ZANTORIX_FORMAT", format, 1);
    insertatprompts({disk});
    makefloppy("img", 1);
  }
};

TEST_F(Formatting, EachCylinderIsFormattedJustBeforeItIsWritten) {
  for (bool never : {true, false}) {
    SCOPED_TRACE(never ? "never formatted" : "formatted before");
    fake::reset();
    fake::Disk disk = never ? unformatted() : fake::patterned();
    writeone(disk);
    EXPECT_TRUE(fake::output().ends_with(MADE_OK)) << fake::output().substr(fake::output().size() - 200);
    EXPECT_EQ(ERROR, 0);
    EXPECT_TRUE(disk->bytes == image(7));
    EXPECT_EQ(drivework(), formattedwrites(false));
    // The media check: a medium that the drive reports unformatted has its
    // first sector's read not tried; the probe past the image is made.
    std::vector<std::int32_t> reads;
    for (const fake::Transfer &t : fake::transfers(Op::READ))
      reads.push_back(t.sector);
    EXPECT_EQ(reads, (never ? std::vector<std::int32_t>{2880} : std::vector<std::int32_t>{0, 2880}));
    for (const fake::Transfer &t : fake::transfers(Op::FORMAT)) {
      EXPECT_EQ(t.claim, 'w');
      // Right after the line of its track, drawn before the drive works on it.
      const std::string shown = fake::output().substr(0, t.printed);
      const std::string line = "Writing track " + std::to_string(t.sector / 36 + 1) + " of 80 ";
      EXPECT_EQ(shown.rfind("Writing track "), shown.rfind(line));
      EXPECT_TRUE(shown.ends_with(LAST_FLOPPY));
    }
  }
}

TEST_F(Formatting, IsAskedForByTheEnvironment) {
  for (const SettingValue &c : SETTING_VALUES) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    fake::reset();
    unsetenv("ZANTORIX_FORMAT");
    writeone(fake::blank(), c.value);
    EXPECT_TRUE(fake::output().ends_with(MADE_OK));
    EXPECT_EQ(fake::transfers(Op::FORMAT).size(), c.on ? 80u : 0u);
  }
}

TEST_F(Formatting, AFormatThatFailsIsAFailedTrackWithTheWritesTexts) {
  struct Case {
    const char *what;
    std::function<void(const fake::Disk &)> setup;
    int track; // the track that fails
    std::string report;
    int error;
  } cases[] = {
      {"write-protected", [](const fake::Disk &d) { d->writeprotected = true; }, 1, FAILED_TRACK + LESS_THAN_80, 1},
      {"track 41", [](const fake::Disk &) { fake::failformat(41); }, 41, FAILED_TRACK + LESS_THAN_80, 1},
      {"track 80", [](const fake::Disk &) { fake::failformat(80); }, 80, FAILED_TRACK, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    fake::Disk disk = unformatted();
    c.setup(disk);
    writeone(disk);
    const std::string line = "Writing track " + std::to_string(c.track) + " of 80 ";
    const std::string &out = fake::output();
    const std::size_t failed = out.find(line);
    ASSERT_NE(failed, std::string::npos);
    EXPECT_NE(out.find(LAST_FLOPPY + WRITE_TRACK_ERROR + "\n", failed), std::string::npos);
    EXPECT_TRUE(out.ends_with(line + "   \n" + c.report)) << out.substr(out.size() - 300);
    EXPECT_EQ(ERROR, c.error);
    // The track whose format failed is not written.
    EXPECT_EQ(fake::transfers(Op::WRITE).size(), static_cast<std::size_t>(c.track - 1));
    EXPECT_EQ(fake::transfers(Op::FORMAT).size(), static_cast<std::size_t>(c.track));
  }
}

TEST_F(Formatting, ATrackWrittenAgainByVerifyIsFormattedOnce) {
  setenv("ZANTORIX_VERIFY", "1", 1);
  fake::Disk disk = unformatted();
  disk->weakfor[40 * 36 + 17] = 1;
  writeone(disk);
  EXPECT_TRUE(fake::output().ends_with(MADE_OK + "NOTE:tracks written more than once: 41 (2 writes)\n"));
  auto work = formattedwrites(true);
  const auto at = work.begin() + 40 * 3 + 3; // after track 41's read-back
  work.insert(at, {{Op::WRITE, 40 * 36}, {Op::READBACK, 40 * 36}});
  EXPECT_EQ(drivework(), work);
  EXPECT_TRUE(disk->bytes == image(7));
}

TEST_F(Formatting, TheMediaCheckPassesAnUnformattedDisketteOnlyWithTheSetting) {
  struct Case {
    const char *what;
    fake::Disk disk;
    const char *format;
    bool cannottell;
    std::string says; // what follows the diskette's heading
  } cases[] = {
      {"unformatted, the setting", unformatted(), "1", false, "Writing track 1 of 80 "},
      {"unformatted", unformatted(), nullptr, false, NO_DISKETTE + "\n" + NOTE},
      // The floppy driver, an image file: nothing to tell.
      {"a drive that cannot tell", unformatted(), nullptr, true, NO_DISKETTE + "\n"},
      {"a drive that cannot tell, the setting", unformatted(), "1", true, NO_DISKETTE + "\n"},
      {"no diskette", nullptr, nullptr, false, NO_DISKETTE + "\n"},
      {"no diskette, the setting", nullptr, "1", false, NO_DISKETTE + "\n"},
      // A larger medium is refused before anything is formatted.
      {"2.88 MB unformatted, the setting", unformatted(5760), "1", false, TOO_BIG + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    unsetenv("ZANTORIX_FORMAT");
    fake::cannottellformat(c.cannottell);
    writeone(c.disk, c.format);
    const std::string heading = "Floppy 1 of 1     Clone file: img\n";
    const std::string &out = fake::output();
    ASSERT_NE(out.find(heading), std::string::npos);
    const std::string after = out.substr(out.find(heading) + heading.size());
    EXPECT_EQ(after.substr(0, c.says.size()), c.says);
    if (c.says.rfind("Writing", 0) != 0) {
      EXPECT_EQ(after, c.says);
      EXPECT_TRUE(fake::transfers(Op::FORMAT).empty());
      EXPECT_EQ(ERROR, 1);
    }
  }
}

// The note comes after the report of a diskette whose first write failed,
// when the drive reports the medium unformatted, and only without the
// setting: with it, the format has said what there was to say.
TEST_F(Formatting, TheNoteNamesTheSettingWhenTheFirstWriteFailsOnAnUnformattedDiskette) {
  struct Case {
    const char *what;
    std::function<void(const fake::Disk &)> setup;
    const char *format;
    bool noted;
  } cases[] = {
      {"track 1 fails, the medium partly unformatted",
       [](const fake::Disk &d) {
         d->unformatted.insert(5);
         fake::failwrite(1);
       },
       nullptr, true},
      {"track 1 fails, the medium formatted", [](const fake::Disk &) { fake::failwrite(1); }, nullptr, false},
      {"track 1 write-protected", [](const fake::Disk &d) { d->writeprotected = true; }, nullptr, false},
      {"track 6 unformatted: not the first write", [](const fake::Disk &d) { d->unformatted.insert(5); }, nullptr,
       false},
      {"track 1's format fails, the setting",
       [](const fake::Disk &d) {
         d->unformatted.insert(5);
         fake::failformat(1);
       },
       "1", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    unsetenv("ZANTORIX_FORMAT");
    fake::Disk disk = fake::blank();
    c.setup(disk);
    writeone(disk, c.format);
    const std::string &out = fake::output();
    EXPECT_EQ(printed(NOTE), c.noted ? 1 : 0);
    if (c.noted) {
      EXPECT_TRUE(out.ends_with(FAILED_TRACK + LESS_THAN_80 + NOTE)) << out.substr(out.size() - 300);
    }
  }
}

} // namespace
