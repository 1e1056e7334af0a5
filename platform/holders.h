// The other programs that hold drive A open, as fuser(1) finds them: every
// descriptor of every process that /proc lets this one see (all of them for
// root, a user's own otherwise). An exclusive open tells a claim only of the
// holders that asked for one; a file system served through FUSE (fusefat,
// fuse2fs) takes none, and its mount names no device: its server is known by
// the descriptor it holds on /dev/fuse beside drive A's.
#ifndef ZANTORIX_PLATFORM_HOLDERS_H
#define ZANTORIX_PLATFORM_HOLDERS_H

#include <sys/types.h>

struct Holders {
  bool any = false;         // some other process holds it open
  bool writing = false;     // ... one of them for writing
  bool fuse = false;        // ... one of them serves a FUSE file system
  bool fusewriting = false; // ... and holds it for writing
};

// Who else holds block device `device` open, through any node of it or of
// a device that reaches the same sectors (samedrive).
Holders blockholders(dev_t device);

// Who else holds the regular file with inode `inode` on `filesystem` open.
Holders fileholders(dev_t filesystem, ino_t inode);

#endif
