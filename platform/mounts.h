// Whether a file system is mounted on a block device, as the kernel lists its
// mounts in /proc/self/mountinfo. Used by the claim on drive A (disk.cpp) to
// tell a mounted diskette from a drive that another program holds, since an
// exclusive open fails EBUSY for both.
#ifndef ZANTORIX_PLATFORM_MOUNTS_H
#define ZANTORIX_PLATFORM_MOUNTS_H

#include <sys/types.h>

enum class Mounted { NO, READONLY, WRITABLE };

// How the file systems on block device `device`, or on any partition of it,
// are mounted: WRITABLE when any of them may write to the device. NO when
// nothing is mounted there, or the list cannot be read.
Mounted mountedon(dev_t device);

#endif
