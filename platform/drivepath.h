// The file that is drive A: ZANTORIX_DRIVE_A, or /dev/fd0 when it is unset or
// empty. The real platform's own: the sector service opens it, and the
// screen names it in the window's title.
#ifndef ZANTORIX_PLATFORM_DRIVEPATH_H
#define ZANTORIX_PLATFORM_DRIVEPATH_H

const char *drivepath();

#endif
