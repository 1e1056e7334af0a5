// The rescue map: what a rescue learnt of each sector of a diskette, and the
// file NAME.map beside the clone file NAME that keeps it between runs, in GNU
// ddrescue's mapfile format, so that ddrescuelog lists its unreadable sectors
// and ddrescue, or a later rescue, goes on from it.
//
// The file, as ddrescue writes one: comment lines beginning with '#', the
// status line "0xPOS STATUS PASS", then one line "0xPOS 0xSIZE S" for each
// run of sectors in one state, in bytes, from 0 to 1,474,560: '+' read, '-'
// unreadable (zeros in the clone file), '?' not tried yet.
#ifndef ZANTORIX_IMAGING_RESCUEMAP_H
#define ZANTORIX_IMAGING_RESCUEMAP_H

#include <array>
#include <string>
#include <string_view>

#include "imaging/imaging.h"

enum SectorState : unsigned char {
  SECTOR_UNTRIED,    // not read yet: the drive went before its track
  SECTOR_READ,       // read at the first read of its track, or by an earlier run
  SECTOR_REREAD,     // read after more tries
  SECTOR_UNREADABLE, // tried and never read: zeros in the clone file
};

// Every logical sector of the image, from 0.
using SectorStates = std::array<SectorState, IMAGE_SECTORS>;

// How many sectors are in `state`.
int sectorsin(const SectorStates &sectors, SectorState state);

// The bytes of the map file for `sectors`.
std::string maptext(const SectorStates &sectors);

enum MapRead {
  MAP_READ,       // `sectors` holds what the map says
  MAP_MALFORMED,  // not a ddrescue mapfile: `line` says where it goes wrong
  MAP_OTHER_SIZE, // a mapfile, of an image that is not 1,474,560 bytes
  MAP_UNREADABLE, // the file could not be read (loadmap)
};
struct MapReading {
  MapRead result;
  int line; // for MAP_MALFORMED, counted from 1
};

// Reads a mapfile as ddrescue reads one: blank and comment lines skipped,
// the status line, then blocks in order from 0, with no gap and no overlap,
// numbers in C's notation (0x hexadecimal, 0 octal, else decimal). A sector
// is read when all of its bytes are '+'; else unreadable when any is '-',
// else not tried ('?', and ddrescue's '*' and '/'). `sectors` is filled only
// for MAP_READ.
MapReading parsemap(std::string_view text, SectorStates *sectors);

// The map's name for the clone file `name`: NAME.map, beside it.
std::string mapname(const char *name);

// Reads the map file `path` (parsemap). A file longer than any map of a
// diskette could be (1 MiB) is malformed at the line where that limit falls.
MapReading loadmap(const std::string &path, SectorStates *sectors);

// Writes the map file `path` and pushes it to its disk: 0, or -1 when it
// could not be written whole. A new map is created and never replaces a
// file of that name; with `replacing` it replaces the map there, through
// PATH.new renamed over it, so that a power cut leaves the old map or the
// new one, never part of either. The folder's own sync is the caller's.
int savemap(const std::string &path, const SectorStates &sectors, bool replacing);

#endif
