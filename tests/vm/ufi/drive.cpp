#include "drive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ufi {

namespace {

enum Opcode : std::uint8_t {
  TEST_UNIT_READY = 0x00,
  REZERO_UNIT = 0x01,
  REQUEST_SENSE = 0x03,
  FORMAT_UNIT = 0x04,
  INQUIRY = 0x12,
  START_STOP_UNIT = 0x1B,
  SEND_DIAGNOSTIC = 0x1D,
  PREVENT_ALLOW = 0x1E,
  READ_FORMAT_CAPACITIES = 0x23,
  READ_CAPACITY = 0x25,
  READ_10 = 0x28,
  WRITE_10 = 0x2A,
  SEEK_10 = 0x2B,
  WRITE_AND_VERIFY = 0x2E,
  VERIFY = 0x2F,
  MODE_SELECT_10 = 0x55,
  MODE_SENSE_10 = 0x5A,
  READ_12 = 0xA8,
  WRITE_12 = 0xAA,
};

// Medium type codes of the mode parameter header.
constexpr std::uint8_t TYPE_720K = 0x1E;
constexpr std::uint8_t TYPE_144M = 0x94;
// Descriptor codes of READ FORMAT CAPACITIES.
constexpr std::uint8_t UNFORMATTED = 0x01;
constexpr std::uint8_t FORMATTED = 0x02;
constexpr std::uint8_t NO_CARTRIDGE = 0x03;
constexpr std::uint8_t FORMAT_FILL = 0xF6; // what a PC's format leaves in each sector

std::uint32_t be16(const std::uint8_t *p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }
std::uint32_t be24(const std::uint8_t *p) { return be16(p) << 8 | p[2]; }
std::uint32_t be32(const std::uint8_t *p) { return be24(p) << 8 | p[3]; }

void put32(std::vector<std::uint8_t> &data, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    data.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Where a transfer starts and how many sectors it moves.
struct Span {
  std::uint32_t lba;
  std::uint32_t count;
};

Span span(const std::uint8_t *cdb) {
  if (cdb[0] == READ_12 || cdb[0] == WRITE_12)
    return {be32(cdb + 2), be32(cdb + 6)};
  return {be32(cdb + 2), be16(cdb + 7)};
}

bool istransfer(std::uint8_t opcode) {
  return opcode == READ_10 || opcode == READ_12 || opcode == WRITE_10 || opcode == WRITE_12 ||
         opcode == WRITE_AND_VERIFY || opcode == VERIFY;
}

std::string sensetext(const Sense &s) {
  char text[48];
  if (s.valid)
    std::snprintf(text, sizeof text, "%x/%02x/%02x at %u", s.key, s.asc, s.ascq, s.information);
  else
    std::snprintf(text, sizeof text, "%x/%02x/%02x", s.key, s.asc, s.ascq);
  return text;
}

} // namespace

std::string describe(const std::uint8_t *cdb) {
  static const struct {
    std::uint8_t opcode;
    const char *name;
  } names[] = {{TEST_UNIT_READY, "TEST UNIT READY"},
               {REZERO_UNIT, "REZERO UNIT"},
               {REQUEST_SENSE, "REQUEST SENSE"},
               {FORMAT_UNIT, "FORMAT UNIT"},
               {INQUIRY, "INQUIRY"},
               {START_STOP_UNIT, "START STOP UNIT"},
               {SEND_DIAGNOSTIC, "SEND DIAGNOSTIC"},
               {PREVENT_ALLOW, "PREVENT ALLOW MEDIUM REMOVAL"},
               {READ_FORMAT_CAPACITIES, "READ FORMAT CAPACITIES"},
               {READ_CAPACITY, "READ CAPACITY"},
               {READ_10, "READ(10)"},
               {WRITE_10, "WRITE(10)"},
               {SEEK_10, "SEEK(10)"},
               {WRITE_AND_VERIFY, "WRITE AND VERIFY"},
               {VERIFY, "VERIFY"},
               {MODE_SELECT_10, "MODE SELECT(10)"},
               {MODE_SENSE_10, "MODE SENSE(10)"},
               {READ_12, "READ(12)"},
               {WRITE_12, "WRITE(12)"}};
  std::string text;
  for (const auto &entry : names)
    if (entry.opcode == cdb[0])
      text = entry.name;
  if (text.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "opcode %02x", cdb[0]);
    text = code;
  }
  if (istransfer(cdb[0])) {
    Span s = span(cdb);
    text += ' ';
    text += std::to_string(s.lba);
    text += '+';
    text += std::to_string(s.count);
  } else if (cdb[0] == FORMAT_UNIT) {
    text += " track ";
    text += std::to_string(cdb[2]);
  } else if (cdb[0] == MODE_SENSE_10) {
    char page[24];
    std::snprintf(page, sizeof page, " page %02x length %u", cdb[2] & 0x3F, be16(cdb + 7));
    text += page;
  }
  return text;
}

Stage Drive::stage(const std::uint8_t *cdb) {
  switch (cdb[0]) {
  case READ_10:
  case READ_12:
    return {true, span(cdb).count * std::size_t{SECTOR_BYTES}};
  case WRITE_10:
  case WRITE_12:
  case WRITE_AND_VERIFY:
    return {false, span(cdb).count * std::size_t{SECTOR_BYTES}};
  case INQUIRY:
  case REQUEST_SENSE:
    return {true, cdb[4]};
  case MODE_SENSE_10:
  case READ_FORMAT_CAPACITIES:
    return {true, be16(cdb + 7)};
  case READ_CAPACITY:
    return {true, 8};
  case FORMAT_UNIT:
  case MODE_SELECT_10:
    return {false, be16(cdb + 7)};
  default:
    return {};
  }
}

void Drive::insert(std::unique_ptr<Medium> medium) {
  medium_ = std::move(medium);
  attention_ = medium_ != nullptr;
}

void Drive::eject() {
  medium_.reset();
  attention_ = false;
}

void Drive::hangonce(std::uint8_t opcode, long where) { hang_ = Trigger{true, opcode, where}; }

void Drive::slideat(std::uint8_t opcode, long where) { slide_ = Trigger{true, opcode, where}; }

// Fires once, at the first command of its opcode that starts where it waits.
bool Drive::Trigger::fires(const std::uint8_t *cdb) {
  if (!armed || cdb[0] != opcode)
    return false;
  if (where >= 0) {
    const long at = istransfer(cdb[0]) ? static_cast<long>(span(cdb).lba) : cdb[0] == FORMAT_UNIT ? cdb[2] : -1;
    if (at != where)
      return false;
  }
  armed = false;
  return true;
}

void Drive::reset() { sense_ = sense::NONE; }

Result Drive::fail(Result result, const Sense &why) {
  result.good = false;
  sense_ = why;
  return result;
}

// A weak sector with a probability fails each read by a draw of its own:
// xorshift32, so that a seed gives the same sequence on every machine.
bool Drive::weakfails(int lba) {
  auto found = medium_->weak.find(lba);
  if (found == medium_->weak.end())
    return false;
  if (found->second.probability >= 1.0)
    return true;
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return static_cast<double>(random_) / 4294967296.0 < found->second.probability;
}

// Reads, writes and verifies move their sectors in order; the first sector
// that fails ends the command, and the sectors before it have been moved.
Result Drive::transfer(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos now, bool write,
                       bool data) {
  Result result;
  Nanos at = mechanics_.command(now);
  result.done = at;
  if (!medium_)
    return fail(result, sense::NO_MEDIUM);
  if (write && medium_->protectedtab)
    return fail(result, sense::WRITE_PROTECTED);
  Span s = span(cdb);
  if (s.lba + std::uint64_t{s.count} > static_cast<std::uint64_t>(medium_->sectors()))
    return fail(result, sense::OUT_OF_RANGE);
  if (write && out.size() < std::size_t{s.count} * SECTOR_BYTES)
    return fail(result, sense::INVALID_PARAMETER);
  std::uint8_t sector[SECTOR_BYTES];
  for (std::uint32_t n = 0; n < s.count; ++n) {
    const int lba = static_cast<int>(s.lba + n);
    const int cylinder = medium_->cylinderof(lba);
    if (!medium_->formatted(cylinder, medium_->headof(lba))) {
      result.done = mechanics_.search(at, cylinder);
      return fail(result, write ? sense::FORMAT_CORRUPTED : sense::UNKNOWN_FORMAT);
    }
    if (!write && weakfails(lba)) {
      result.done = mechanics_.sector(at, cylinder, medium_->indexof(lba), medium_->pertrack(), WEAK_RETRIES);
      Sense weak = sense::UNRECOVERED_READ;
      weak.valid = true;
      weak.information = static_cast<std::uint32_t>(lba);
      return fail(result, weak);
    }
    at = mechanics_.sector(at, cylinder, medium_->indexof(lba), medium_->pertrack());
    result.done = at;
    if (write) {
      if (!medium_->write(lba, out.data() + std::size_t{n} * SECTOR_BYTES))
        return fail(result, sense::FORMAT_CORRUPTED);
    } else {
      if (!medium_->read(lba, sector))
        return fail(result, sense::UNRECOVERED_READ);
      if (data)
        result.data.insert(result.data.end(), sector, sector + SECTOR_BYTES);
    }
  }
  sense_ = sense::NONE;
  return result;
}

// One side of one cylinder, as a formatter sends it: track in the command
// block, the side and the medium's capacity in a 12-byte parameter list (a
// defect list header with FOV, DCRT and SingleTrack set, one format
// descriptor).
Result Drive::formatunit(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos now) {
  Result result;
  Nanos at = mechanics_.command(now);
  result.done = at;
  if (!medium_)
    return fail(result, sense::NO_MEDIUM);
  if (medium_->protectedtab)
    return fail(result, sense::WRITE_PROTECTED);
  const int cylinder = cdb[2];
  if (cylinder >= CYLINDERS)
    return fail(result, sense::INVALID_FIELD);
  if (out.size() < 12 || (out[1] & 0x10) == 0 || be16(out.data() + 2) != 8 ||
      be32(out.data() + 4) != static_cast<std::uint32_t>(medium_->sectors()) || be24(out.data() + 9) != SECTOR_BYTES)
    return fail(result, sense::INVALID_PARAMETER);
  const int head = out[1] & 1;
  result.done = mechanics_.format(at, cylinder);
  std::uint8_t fill[SECTOR_BYTES];
  std::memset(fill, FORMAT_FILL, sizeof fill);
  const int first = (cylinder * HEADS + head) * medium_->pertrack();
  for (int lba = first; lba < first + medium_->pertrack(); ++lba)
    if (!medium_->write(lba, fill))
      return fail(result, sense::FORMAT_CORRUPTED);
  medium_->setformatted(cylinder, head, true);
  sense_ = sense::NONE;
  return result;
}

Result Drive::dispatch(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos now) {
  Result result;
  result.done = mechanics_.command(now);
  auto &data = result.data;
  switch (cdb[0]) {
  case INQUIRY: {
    // Direct access, removable; ANSI version 0 and response format 1, as
    // UFI drives answer.
    static const char identity[] = "ZANTORIXUFI DRIVE MODEL 1.00";
    data = {0x00, 0x80, 0x00, 0x01, 0x1F, 0x00, 0x00, 0x00};
    data.insert(data.end(), identity, identity + 28);
    return result;
  }
  case REQUEST_SENSE: {
    const Sense &s = sense_;
    data.assign(18, 0);
    data[0] = s.valid ? 0xF0 : 0x70;
    data[2] = s.key;
    for (int i = 0; i < 4; ++i)
      data[static_cast<std::size_t>(3 + i)] = static_cast<std::uint8_t>(s.information >> (24 - 8 * i));
    data[7] = 10;
    data[12] = s.asc;
    data[13] = s.ascq;
    sense_ = sense::NONE;
    return result;
  }
  default:
    break;
  }
  // INQUIRY and REQUEST SENSE aside, a command reports a medium change
  // first, once.
  if (attention_) {
    attention_ = false;
    return fail(result, sense::MEDIUM_CHANGED);
  }
  switch (cdb[0]) {
  case TEST_UNIT_READY:
  case START_STOP_UNIT:
  case SEND_DIAGNOSTIC:
  case MODE_SELECT_10:
    if (!medium_ && cdb[0] == TEST_UNIT_READY)
      return fail(result, sense::NO_MEDIUM);
    break;
  case READ_FORMAT_CAPACITIES: {
    // The current capacity, then those it can be formatted to.
    const bool present = medium_ != nullptr;
    data = {0, 0, 0, static_cast<std::uint8_t>(present ? 16 : 8)};
    put32(data, static_cast<std::uint32_t>(present ? medium_->sectors() : HD_SECTORS));
    put32(data, SECTOR_BYTES);
    data[8] = !present ? NO_CARTRIDGE : medium_->wholeformatted() ? FORMATTED : UNFORMATTED;
    if (present) {
      put32(data, static_cast<std::uint32_t>(medium_->sectors()));
      put32(data, SECTOR_BYTES);
    }
    break;
  }
  case PREVENT_ALLOW:
    // A floppy drive has no lock; sd stops asking after this answer.
    return fail(result, sense::INVALID_FIELD);
  case READ_CAPACITY:
    if (!medium_)
      return fail(result, sense::NO_MEDIUM);
    if (medium_->capacityfails && !medium_->wholeformatted())
      return fail(result, sense::UNKNOWN_FORMAT);
    put32(data, static_cast<std::uint32_t>(medium_->sectors() - 1));
    put32(data, SECTOR_BYTES);
    break;
  case MODE_SENSE_10:
    // The header alone: Linux reads no more of a UFI drive (usb-storage cuts
    // the command to 8 bytes), and the write-protect bit is in it.
    if (!medium_)
      return fail(result, sense::NO_MEDIUM);
    data = {0,
            6,
            medium_->sectors() == HD_SECTORS ? TYPE_144M : TYPE_720K,
            static_cast<std::uint8_t>(medium_->protectedtab ? 0x80 : 0),
            0,
            0,
            0,
            0};
    break;
  case READ_10:
  case READ_12:
    return transfer(cdb, out, now, false, true);
  case VERIFY:
    return transfer(cdb, out, now, false, false);
  case WRITE_10:
  case WRITE_12:
  case WRITE_AND_VERIFY:
    return transfer(cdb, out, now, true, false);
  case FORMAT_UNIT:
    return formatunit(cdb, out, now);
  case SEEK_10:
  case REZERO_UNIT:
    if (!medium_)
      return fail(result, sense::NO_MEDIUM);
    result.done =
        mechanics_.seek(result.done, cdb[0] == REZERO_UNIT ? 0 : medium_->cylinderof(static_cast<int>(be32(cdb + 2))));
    break;
  default:
    return fail(result, sense::INVALID_OPCODE);
  }
  sense_ = sense::NONE;
  return result;
}

Result Drive::execute(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos now) {
  Result result;
  if (slide_.fires(cdb) && medium_)
    medium_->protectedtab = true;
  if (hang_.fires(cdb)) {
    result.hang = true;
  } else {
    result = dispatch(cdb, out, now);
    Stage wanted = stage(cdb);
    if (result.data.size() > wanted.length)
      result.data.resize(wanted.length);
  }
  if (log) {
    char when[32];
    std::snprintf(when, sizeof when, "%.6f ", static_cast<double>(now) / 1e9);
    std::string line = when + describe(cdb) + ": ";
    line += result.hang ? "hangs" : result.good ? "good" : sensetext(sense_);
    if (mechanics_.timed())
      line += " (" + std::to_string((result.done - now) / 1000) + " us)";
    log(line);
  }
  return result;
}

} // namespace ufi
