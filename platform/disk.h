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

// Reads sectors back after abswrite has written them, as absread does but
// from the medium itself, never from what a driver kept of the write (the
// floppy driver's track buffer). The drive is opened for writing to do so.
std::int16_t absreadback(std::int16_t drive, std::int16_t count, std::int32_t sector, void *buffer);

#endif
