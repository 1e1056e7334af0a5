// A USB floppy drive's command set (UFI, USB mass storage subclass 04): the
// commands Linux sends to such a drive and those a formatter sends, their
// sense codes, the unit attention that follows a medium change, a command
// that hangs once, and the write-protect tab slid as a chosen command comes. The transports (transport.h) carry
// commands in and results out; the control channel (control.h) changes the medium.
#ifndef ZANTORIX_UFI_DRIVE_H
#define ZANTORIX_UFI_DRIVE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mechanics.h"
#include "medium.h"

namespace ufi {

constexpr std::size_t COMMAND_BYTES = 12; // every UFI command block

// Fixed-format sense: key, additional sense code and qualifier, and the
// sector it names when `valid`.
struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  bool valid = false;
  std::uint32_t information = 0;
};

// The sense codes this drive reports.
namespace sense {
constexpr Sense NONE{};
constexpr Sense NO_MEDIUM{0x2, 0x3A, 0x00};
constexpr Sense UNRECOVERED_READ{0x3, 0x11, 0x00};
constexpr Sense UNKNOWN_FORMAT{0x3, 0x30, 0x01};   // a read of an unformatted track
constexpr Sense FORMAT_CORRUPTED{0x3, 0x31, 0x00}; // a write onto one
constexpr Sense INVALID_OPCODE{0x5, 0x20, 0x00};
constexpr Sense OUT_OF_RANGE{0x5, 0x21, 0x00};
constexpr Sense INVALID_FIELD{0x5, 0x24, 0x00};
constexpr Sense INVALID_PARAMETER{0x5, 0x26, 0x00};
constexpr Sense MEDIUM_CHANGED{0x6, 0x28, 0x00};
constexpr Sense WRITE_PROTECTED{0x7, 0x27, 0x00};
} // namespace sense

// The data stage a command block asks for.
struct Stage {
  bool in = false;        // data from the drive to the host
  std::size_t length = 0; // 0: no data stage
};

// What a command came to.
struct Result {
  std::vector<std::uint8_t> data; // data-in, at most the stage's length
  bool good = true;               // else the sense says why
  bool hang = false;              // no answer at all until the host resets the drive
  Nanos done = 0;                 // when the drive has finished
};

class Drive {
public:
  explicit Drive(bool timed) : mechanics_(timed) {}

  static Stage stage(const std::uint8_t *cdb);

  // Runs the command block `cdb` (COMMAND_BYTES) that arrived at `now`, with
  // its data-out `out`.
  Result execute(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos now);

  // The sense of the last command, kept until REQUEST SENSE reads it.
  const Sense &sense() const { return sense_; }

  // The medium put in (a unit attention for the next command), or taken out.
  void insert(std::unique_ptr<Medium> medium);
  void eject();
  Medium *medium() { return medium_.get(); }

  // The next command with this opcode (and, from 0 on, starting at this
  // sector, or for FORMAT UNIT formatting this track) hangs: it gets no
  // answer until the host resets the drive.
  void hangonce(std::uint8_t opcode, long where);
  // The write-protect tab is slid shut as the next such command comes, which
  // then meets it.
  void slideat(std::uint8_t opcode, long where);
  // The host has reset the drive (a transport's reset, a bus reset).
  void reset();

  // Draws for weak sectors with a probability, from this seed on.
  void seed(std::uint32_t seed) { random_ = seed != 0 ? seed : 1; }
  void settimed(bool timed) { mechanics_.settimed(timed); }
  bool timed() const { return mechanics_.timed(); }

  // Each command, as a line: when it came, what it asked, what it came to.
  std::function<void(const std::string &)> log;

private:
  Result fail(Result result, const Sense &why);
  Result transfer(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos now, bool write, bool data);
  Result formatunit(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos now);
  Result dispatch(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos now);
  bool weakfails(int lba);

  Mechanics mechanics_;
  std::unique_ptr<Medium> medium_;
  Sense sense_;
  bool attention_ = false; // a medium change not yet reported
  // A command that is waited for: its opcode and where it starts.
  struct Trigger {
    bool armed = false;
    std::uint8_t opcode = 0;
    long where = -1; // any
    bool fires(const std::uint8_t *cdb);
  };
  Trigger hang_, slide_;
  std::uint32_t random_ = 1;
};

// A command block in words, for the drive's log: "READ(10) 720+36".
std::string describe(const std::uint8_t *cdb);

} // namespace ufi

#endif
