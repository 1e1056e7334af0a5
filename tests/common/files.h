// Image files for the end-to-end tests: a scratch folder per test, and
// diskette images whose every sector can be told from every other.
#ifndef ZANTORIX_TESTS_COMMON_FILES_H
#define ZANTORIX_TESTS_COMMON_FILES_H

#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

inline constexpr std::size_t SECTOR_BYTES = 512;
inline constexpr std::size_t IMAGE_BYTES = 2880 * SECTOR_BYTES; // 1,474,560

// A folder under $TMPDIR (or /tmp), removed with all it holds.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return root; }
  std::string operator/(const std::string &name) const { return root + "/" + name; }
  std::vector<std::string> names() const; // what it holds, sorted

private:
  std::string root;
};

// A diskette image of `bytes` bytes: each sector starts with its number and
// the seed, and the rest is a pseudo-random fill drawn from both, so a
// sector in the wrong place, or from another image, shows.
std::string image(unsigned seed, std::size_t bytes = IMAGE_BYTES);
std::string blank(std::size_t bytes = IMAGE_BYTES); // zeros: a freshly formatted stand-in

void writefile(const std::string &path, const std::string &content);
std::string readfile(const std::string &path); // empty when it cannot be read
bool exists(const std::string &path);
// Points `link` at `target`, replacing what it pointed at in one step, as a
// drive swap must be.
void repoint(const std::string &link, const std::string &target);

// Where two images differ first, as "sector N, byte M", or "sizes A and B";
// empty when they are equal. Reads better in a failure than a megabyte diff.
std::string difference(const std::string &expected, const std::string &actual);

} // namespace e2e

#endif
