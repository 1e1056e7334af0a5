// Formatting while writing, on request (ZANTORIX_FORMAT, with the rule of
// every setting, settings.h): each cylinder is formatted, both sides, for the
// 1.44 MB layout just before it is written, so that a diskette never
// formatted, or formatted for another density, can be written. A drive with
// nothing to format (an image file, a loop device) is written as always.
// Without the setting, a diskette that cannot be written because it is not
// formatted is told so, with the setting named.
#ifndef ZANTORIX_IMAGING_FORMATTING_H
#define ZANTORIX_IMAGING_FORMATTING_H

// Whether the diskette in drive A may be formatted: asked by the writer once
// a call, as the other settings.
bool formatasked();

// Whether the drive reports the medium in it unformatted: with the setting,
// the media check lets such a medium pass although its first sector cannot
// be read before the format.
bool unformattedmedium();

// Formats the cylinder of track `track` (0 to 79) before its write: the
// sector service's result, 0 or -1. A format that fails is a failed write of
// the track, with the write's texts.
int formattrack(int track);

// Without the setting, after the report of a diskette whose first write
// failed (its media check could not read the first sector, or its first
// track could not be written): when the drive reports the medium
// unformatted, a line that says so and names the setting.
void noteunformatted();

#endif
