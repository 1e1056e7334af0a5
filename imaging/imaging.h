// The imaging jobs and what they share: geometry, media check, progress line.
#ifndef ZANTORIX_IMAGING_IMAGING_H
#define ZANTORIX_IMAGING_IMAGING_H

#include <cstdint>
#include <string>
#include <vector>

constexpr int SECTOR_BYTES = 512;
constexpr int TRACK_SECTORS = 36; // one cylinder, both sides
constexpr int TRACKS = 80;
constexpr int IMAGE_SECTORS = TRACK_SECTORS * TRACKS;     // 2,880
constexpr int TRACK_BYTES = SECTOR_BYTES * TRACK_SECTORS; // 18,432
constexpr long IMAGE_BYTES = long{TRACK_BYTES} * TRACKS;  // 1,474,560
constexpr std::int16_t DRIVE_A = 0;

// The media check of a diskette, before its first track: the first sector
// must read, and the first sector past the image must not. With `formatting`
// (the writer's, formatting.h), a medium that the drive reports unformatted
// needs no readable first sector, and its read is not tried. It prints nothing: its texts come once the
// claim is given up (diskette.h).
enum MediaCheck { MEDIA_PASSED, MEDIA_UNREADABLE, MEDIA_TOO_BIG };
MediaCheck checkmedia(bool formatting);

void makeclone(const char *name);
void makefloppy(const char *name, std::int16_t count);

// The saved row of a progress line: begin once, then redraw per track; a
// redraw may move the row (inplace, console.h).
int progressbegin();
void progressredraw(int *row);
void progressfinish(int *row);

// The capture's spinner on track `track` (1 to 80): a figure that turns one
// way for eight tracks and back the other way for eight.
char spinner(int track);

// The writer's three-cell track marker on track `track` (1 to 80): an arrow
// that moves from cell to cell, '>' going right and '<' going left.
const char *trackmarker(int track);

// After a diskette's report, one line that names the tracks which took more
// than one transfer, "NOTE:tracks `done` more than once: ...", each entry as
// given; none when there are none.
void notetracks(const char *done, const std::vector<std::string> &tracks);

// Waits for the key that a job's prompt asks for: 1 when one came; 0 when the
// input has ended, after saying so.
int waitforkey();

#endif
