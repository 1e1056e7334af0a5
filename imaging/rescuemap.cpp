#include "imaging/rescuemap.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "imaging/clonefile.h"
#include "imaging/globals.h"
#include "platform/files.h"

namespace {

char mapstatus(SectorState state) {
  switch (state) {
  case SECTOR_READ:
  case SECTOR_REREAD:
    return '+';
  case SECTOR_UNREADABLE:
    return '-';
  case SECTOR_UNTRIED:
    break;
  }
  return '?';
}

// ddrescue's own layout: eight hexadecimal digits at least, in upper case.
std::string hex(long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", value);
  return text;
}

// One line of a mapfile cut into its words, at blanks and tabs.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos)
      break;
    std::size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos)
      end = line.size();
    found.push_back(line.substr(start, end - start));
    at = end;
  }
  return found;
}

// A number as C writes one (ddrescue reads them with strtoll's base 0):
// false for anything else, a sign, or a value too large for the image's
// arithmetic.
bool number(std::string_view word, long long *value) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  } else if (word.size() > 1 && word[0] == '0') {
    base = 8;
    word.remove_prefix(1);
  }
  const char *end = word.data() + word.size();
  auto [stop, failure] = std::from_chars(word.data(), end, *value, base);
  return failure == std::errc() && stop == end && *value >= 0 && *value <= (1LL << 48);
}

bool oneof(std::string_view word, std::string_view allowed) {
  return word.size() == 1 && allowed.find(word[0]) != std::string_view::npos;
}

// The longest map of a diskette has a block for each sector, each line
// far shorter than this; comments aside, no mapfile of one comes near it.
constexpr std::size_t MAP_LIMIT = 1 << 20;

} // namespace

int sectorsin(const SectorStates &sectors, SectorState state) {
  int count = 0;
  for (SectorState s : sectors)
    count += s == state ? 1 : 0;
  return count;
}

std::string maptext(const SectorStates &sectors) {
  bool finished = sectorsin(sectors, SECTOR_UNTRIED) == 0;
  std::string text = std::string("# Mapfile. Created by Zantorix ") + VERSION + "\n";
  text += "# Sectors of a 1.44 MB diskette, 512 bytes each: + read, - unreadable (zeros in the clone file)";
  text += finished ? "\n" : ", ? not read yet\n";
  text += "# current_pos  current_status  current_pass\n";
  // A rescue that has tried every sector is finished as ddrescue's is: what
  // it could not read is left to ddrescue's retry passes (-r).
  text += hex(0) + "     " + (finished ? '+' : '?') + "               1\n";
  text += "#      pos        size  status\n";
  int first = 0;
  for (int sector = 1; sector <= IMAGE_SECTORS; ++sector) {
    std::size_t at = static_cast<std::size_t>(sector);
    std::size_t begun = static_cast<std::size_t>(first);
    if (sector < IMAGE_SECTORS && mapstatus(sectors[at]) == mapstatus(sectors[begun]))
      continue;
    text += hex(static_cast<long long>(first) * SECTOR_BYTES) + "  " +
            hex(static_cast<long long>(sector - first) * SECTOR_BYTES) + "  " + mapstatus(sectors[begun]) + "\n";
    first = sector;
  }
  return text;
}

MapReading parsemap(std::string_view text, SectorStates *sectors) {
  SectorStates found;
  found.fill(SECTOR_READ);
  bool status = false;
  long long end = 0; // of the blocks so far
  int lineno = 0;
  while (!text.empty()) {
    std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    ++lineno;
    std::vector<std::string_view> parts = words(line);
    if (parts.empty() || parts[0][0] == '#')
      continue;
    long long pos = 0, size = 0;
    if (!status) {
      // current_pos current_status [current_pass]: older ddrescues wrote no pass.
      long long pass = 0;
      bool good = (parts.size() == 2 || parts.size() == 3) && number(parts[0], &pos) && oneof(parts[1], "?*/-FG+") &&
                  (parts.size() == 2 || number(parts[2], &pass));
      if (!good)
        return {MAP_MALFORMED, lineno};
      status = true;
      continue;
    }
    if (parts.size() != 3 || !number(parts[0], &pos) || !number(parts[1], &size) || !oneof(parts[2], "?*/-+") ||
        size == 0)
      return {MAP_MALFORMED, lineno};
    if (pos != end)
      return {pos > 0 && end == 0 ? MAP_OTHER_SIZE : MAP_MALFORMED, lineno};
    end = pos + size;
    if (end > IMAGE_BYTES)
      return {MAP_OTHER_SIZE, lineno};
    const char kind = parts[2][0];
    if (kind == '+')
      continue;
    // Every sector that any byte of the block lies in is not read.
    for (long long sector = pos / SECTOR_BYTES; sector * SECTOR_BYTES < end; ++sector) {
      SectorState &state = found[static_cast<std::size_t>(sector)];
      state = kind == '-' || state == SECTOR_UNREADABLE ? SECTOR_UNREADABLE : SECTOR_UNTRIED;
    }
  }
  if (!status)
    return {MAP_MALFORMED, lineno + 1};
  if (end != IMAGE_BYTES)
    return {MAP_OTHER_SIZE, lineno};
  *sectors = found;
  return {MAP_READ, 0};
}

std::string mapname(const char *name) { return std::string(name) + ".map"; }

MapReading loadmap(const std::string &path, SectorStates *sectors) {
  // Opening a FIFO would wait for a writer.
  if (isfifo(path.c_str()))
    return {MAP_UNREADABLE, 0};
  CloneFile file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return {MAP_UNREADABLE, 0};
  std::string text(MAP_LIMIT + 1, '\0');
  std::size_t got = std::fread(text.data(), 1, text.size(), file.file);
  if (std::ferror(file.file))
    return {MAP_UNREADABLE, 0};
  text.resize(got);
  if (got > MAP_LIMIT) {
    int lines = 1;
    for (std::size_t at = 0; at < MAP_LIMIT; ++at)
      lines += text[at] == '\n' ? 1 : 0;
    return {MAP_MALFORMED, lines};
  }
  return parsemap(text, sectors);
}

int savemap(const std::string &path, const SectorStates &sectors, bool replacing) {
  const std::string written = replacing ? path + ".new" : path;
  const std::string text = maptext(sectors);
  // Exclusive creation: no file of either name is ever overwritten.
  CloneFile file(std::fopen(written.c_str(), "wbx"));
  if (!file)
    return -1;
  bool whole = std::fwrite(text.data(), 1, text.size(), file.file) == text.size();
  whole = syncfile(file.file) == 0 && whole;
  whole = file.close() == 0 && whole;
  if (whole && (!replacing || std::rename(written.c_str(), path.c_str()) == 0))
    return 0;
  // What was made of a map that could not be written whole does not stay.
  std::remove(written.c_str());
  return -1;
}
