// A loop block device and the file behind it are two names of one drive: a
// program that writes the file and one that writes the loop device would
// mix their diskettes on it. The claim on drive A (disk.cpp) claims the
// other name too, through these two ways from one to the other. The loop
// driver holds its file open in the kernel, where no /proc descriptor shows
// it: sysfs names the file (/sys/block/loopN/loop/backing_file).
#ifndef ZANTORIX_PLATFORM_LOOPS_H
#define ZANTORIX_PLATFORM_LOOPS_H

#include <string>
#include <sys/stat.h>
#include <vector>

// Opens the file behind the loop device that `loopfd` is open on (or
// behind the loop device whose partition it is), with `flags`: a
// descriptor, or -1 when the device is no loop device, is bound to no file,
// or its file cannot be opened so (errno says why).
int openbacking(int loopfd, int flags);

// The loop devices bound to `file` (as stat gives it): a regular file, or
// a block device (losetup over /dev/fd0 itself, or a partition of it), by
// their names under /dev, as the kernel names them.
std::vector<std::string> loopsover(const struct stat &file);

#endif
