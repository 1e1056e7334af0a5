// Drive A for what is neither a read nor a write (formatting, asking the
// drive about its medium): the descriptor that the claim holds, when there is
// one, else one opened for the call, as a transfer opens the drive. The
// platform's own: disk.cpp keeps the claim, format.cpp works through it.
#ifndef ZANTORIX_PLATFORM_DRIVEACCESS_H
#define ZANTORIX_PLATFORM_DRIVEACCESS_H

// What drive A is, for the commands it takes.
enum class DriveKind {
  IMAGE,  // a regular file
  FLOPPY, // a block device of the floppy driver, floppy.ko
  SCSI,   // a SCSI disk (sd): a USB floppy drive among them
  OTHER,  // any other block device: a loop device, a virtio disk ...
};

struct DriveAccess {
  int fd = -1;
  DriveKind kind = DriveKind::OTHER;
  bool own = false; // opened for the call, and closed by leavedrive
};

// Lends the claim's descriptor, or opens drive A, read-write with
// `forwriting` (a claim for reading then fails EBADF, as a write under it
// does), else read-only. 0, or -1 with errno.
int accessdrive(bool forwriting, DriveAccess *access);
// Closes a descriptor that accessdrive opened, keeping errno.
void leavedrive(DriveAccess *access);

#endif
