// The diskette in the drive: its sectors (kept in a file, from an offset, so
// that a scenario's host can read them after the machine has stopped), which
// of its tracks are formatted, its write-protect tab and its weak sectors.
#ifndef ZANTORIX_UFI_MEDIUM_H
#define ZANTORIX_UFI_MEDIUM_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ufi {

constexpr int SECTOR_BYTES = 512;
constexpr int CYLINDERS = 80;
constexpr int HEADS = 2;
constexpr int HD_SECTORS = 2880; // 1.44 MB: 18 sectors a side
constexpr int DD_SECTORS = 1440; // 720 KB: 9 sectors a side

// A sector that reads back wrong: always, or each read with a probability.
struct Weak {
  double probability = 1.0;
};

class Medium {
public:
  // The medium whose `sectors` sectors (HD_SECTORS or DD_SECTORS) lie in the
  // file `path` from byte `offset` on; null, with `error` said, when the file
  // cannot be opened for reading and writing or is too short.
  static std::unique_ptr<Medium> open(const std::string &path, long long offset, int sectors, std::string *error);
  ~Medium();
  Medium(const Medium &) = delete;
  Medium &operator=(const Medium &) = delete;

  int sectors() const { return sectors_; }
  int pertrack() const { return sectors_ / (CYLINDERS * HEADS); }
  // Where a sector lies: its cylinder, head and index on its side (from 0).
  int cylinderof(int lba) const { return lba / (pertrack() * HEADS); }
  int headof(int lba) const { return lba / pertrack() % HEADS; }
  int indexof(int lba) const { return lba % pertrack(); }

  // Tracks are numbered cylinder * 2 + head.
  bool formatted(int cylinder, int head) const;
  void setformatted(int cylinder, int head, bool formatted);
  bool wholeformatted() const;
  void setunformatted(); // every track

  bool read(int lba, std::uint8_t *sector) const;
  bool write(int lba, const std::uint8_t *sector);

  bool protectedtab = false; // the write-protect hole is open
  // While any track is unformatted, READ CAPACITY fails (as on drives that
  // size a medium by reading its format) rather than giving the nominal size.
  bool capacityfails = false;
  std::map<int, Weak> weak; // by sector

private:
  Medium(int fd, long long offset, int sectors);
  int fd_;
  long long offset_;
  int sectors_;
  std::vector<bool> formatted_;
};

} // namespace ufi

#endif
