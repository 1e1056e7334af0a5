// Drive A in memory. A transfer is all or nothing: a failed write leaves the
// diskette as it was, which is one of the outcomes a real drive may give.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "fake.h"
#include "internal.h"
#include "platform/disk.h"

namespace {

// The diskette in the drive, null when the drive is empty. It is shared, not copied: a test that
// keeps its own pointer sees what the program writes, and can change the fault sets while the
// diskette is in.
fake::Disk current;
std::deque<fake::Disk> queue;
std::string promptkey;
// The prompts at which the user swaps diskettes, and how far the output has
// been searched for each.
std::vector<std::pair<std::string, std::size_t>> swapprompts;
std::vector<fake::Transfer> log;
int reads = 0, writes = 0, readbacks = 0;
// Numbers of the calls that are to fail. The counters are raised before they are compared, so the
// first call is 1 and a value of 0 matches none.
int readfails = 0, writefails = 0, readbackfails = 0, nomedium = 0;
int formats = 0, formatfails = 0;
bool cannottell = false;
char claimed = 0;
ClaimResult claimresult = CLAIMED;
int releases = 0, releasefails = 0;

// The set is sorted, so the first member at or above `first` decides the matter. With 40 in the
// set, 36 sectors from 36 touch it (40 < 72), but 4 sectors from 36 do not (40 < 40 fails).
bool touches(const std::set<std::int32_t> &sectors, std::int32_t first, int count) {
  auto at = sectors.lower_bound(first);
  return at != sectors.end() && *at < first + count;
}

bool unformatted(std::int32_t first, int count) {
  // The last cylinder comes from the last sector, not from the one past it. Two sectors from 35
  // span cylinders 0 and 1, while one sector from 35 stays in cylinder 0. The count must be at
  // least 1, which transfer checks first.
  for (std::int32_t cylinder = first / 36; cylinder <= (first + count - 1) / 36; ++cylinder)
    if (current->unformatted.count(static_cast<int>(cylinder)) != 0)
      return true;
  return false;
}

// A read that includes a sector still weak counts one read of each it includes.
bool weakread(std::map<std::int32_t, int> &sectors, std::int32_t first, int count) {
  bool failing = false;
  // The loop runs on after the first weak sector, since one read has to lower the count of every
  // weak sector it covers.
  for (auto at = sectors.lower_bound(first); at != sectors.end() && at->first < first + count; ++at)
    if (at->second > 0) {
      --at->second;
      failing = true;
    }
  return failing;
}

// The one path behind absread, abswrite and absreadback. It picks at most one error, moves the
// bytes only if there is none, then logs the call and lets scripted keys arrive. Exactly one of
// `in` and `out` is set, according to `op`.
std::int16_t transfer(fake::Op op, std::int16_t drive, std::int16_t count, std::int32_t sector, unsigned char *in,
                      const unsigned char *out) {
  bool reading = op != fake::Op::WRITE;
  // Counted before any check, so a call refused for its drive, claim or range also uses up a
  // number.
  int nth = op == fake::Op::READ ? ++reads : op == fake::Op::WRITE ? ++writes : ++readbacks;
  int failnth = op == fake::Op::READ ? readfails : op == fake::Op::WRITE ? writefails : readbackfails;
  int error = 0;
  // The first condition that holds gives the error, so the order matters. The range check comes
  // before the sector sets are consulted, and a read refused earlier in the chain leaves the
  // counts in badreadfor alone, because weakread is not reached. A read-back is checked against
  // badread but not against badreadfor.
  if (drive != 0)
    error = ENODEV;
  else if (op != fake::Op::READ && claimed == 'r')
    error = EBADF;
  else if (!current || (op == fake::Op::READ && nomedium > 0 && nth >= nomedium))
    error = ENOMEDIUM;
  else if (count < 1 || sector < 0 || sector + count > current->sectors)
    error = ENOSPC;
  else if (nth == failnth)
    error = EIO;
  else if (!reading && current->writeprotected)
    error = EROFS;
  else if (touches(reading ? current->badread : current->badwrite, sector, count))
    error = EIO;
  else if (op == fake::Op::READ && weakread(current->badreadfor, sector, count))
    error = EIO;
  else if (unformatted(sector, count))
    error = EIO;

  if (error == 0) {
    std::size_t offset = static_cast<std::size_t>(sector) * fake::SECTOR;
    std::size_t length = static_cast<std::size_t>(count) * fake::SECTOR;
    // Reached with no error, so a failed read leaves the caller's buffer untouched.
    if (reading)
      std::memcpy(in, current->bytes.data() + offset, length);
    else
      std::memcpy(current->bytes.data() + offset, out, length);
    // A weak sector takes the write without a word and holds other bytes.
    auto spoil = [](std::int32_t at) {
      // Inverting each byte makes sure that all 512 differ from what was written: 0x00 is stored
      // as 0xFF, 0x12 as 0xED. The change stays on the diskette, so a later read or read-back
      // finds it.
      for (std::size_t i = 0; i < fake::SECTOR; ++i)
        current->bytes[static_cast<std::size_t>(at) * fake::SECTOR + i] ^= 0xFF;
    };
    for (auto at = current->weak.lower_bound(sector); !reading && at != current->weak.end() && *at < sector + count;
         ++at)
      spoil(*at);
    for (auto at = current->weakfor.lower_bound(sector);
         !reading && at != current->weakfor.end() && at->first < sector + count; ++at)
      if (at->second > 0) {
        // A count of 1 spoils this write and drops to 0, so the next write of the sector holds.
        // The entry itself stays in the map.
        --at->second;
        spoil(at->first);
      }
  }
  std::int16_t result = error == 0 ? 0 : -1;
  // Failed transfers are logged too, with the output length and the claim as they stand now, which
  // lets a test check what was printed before the drive was touched.
  log.push_back({op, drive, count, sector, result, fake::internal::printed(), claimed});
  char event[64];
  const char *name = op == fake::Op::READ ? "read" : op == fake::Op::WRITE ? "write" : "readback";
  std::snprintf(event, sizeof event, "%s %d@%ld %d", name, count, static_cast<long>(sector), result);
  fake::internal::logevent(event);
  fake::internal::transferdone(op, nth);
  // Set last, so that the logging calls above cannot overwrite it. A successful transfer leaves
  // errno as it was.
  if (error != 0)
    errno = error;
  return result;
}

} // namespace

std::int16_t absread(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer) {
  return transfer(fake::Op::READ, drive, count, sector, static_cast<unsigned char *>(buffer), nullptr);
}

std::int16_t abswrite(std::int16_t drive, std::int16_t count, std::int32_t sector, const void *buffer) {
  return transfer(fake::Op::WRITE, drive, count, sector, nullptr, static_cast<const unsigned char *>(buffer));
}

std::int16_t absreadback(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer) {
  return transfer(fake::Op::READBACK, drive, count, sector, static_cast<unsigned char *>(buffer), nullptr);
}

// A format is counted once drive, cylinder, claim and medium have passed their checks; a call
// refused by one of them uses up no number. A write-protected diskette is checked after the count,
// so that call does use one.
std::int16_t absformat(std::int16_t drive, std::int16_t cylinder) {
  int error = 0;
  if (drive != 0)
    error = ENODEV;
  else if (cylinder < 0 || cylinder >= 80)
    error = EINVAL;
  else if (claimed == 'r')
    error = EBADF;
  else if (!current)
    error = ENOMEDIUM;
  else if (++formats == formatfails)
    error = EIO;
  else if (current->writeprotected)
    error = EROFS;
  if (error == 0) {
    // From here on transfers to this cylinder no longer fail as unformatted, and once the set is
    // empty mediumunformatted gives 0.
    current->unformatted.erase(cylinder);
    // A cylinder is 36 sectors of 512 bytes, or 18432 bytes. Cylinder 2 starts at sector 72, byte
    // 36864.
    const auto first = current->bytes.begin() + std::ptrdiff_t{cylinder} * 36 * fake::SECTOR;
    std::fill(first, first + 36 * fake::SECTOR, 0xF6);
  }
  std::int16_t result = error == 0 ? 0 : -1;
  log.push_back({fake::Op::FORMAT, drive, 36, std::int32_t{cylinder} * 36, result, fake::internal::printed(), claimed});
  fake::internal::logevent("format " + std::to_string(cylinder) + " " + std::to_string(result));
  if (error != 0)
    errno = error;
  return result;
}

std::int16_t mediumunformatted(std::int16_t drive) {
  // An empty drive and a drive other than 0 give 0 as well, so 0 does not prove that the medium is
  // formatted.
  std::int16_t told = drive == 0 && !cannottell && current && !current->unformatted.empty() ? 1 : 0;
  fake::internal::logevent("unformatted " + std::to_string(told));
  return told;
}

// The medium's failures are EIO here; every other is no medium to read.
SectorRead absreadwhy(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer) {
  if (absread(drive, count, sector, buffer) == 0)
    return SECTORS_READ;
  // errno still holds the cause here because transfer sets it as its last step. A wrong drive or a
  // range past the end therefore also comes out as NO_MEDIUM.
  return errno == EIO ? MEDIUM_ERROR : NO_MEDIUM;
}

ClaimResult claimdrive(std::int16_t drive, std::int16_t forwriting) {
  const char kind = forwriting != 0 ? 'w' : 'r';
  ClaimResult result = drive != 0 ? CLAIM_NOT_OPENED : claimresult;
  // A refused claim also clears one that was held before. The diskette is not consulted: an empty
  // drive is claimed with success unless the test chose another result through claimfails.
  claimed = result == CLAIMED ? kind : 0;
  fake::internal::logevent(std::string("claim ") + kind + (result == CLAIMED ? " 0" : " -1"));
  return result;
}

std::int16_t releasedrive(std::int16_t drive) {
  int error = drive != 0 ? ENODEV : 0;
  // Releases of a read claim, or with no claim held, are not counted and succeed on drive 0.
  if (error == 0 && claimed == 'w' && ++releases == releasefails)
    error = EIO;
  // The claim ends even when the release reports EIO, so the program does not hold the drive after
  // a failed release.
  if (drive == 0)
    claimed = 0;
  fake::internal::logevent(error == 0 ? "release 0" : "release -1");
  if (error != 0)
    errno = error;
  return error == 0 ? 0 : -1;
}

namespace fake {

Diskette::Diskette(std::int32_t sectorcount)
    : sectors(sectorcount), bytes(static_cast<std::size_t>(sectorcount) * SECTOR, 0) {}

// Returns a copy, which later writes to the diskette do not change. The range is not checked, so
// the caller must keep it within the diskette.
std::vector<unsigned char> Diskette::span(std::int32_t first, std::int32_t count) const {
  auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(first) * SECTOR;
  return {begin, begin + static_cast<std::ptrdiff_t>(count) * SECTOR};
}

Disk blank(std::int32_t sectors) { return std::make_shared<Diskette>(sectors); }

std::vector<unsigned char> pattern(std::size_t bytes, unsigned seed) {
  std::vector<unsigned char> image(bytes);
  // Each sector starts with its own number and the seed, so a sector that
  // lands in the wrong place or comes from the wrong diskette shows.
  for (std::size_t i = 0; i < bytes; ++i) {
    // Sector 300 with seed 1 starts 0x2C, 0x01, 0x01, and its byte 3 is 300 * 31 + 3 * 7 + 13 =
    // 9334, stored as 0x76. Bytes keep the low eight bits, so seeds 1 and 257 give the same image.
    std::size_t sector = i / SECTOR, at = i % SECTOR;
    unsigned value;
    switch (at) {
    case 0:
      value = static_cast<unsigned>(sector & 0xff);
      break;
    case 1:
      value = static_cast<unsigned>(sector >> 8);
      break;
    case 2:
      value = seed;
      break;
    default:
      value = static_cast<unsigned>(sector * 31 + at * 7 + seed * 13);
      break;
    }
    image[i] = static_cast<unsigned char>(value);
  }
  return image;
}

Disk patterned(std::int32_t sectors, unsigned seed) {
  Disk disk = blank(sectors);
  disk->bytes = pattern(disk->bytes.size(), seed);
  return disk;
}

void insert(Disk diskette) { current = std::move(diskette); }
Disk indrive() { return current; }
void atprompts(std::vector<std::string> prompts, std::vector<Disk> diskettes, std::string key) {
  swapprompts.clear();
  // Each prompt is searched for from the present end of the output, so one printed before this
  // call swaps nothing.
  for (std::string &prompt : prompts)
    swapprompts.emplace_back(std::move(prompt), internal::printed());
  queue.assign(diskettes.begin(), diskettes.end());
  promptkey = std::move(key);
}
void failread(int nth) { readfails = nth; }
void nomediumfrom(int nth) { nomedium = nth; }
void failwrite(int nth) { writefails = nth; }
void failreadback(int nth) { readbackfails = nth; }
void failformat(int nth) { formatfails = nth; }
void cannottellformat(bool cannot) { cannottell = cannot; }
void claimfails(ClaimResult result) { claimresult = result; }
void failrelease(int nth) { releasefails = nth; }
char claimheld() { return claimed; }
// This is the live log: later transfers show up in it and resetdisk empties it. The overload that
// takes an Op returns a copy.
const std::vector<Transfer> &transfers() { return log; }

std::vector<Transfer> transfers(Op op) {
  std::vector<Transfer> some;
  for (const Transfer &t : log)
    if (t.op == op)
      some.push_back(t);
  return some;
}

namespace internal {

void diskprompts() {
  for (auto &[prompt, searched] : swapprompts)
    for (int found = occurrences(prompt, &searched); found > 0 && !queue.empty(); --found) {
      current = queue.front();
      queue.pop_front();
      type(promptkey);
    }
}

// Lets go of the diskettes without changing them. One that a test still holds keeps its bytes,
// fault sets and lowered counts, and can be inserted again.
void resetdisk() {
  current.reset();
  queue.clear();
  promptkey.clear();
  swapprompts.clear();
  log.clear();
  reads = writes = readbacks = readfails = writefails = readbackfails = nomedium = 0;
  formats = formatfails = 0;
  cannottell = false;
  claimed = 0;
  claimresult = CLAIMED;
  releases = releasefails = 0;
}

} // namespace internal
} // namespace fake
