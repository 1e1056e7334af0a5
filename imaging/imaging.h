// The imaging jobs and what they share: geometry, media check, progress line.
#ifndef ZANTORIX_IMAGING_IMAGING_H
#define ZANTORIX_IMAGING_IMAGING_H

#include <cstdint>

constexpr int SECTOR_BYTES = 512;
constexpr int TRACK_SECTORS = 36; // one cylinder, both sides
constexpr int TRACKS = 80;
constexpr int IMAGE_SECTORS = TRACK_SECTORS * TRACKS;     // 2,880
constexpr int TRACK_BYTES = SECTOR_BYTES * TRACK_SECTORS; // 18,432
constexpr long IMAGE_BYTES = long{TRACK_BYTES} * TRACKS;  // 1,474,560
constexpr int TRACK_BUFFER_BYTES = 20000;
constexpr std::int16_t DRIVE_A = 0;

int checkmedia();
void makeclone(const char *name);
void makefloppy(const char *name, std::int16_t count);

// The saved row of a progress line: begin once, then redraw per track.
int progressbegin();
void progressredraw(int row);
void progressfinish(int row);

// The capture's spinner: the character of this track, then one step on.
struct Spinner {
  std::int16_t index = 0;
  int backwards = 0;
};
char spinnerstep(Spinner *spinner);

// The writer's three-cell track marker.
struct TrackMarker {
  char cells[4] = {' ', ' ', ' ', '\0'};
  int cell = 1; // 1 to 3
  int left = 0;
};
const char *markerstep(TrackMarker *marker);

// Shared wording of a key prompt that can get no key.
void nokeyerror();

#endif
