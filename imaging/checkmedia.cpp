#include "imaging/formatting.h"
#include "imaging/imaging.h"
#include "platform/disk.h"

MediaCheck checkmedia(bool formatting) {
  unsigned char scratch[SECTOR_BYTES];
  // The first sector of a medium never formatted cannot be read before the
  // format: there the drive's word stands for the read, and is asked first,
  // since a USB drive's kernel tries a failing read six times, each some
  // revolutions long.
  const bool unreadable = formatting && unformattedmedium();
  if (!unreadable && absread(DRIVE_A, 1, 0, scratch) != 0)
    return MEDIA_UNREADABLE;
  // A sector past the image that can be read means a larger medium.
  if (absread(DRIVE_A, 1, IMAGE_SECTORS, scratch) == 0)
    return MEDIA_TOO_BIG;
  return MEDIA_PASSED;
}
