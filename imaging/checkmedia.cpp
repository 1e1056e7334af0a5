#include "imaging/imaging.h"
#include "platform/disk.h"

MediaCheck checkmedia() {
  unsigned char scratch[SECTOR_BYTES];
  if (absread(DRIVE_A, 1, 0, scratch) != 0)
    return MEDIA_UNREADABLE;
  // A sector past the image that can be read means a larger medium.
  if (absread(DRIVE_A, 1, IMAGE_SECTORS, scratch) == 0)
    return MEDIA_TOO_BIG;
  return MEDIA_PASSED;
}
