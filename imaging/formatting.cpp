/*
 * Applies the formatting setting and services to drive A; any answer but 1 from mediumunformatted
 * counts as not unformatted, so no note is printed.
 */
#include "imaging/formatting.h"

#include "imaging/imaging.h"
#include "imaging/settings.h"
#include "platform/console.h"
#include "platform/disk.h"

bool formatasked() { return setting("ZANTORIX_FORMAT"); }

bool unformattedmedium() { return mediumunformatted(DRIVE_A) == 1; }

int formattrack(int track) { return absformat(DRIVE_A, static_cast<std::int16_t>(track)) == 0 ? 0 : -1; }

void noteunformatted() {
  if (unformattedmedium())
    cprintf("NOTE:the floppy is not formatted; with ZANTORIX_FORMAT=1 each track is formatted as it is written\n");
}
