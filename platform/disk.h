// Absolute sector access to drive A, beneath any file system.
// Seam: built twice, by the platform (disk.cpp) and by the fake (tests/fake).
#ifndef ZANTORIX_PLATFORM_DISK_H
#define ZANTORIX_PLATFORM_DISK_H

#include <cstdint>

// Reads or writes `count` logical sectors of 512 bytes, starting at logical
// sector `sector`, of drive `drive` (0 is drive A, the only drive). Returns 0
// when every sector was transferred and -1 otherwise, with errno set. A
// transfer that reaches past the medium's last sector fails. abswrite returns
// 0 only once the sectors are on the medium.
std::int16_t absread(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer);
std::int16_t abswrite(std::int16_t drive, std::int16_t count, std::int32_t sector, const void *buffer);

// How a read went, for a job that tries a failed read again: a medium that
// failed the read may give its sectors at another try; a drive that could
// not read at all will not.
enum SectorRead {
  SECTORS_READ, // every sector was read
  MEDIUM_ERROR, // the medium failed the read: a bad or weak sector (EIO, ENODATA)
  NO_MEDIUM,    // nothing there to read: no medium (ENOMEDIUM), the drive gone
                // (ENXIO, ENODEV, ENOENT), a read past the medium's end, or
                // any other failure that is not of the medium
};
// Reads as absread does, and says why a read failed.
SectorRead absreadwhy(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer);

// Reads sectors back after abswrite has written them, as absread does but
// from the medium itself, never from what a driver kept of the write (the
// floppy driver's track buffer). The drive is opened for writing to do so.
std::int16_t absreadback(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer);

// Formats cylinder `cylinder` (0 to 79) of drive `drive`, both sides, for
// the 1.44 MB layout (2 sides of 18 sectors of 512 bytes), so that its
// sectors can then be written: on the floppy driver through its format
// ioctls, on a SCSI disk (a USB floppy drive) with FORMAT UNIT, a side at a
// time, each sent once more when the host gave up on it and reset the drive
// (as sd sends its own commands again). An image file and any other block
// device (a loop device) have no format, and neither has a SCSI disk that
// knows no FORMAT UNIT: 0 at once, nothing done. Returns 0, or -1 with errno
// (EROFS for a write-protected medium).
std::int16_t absformat(std::int16_t drive, std::int16_t cylinder);

// 1 when drive `drive` reports that its medium is not formatted (a USB
// floppy drive's READ FORMAT CAPACITIES); 0 when it is formatted, when there
// is no medium, and where the drive cannot tell (the floppy driver, an image
// file, a loop device).
std::int16_t mediumunformatted(std::int16_t drive);

// Claims drive `drive` for the transfers of one diskette: for writing
// (`forwriting` nonzero: no other program may use the drive meanwhile) or for
// reading (other readers may share it, no writer). The claim holds for the
// device under every name: another node of it, a partition, a loop device
// and its file, and across mount namespaces. Until releasedrive, every
// transfer (and every format) runs on the one descriptor that the claim holds, so the claim must
// be given up before anything waits for the user, who may swap the diskette.
// Without a claim each transfer opens the drive afresh. What may be another
// program's passing look (udev probing a diskette) is waited out for up to
// 2 s before the claim is refused.
enum ClaimResult {
  CLAIMED,
  CLAIM_MOUNTED, // a file system on the drive is mounted, in any namespace or
                 // through FUSE (for reading: mounted for writing; a
                 // read-only mount cannot change under the reads)
  CLAIM_IN_USE,  // another program holds the drive: claims it, holds it open
                 // exclusively, or (for writing) holds it open at all
  // The drive cannot be opened so (an empty drive, a write-protected one for
  // writing ...): no claim, and the transfers, opening afresh, then fail as
  // they would have. errno says why, for the platform's own tests.
  CLAIM_NOT_OPENED,
};
ClaimResult claimdrive(std::int16_t drive, std::int16_t forwriting);
// Gives the claim up, if there is one. Returns 0, or -1 with errno when the
// close of a drive claimed for writing failed: a late write error, so the
// diskette has failed.
std::int16_t releasedrive(std::int16_t drive);

#endif
