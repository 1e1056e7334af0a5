// The drive's commands and their sense codes in each state of the medium,
// as Linux and a formatter meet them; the data of what reads back.
#include "drive.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using ufi::Drive;
using ufi::Result;
using ufi::Sense;

constexpr int SECTOR = 512;

// A command block: opcode and bytes from 1 on.
Bytes block(std::initializer_list<int> bytes) {
  Bytes cdb(ufi::COMMAND_BYTES, 0);
  std::size_t i = 0;
  for (int b : bytes)
    cdb[i++] = static_cast<std::uint8_t>(b);
  return cdb;
}

Bytes transfer(int opcode, int lba, int count) {
  return block(
      {opcode, 0, lba >> 24 & 0xFF, lba >> 16 & 0xFF, lba >> 8 & 0xFF, lba & 0xFF, 0, count >> 8, count & 0xFF});
}
Bytes read10(int lba, int count) { return transfer(0x28, lba, count); }
Bytes write10(int lba, int count) { return transfer(0x2A, lba, count); }

const Bytes TEST_UNIT_READY = block({0x00});
const Bytes REQUEST_SENSE = block({0x03, 0, 0, 0, 18});
const Bytes INQUIRY = block({0x12, 0, 0, 0, 36});
const Bytes READ_CAPACITY = block({0x25});
const Bytes MODE_SENSE = block({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 8});
const Bytes READ_FORMAT_CAPACITIES = block({0x23, 0, 0, 0, 0, 0, 0, 0, 252});
const Bytes PREVENT = block({0x1E, 0, 0, 0, 1});

// The parameter list of a format of side `head`, for `blocks` sectors.
Bytes formatlist(int head, int blocks = 2880) {
  return {0,
          static_cast<std::uint8_t>(0xB0 | head),
          0,
          8,
          0,
          0,
          static_cast<std::uint8_t>(blocks >> 8),
          static_cast<std::uint8_t>(blocks & 0xFF),
          0,
          0,
          2,
          0};
}
Bytes formatunit(int track) { return block({0x04, 0x17, track, 0, 0, 0, 0, 0, 12}); }

std::string text(const Sense &s) {
  char out[32];
  std::snprintf(out, sizeof out, "%x/%02x/%02x", s.key, s.asc, s.ascq);
  return out;
}

// A medium in a file of its own, which goes with the test: the drive keeps
// it open, so the name is gone at once.
std::unique_ptr<ufi::Medium> medium(int sectors = ufi::HD_SECTORS, std::uint8_t fill = 0) {
  const char *tmpdir = std::getenv("TMPDIR");
  std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/ufi-medium-XXXXXX";
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  EXPECT_GE(fd, 0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors) * SECTOR);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = fill ? fill : static_cast<std::uint8_t>(i / SECTOR);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  std::string error;
  auto m = ufi::Medium::open(buffer.data(), 0, sectors, &error);
  unlink(buffer.data());
  EXPECT_TRUE(m) << error;
  return m;
}

class DriveTest : public ::testing::Test {
protected:
  Drive drive{false};

  Result run(const Bytes &cdb, const Bytes &out = {}) { return drive.execute(cdb.data(), out, 0); }
  // The sense a command leaves: "good", or key/ASC/ASCQ.
  std::string outcome(const Bytes &cdb, const Bytes &out = {}) {
    Result r = run(cdb, out);
    return r.good ? "good" : text(drive.sense());
  }
  // A medium put in, and the change that it reports once taken.
  ufi::Medium *insert(std::unique_ptr<ufi::Medium> m) {
    drive.insert(std::move(m));
    EXPECT_EQ(outcome(TEST_UNIT_READY), "6/28/00");
    return drive.medium();
  }
};

TEST_F(DriveTest, AnInsertedMediumIsReportedOnceAsChangedThenReady) {
  drive.insert(medium());
  // INQUIRY and REQUEST SENSE do not take the unit attention.
  EXPECT_EQ(outcome(INQUIRY), "good");
  EXPECT_EQ(outcome(TEST_UNIT_READY), "6/28/00");
  Result sense = run(REQUEST_SENSE);
  ASSERT_EQ(sense.data.size(), 18u);
  EXPECT_EQ(sense.data[0], 0x70);
  EXPECT_EQ(sense.data[2], 0x6);
  EXPECT_EQ(sense.data[12], 0x28);
  // REQUEST SENSE gives the sense away: asked again, there is none.
  EXPECT_EQ(run(REQUEST_SENSE).data[2], 0);
  EXPECT_EQ(outcome(TEST_UNIT_READY), "good");
}

TEST_F(DriveTest, InquiryTellsARemovableDirectAccessDevice) {
  Result r = run(INQUIRY);
  ASSERT_EQ(r.data.size(), 36u);
  EXPECT_EQ(r.data[0], 0x00);
  EXPECT_EQ(r.data[1], 0x80);
  EXPECT_EQ(std::string(r.data.begin() + 8, r.data.begin() + 16), "ZANTORIX");
}

// Each state of the medium against each command Linux or a formatter sends.
TEST_F(DriveTest, EachStateOfTheMediumGivesItsSenseCodes) {
  struct Case {
    const char *state;
    const char *ready, *capacity, *read, *write, *format, *prevent;
  } cases[] = {
      {"no medium", "2/3a/00", "2/3a/00", "2/3a/00", "2/3a/00", "2/3a/00", "5/24/00"},
      {"formatted", "good", "good", "good", "good", "good", "5/24/00"},
      {"protected", "good", "good", "good", "7/27/00", "7/27/00", "5/24/00"},
      {"unformatted", "good", "good", "3/30/01", "3/31/00", "good", "5/24/00"},
      {"unformatted nocapacity", "good", "3/30/01", "3/30/01", "3/31/00", "good", "5/24/00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    drive.eject();
    std::string state = c.state;
    if (state != "no medium") {
      ufi::Medium *m = insert(medium());
      m->protectedtab = state == "protected";
      if (state.rfind("unformatted", 0) == 0)
        m->setunformatted();
      m->capacityfails = state == "unformatted nocapacity";
    }
    EXPECT_EQ(outcome(TEST_UNIT_READY), c.ready);
    EXPECT_EQ(outcome(READ_CAPACITY), c.capacity);
    EXPECT_EQ(outcome(read10(0, 36)), c.read);
    EXPECT_EQ(outcome(write10(0, 36), Bytes(36 * SECTOR, 0x5A)), c.write);
    EXPECT_EQ(outcome(formatunit(79), formatlist(1)), c.format);
    EXPECT_EQ(outcome(PREVENT), c.prevent);
  }
}

TEST_F(DriveTest, CapacityAndModeSenseTellSizeTypeAndTheTab) {
  ufi::Medium *m = insert(medium());
  EXPECT_EQ(run(READ_CAPACITY).data, (Bytes{0, 0, 0x0B, 0x3F, 0, 0, 2, 0})); // last sector 2879
  EXPECT_EQ(run(MODE_SENSE).data, (Bytes{0, 6, 0x94, 0, 0, 0, 0, 0}));
  m->protectedtab = true;
  EXPECT_EQ(run(MODE_SENSE).data, (Bytes{0, 6, 0x94, 0x80, 0, 0, 0, 0}));
  insert(medium(ufi::DD_SECTORS));
  EXPECT_EQ(run(READ_CAPACITY).data, (Bytes{0, 0, 0x05, 0x9F, 0, 0, 2, 0})); // 1439
  EXPECT_EQ(run(MODE_SENSE).data, (Bytes{0, 6, 0x1E, 0, 0, 0, 0, 0}));
}

TEST_F(DriveTest, ReadFormatCapacitiesTellsFormattedUnformattedAndNoMedium) {
  // The descriptor code is the low bits of byte 8: 1 unformatted, 2
  // formatted, 3 no medium.
  EXPECT_EQ(run(READ_FORMAT_CAPACITIES).data, (Bytes{0, 0, 0, 8, 0, 0, 0x0B, 0x40, 3, 0, 2, 0}));
  ufi::Medium *m = insert(medium());
  Bytes formatted = {0, 0, 0, 16, 0, 0, 0x0B, 0x40, 2, 0, 2, 0, 0, 0, 0x0B, 0x40, 0, 0, 2, 0};
  EXPECT_EQ(run(READ_FORMAT_CAPACITIES).data, formatted);
  m->setformatted(40, 1, false);
  Bytes unformatted = formatted;
  unformatted[8] = 1;
  EXPECT_EQ(run(READ_FORMAT_CAPACITIES).data, unformatted);
}

TEST_F(DriveTest, FormattingEveryTrackMakesAnUnformattedMediumReadable) {
  ufi::Medium *m = insert(medium());
  m->setunformatted();
  for (int track = 0; track < 80; ++track)
    for (int head = 0; head < 2; ++head)
      ASSERT_EQ(outcome(formatunit(track), formatlist(head)), "good") << track << "/" << head;
  EXPECT_EQ(run(READ_FORMAT_CAPACITIES).data[8], 2);
  Result r = run(read10(2844, 36));
  ASSERT_TRUE(r.good);
  EXPECT_EQ(r.data, Bytes(36 * SECTOR, 0xF6));
}

TEST_F(DriveTest, AFormatCoversOneSideOfOneCylinder) {
  ufi::Medium *m = insert(medium());
  m->setunformatted();
  ASSERT_EQ(outcome(formatunit(3), formatlist(1)), "good");
  EXPECT_TRUE(m->formatted(3, 1));
  EXPECT_FALSE(m->formatted(3, 0));
  EXPECT_EQ(outcome(read10(3 * 36 + 18, 18)), "good");
  EXPECT_EQ(outcome(read10(3 * 36, 1)), "3/30/01");
}

TEST_F(DriveTest, AFormatNeedsItsParameterListAndATrackThatExists) {
  insert(medium());
  Bytes whole = formatlist(0);
  whole[1] = 0xA0; // no SingleTrack: this drive formats a track at a time
  EXPECT_EQ(outcome(formatunit(0), whole), "5/26/00");
  EXPECT_EQ(outcome(formatunit(0), formatlist(0, 1440)), "5/26/00"); // not this medium's capacity
  EXPECT_EQ(outcome(formatunit(0), Bytes(4, 0)), "5/26/00");
  EXPECT_EQ(outcome(formatunit(80), formatlist(0)), "5/24/00");
}

TEST_F(DriveTest, ATransferPastTheLastSectorIsRefused) {
  insert(medium());
  EXPECT_EQ(outcome(read10(2879, 1)), "good");
  EXPECT_EQ(outcome(read10(2880, 1)), "5/21/00");
  EXPECT_EQ(outcome(read10(2845, 36)), "5/21/00");
}

TEST_F(DriveTest, WhatIsWrittenReadsBack) {
  insert(medium());
  Bytes track(36 * SECTOR);
  for (std::size_t i = 0; i < track.size(); ++i)
    track[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(outcome(write10(720, 36), track), "good");
  EXPECT_EQ(run(read10(720, 36)).data, track);
}

TEST_F(DriveTest, AWeakSectorFailsWithItsNumberAfterTheSectorsBeforeIt) {
  ufi::Medium *m = insert(medium());
  m->weak[725] = ufi::Weak{};
  Result r = run(read10(720, 36));
  EXPECT_FALSE(r.good);
  EXPECT_EQ(text(drive.sense()), "3/11/00");
  EXPECT_TRUE(drive.sense().valid);
  EXPECT_EQ(drive.sense().information, 725u);
  // Sectors 720 to 724, each holding its number as every byte.
  ASSERT_EQ(r.data.size(), 5u * SECTOR);
  EXPECT_EQ(r.data[4 * SECTOR], static_cast<std::uint8_t>(724));
  Result sense = run(REQUEST_SENSE);
  EXPECT_EQ(sense.data[0], 0xF0); // valid: the information field holds the sector
  EXPECT_EQ(sense.data[5] << 8 | sense.data[6], 725);
  // Writing over it works; reading it still fails.
  EXPECT_EQ(outcome(write10(720, 36), Bytes(36 * SECTOR)), "good");
  EXPECT_EQ(outcome(read10(725, 1)), "3/11/00");
}

TEST_F(DriveTest, AWeakSectorWithAProbabilityFailsByItsSeed) {
  ufi::Medium *m = insert(medium());
  m->weak[100] = ufi::Weak{0.5};
  auto draws = [&](std::uint32_t seed) {
    drive.seed(seed);
    std::string seen;
    for (int i = 0; i < 16; ++i)
      seen += run(read10(100, 1)).good ? '+' : '-';
    return seen;
  };
  std::string first = draws(7);
  EXPECT_EQ(draws(7), first); // the same seed, the same reads
  EXPECT_NE(first.find('+'), std::string::npos);
  EXPECT_NE(first.find('-'), std::string::npos);
}

TEST_F(DriveTest, AHungCommandHangsOnceAndRunsWhenSentAgain) {
  insert(medium());
  drive.hangonce(0x28, 720);
  EXPECT_TRUE(run(read10(0, 36)).good); // another sector: not this one
  EXPECT_TRUE(run(read10(720, 36)).hang);
  Result again = run(read10(720, 36));
  EXPECT_FALSE(again.hang);
  EXPECT_TRUE(again.good);
}

TEST_F(DriveTest, CommandsItDoesNotKnowAreRefused) {
  insert(medium());
  EXPECT_EQ(outcome(block({0x08, 0, 0, 0, 1})), "5/20/00"); // READ(6): not UFI
  EXPECT_EQ(outcome(block({0x9E, 0x10})), "5/20/00");       // READ CAPACITY(16)
}

TEST_F(DriveTest, EachCommandAsksForTheDataStageOfItsBlock) {
  struct Case {
    Bytes cdb;
    bool in;
    std::size_t length;
  } cases[] = {
      {read10(0, 36), true, 18432}, {write10(0, 1), false, 512}, {transfer(0xA8, 0, 2), true, 0},
      {INQUIRY, true, 36},          {REQUEST_SENSE, true, 18},   {MODE_SENSE, true, 8},
      {READ_CAPACITY, true, 8},     {formatunit(0), false, 12},  {TEST_UNIT_READY, false, 0},
  };
  // READ(12) carries its count in bytes 6 to 9.
  cases[2].cdb = block({0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 2});
  cases[2].length = 1024;
  for (const Case &c : cases) {
    SCOPED_TRACE(ufi::describe(c.cdb.data()));
    ufi::Stage s = Drive::stage(c.cdb.data());
    EXPECT_EQ(s.in, c.in);
    EXPECT_EQ(s.length, c.length);
  }
}

} // namespace
