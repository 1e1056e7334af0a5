// Formatting drive A a cylinder at a time, and asking it whether its medium
// is formatted.
//
// The floppy driver formats a track with FDFMTTRK between FDFMTBEG and
// FDFMTEND, in the geometry it holds for the diskette: one it detected, or
// none on a diskette it could not read, so the 1.44 MB geometry is set
// (FDSETPRM, which lasts until the next media change) when it holds another.
// A USB floppy drive speaks UFI: FORMAT UNIT, sent through SG_IO since sd
// has no call of its own for it, formats one side of one cylinder (a 12-byte
// command block with the cylinder, and a 12-byte parameter list: a defect
// list header asking for that side alone and the medium's capacity); READ
// FORMAT CAPACITIES tells a formatted medium from one that is not. The drive
// reports a medium change to the first command after it (a unit attention),
// which sd's open has taken unless the medium changed since.
#include <cerrno>
#include <cstring>
#include <linux/fd.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include "platform/disk.h"
#include "platform/driveaccess.h"
#include "platform/pacing.h"

namespace {

constexpr int CYLINDERS = 80;
constexpr unsigned char FORMAT_UNIT = 0x04;
constexpr unsigned char READ_FORMAT_CAPACITIES = 0x23;
constexpr unsigned char FORMAT_DATA_DEFECT_FORMAT_7 = 0x17; // FmtData, defect list format 7
constexpr unsigned char ONE_SIDE = 0xB0;                    // FOV, DCRT, SingleTrack; the side in bit 0
constexpr unsigned CAPACITY_LIST_BYTES = 252;
constexpr unsigned char UNFORMATTED_MEDIUM = 0x01; // a descriptor code of READ FORMAT CAPACITIES
// A drive takes a revolution or two a side; sd gives its own commands 30 s
// before the host resets the drive.
constexpr unsigned COMMAND_TIMEOUT_MS = 30000;
constexpr unsigned DRIVER_SENSE = 0x08; // a driver status: sense data came with the answer

struct Sense {
  unsigned key = 0, asc = 0, ascq = 0;
};

enum class Outcome { GOOD, CHECK_CONDITION, NO_ANSWER, FAILED };

// One command through SG_IO. CHECK_CONDITION leaves the drive's sense in
// `sense`; NO_ANSWER is a command that timed out or that a reset cut short
// (errno EIO); FAILED leaves the ioctl's errno.
Outcome command(int fd, unsigned char *cdb, int direction, unsigned char *data, unsigned length, Sense *sense) {
  unsigned char raw[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = cdb;
  io.cmd_len = 12;
  io.dxfer_direction = direction;
  io.dxferp = data;
  io.dxfer_len = length;
  io.sbp = raw;
  io.mx_sb_len = sizeof raw;
  io.timeout = COMMAND_TIMEOUT_MS;
  if (ioctl(fd, SG_IO, &io) != 0)
    return Outcome::FAILED;
  if (io.host_status != 0 || (io.driver_status & ~DRIVER_SENSE & 0xFFu) != 0) {
    errno = EIO;
    return Outcome::NO_ANSWER;
  }
  if (io.status == 0)
    return Outcome::GOOD;
  // Fixed format (70h, 71h) or descriptor format (72h, 73h).
  const bool descriptor = (raw[0] & 0x7E) == 0x72;
  *sense = descriptor ? Sense{raw[1] & 0x0Fu, raw[2], raw[3]} : Sense{raw[2] & 0x0Fu, raw[12], raw[13]};
  return Outcome::CHECK_CONDITION;
}

bool medium_changed(const Sense &s) { return s.key == 0x6 && s.asc == 0x28; }
bool was_reset(const Sense &s) { return s.key == 0x6 && s.asc == 0x29; }

// A command the host gave up on is sent once more, as sd sends its own again
// after it has reset the drive; and so is one that meets the drive's word of
// that reset.
Outcome sendtwice(int fd, unsigned char *cdb, int direction, unsigned char *data, unsigned length, Sense *sense) {
  Outcome outcome = command(fd, cdb, direction, data, length, sense);
  if (outcome == Outcome::NO_ANSWER || (outcome == Outcome::CHECK_CONDITION && was_reset(*sense)))
    outcome = command(fd, cdb, direction, data, length, sense);
  return outcome;
}

// What a refusal of the drive means to the caller.
int senseerrno(const Sense &s) {
  if (s.key == 0x7) // data protect: the write-protect tab
    return EROFS;
  if (s.key == 0x2 && s.asc == 0x3A)
    return ENOMEDIUM;
  return EIO;
}

// FORMAT UNIT of both sides. A disk that knows no such command (ILLEGAL
// REQUEST, invalid command operation code: a SCSI disk, not a floppy drive)
// has no format to make.
int scsiformat(int fd, int cylinder) {
  for (unsigned char side = 0; side < 2; ++side) {
    unsigned char cdb[12] = {
        FORMAT_UNIT, FORMAT_DATA_DEFECT_FORMAT_7, static_cast<unsigned char>(cylinder), 0, 0, 0, 0, 0, 12, 0, 0, 0};
    // The defect list header (its length 8), then the one format
    // descriptor: 2,880 blocks of 512 bytes.
    unsigned char list[12] = {0, static_cast<unsigned char>(ONE_SIDE | side), 0, 8, 0, 0, 0x0B, 0x40, 0, 0, 0x02, 0};
    Sense sense;
    Outcome outcome = sendtwice(fd, cdb, SG_DXFER_TO_DEV, list, sizeof list, &sense);
    if (outcome == Outcome::FAILED || outcome == Outcome::NO_ANSWER)
      return -1;
    if (outcome == Outcome::CHECK_CONDITION) {
      if (sense.key == 0x5 && sense.asc == 0x20)
        return 0;
      errno = senseerrno(sense);
      return -1;
    }
  }
  return 0;
}

bool is1440(const floppy_struct &g) { return g.size == 2880 && g.sect == 18 && g.head == 2 && g.track == 80; }

int floppyformat(int fd, int cylinder) {
  floppy_struct now{};
  if (ioctl(fd, FDGETPRM, &now) != 0 || !is1440(now)) {
    // The driver's own entry for the 1.44 MB diskette (H1440): its gap,
    // data rate, step rate and format gap.
    floppy_struct want{2880, 18, 2, 80, 0, 0x1B, 0x00, 0xCF, 0x6C, nullptr};
    if (ioctl(fd, FDSETPRM, &want) != 0)
      return -1;
  }
  if (ioctl(fd, FDFMTBEG) != 0)
    return -1;
  for (unsigned side = 0; side < 2; ++side) {
    format_descr track{0, side, static_cast<unsigned>(cylinder)};
    if (ioctl(fd, FDFMTTRK, &track) != 0)
      return -1;
  }
  return ioctl(fd, FDFMTEND);
}

} // namespace

std::int16_t absformat(std::int16_t drive, std::int16_t cylinder) {
  if (drive != 0 || cylinder < 0 || cylinder >= CYLINDERS) {
    errno = drive != 0 ? ENODEV : EINVAL;
    return -1;
  }
  // A format takes a revolution or more a side: the line of the track goes
  // to the screen first, as before a transfer.
  transferbegins();
  DriveAccess access;
  if (accessdrive(true, &access) != 0)
    return -1;
  int result = 0;
  if (access.kind == DriveKind::FLOPPY)
    result = floppyformat(access.fd, cylinder);
  else if (access.kind == DriveKind::SCSI)
    result = scsiformat(access.fd, cylinder);
  leavedrive(&access);
  return result == 0 ? 0 : -1;
}

std::int16_t mediumunformatted(std::int16_t drive) {
  DriveAccess access;
  if (drive != 0 || accessdrive(false, &access) != 0)
    return 0;
  bool unformatted = false;
  if (access.kind == DriveKind::SCSI) {
    for (int tries = 0; tries < 2; ++tries) {
      unsigned char cdb[12] = {READ_FORMAT_CAPACITIES, 0, 0, 0, 0, 0, 0, 0, CAPACITY_LIST_BYTES, 0, 0, 0};
      unsigned char list[CAPACITY_LIST_BYTES] = {};
      Sense sense;
      Outcome outcome = command(access.fd, cdb, SG_DXFER_FROM_DEV, list, sizeof list, &sense);
      // A medium changed since the last command: the drive says so first.
      if (outcome == Outcome::CHECK_CONDITION && medium_changed(sense))
        continue;
      // The capacity list header, then the current capacity's descriptor.
      unformatted = outcome == Outcome::GOOD && list[3] >= 8 && (list[8] & 0x03) == UNFORMATTED_MEDIUM;
      break;
    }
  }
  leavedrive(&access);
  return unformatted ? 1 : 0;
}
