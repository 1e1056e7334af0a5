// Which block devices are one drive: the claim on drive A (disk.cpp), the
// mounts it looks for (mounts.cpp) and the programs that hold it open
// (holders.cpp) agree on it through this one test.
#ifndef ZANTORIX_PLATFORM_DEVICES_H
#define ZANTORIX_PLATFORM_DEVICES_H

#include <sys/types.h>

// The whole disk of a partition, read from sysfs; the device itself when it
// is no partition or sysfs does not say.
dev_t wholedisk(dev_t device);

// Whether block devices `a` and `b` reach the same sectors: one device, a
// disk and one of its partitions, or two names that the floppy driver gives
// one drive (/dev/fd0 and /dev/fd0u1440 are two devices, one drive, one
// diskette).
bool samedrive(dev_t a, dev_t b);

#endif
