// Whether a file system is mounted on a block device, in any mount namespace,
// as the kernel lists each namespace's mounts in /proc/PID/mountinfo. Used by
// the claim on drive A (disk.cpp) to tell a mounted diskette from a drive
// that another program holds, since an exclusive open fails EBUSY for both,
// and a mount that another namespace made (a container's, a desktop
// session's private one) holds the device as any other does.
#ifndef ZANTORIX_PLATFORM_MOUNTS_H
#define ZANTORIX_PLATFORM_MOUNTS_H

#include <sys/types.h>

enum class Mounted { NO, READONLY, WRITABLE };

// How the file systems on block device `device`, or on any partition of it
// (samedrive), are mounted, in this mount namespace and in the namespace of
// every process whose mountinfo can be read: WRITABLE when any of them may
// write to the device. NO when nothing is mounted there, or no list can be
// read. A FUSE file system lists no device (its server holds the device
// open instead: holders.h).
Mounted mountedon(dev_t device);

#endif
