/*
 * Makes temporary folders and sector-marked image contents for tests, and reads, writes, links and
 * compares the files that hold them. A ScratchDir owns one fresh folder from construction to
 * destruction. The contents travel as whole strings in memory: a generator fills one, writefile
 * puts it on disk, readfile brings a file back, and difference names the first place where two of
 * them part. Failures to create, write or link throw, while cleanup ignores its errors.
 */
#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace e2e {

ScratchDir::ScratchDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zantorix-e2e-XXXXXX";
  // mkdtemp replaces the six X characters in the string's own buffer, so the real path is known
  // only after this call and root is set from it.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  root = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(root, ignored);
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> result;
  for (const auto &entry : std::filesystem::directory_iterator(root))
    result.push_back(entry.path().filename().string());
  std::sort(result.begin(), result.end());
  return result;
}

std::string image(unsigned seed, std::size_t bytes) {
  std::string content(bytes, '\0');
  for (std::size_t sector = 0; sector * SECTOR_BYTES < bytes; ++sector) {
    std::size_t start = sector * SECTOR_BYTES;
    // A size that is not a multiple of 512 cuts the last sector short: 700 bytes give sector 1 the
    // range 512 to 699.
    std::size_t end = std::min(bytes, start + SECTOR_BYTES);
    std::uint32_t state = static_cast<std::uint32_t>(sector * 2654435761u) ^ (seed * 40503u) ^ 0x9e3779b9u;
    std::string label = "sector " + std::to_string(sector) + " of image " + std::to_string(seed) + " ";
    for (std::size_t at = start; at < end; ++at) {
      std::size_t offset = at - start;
      if (offset < label.size()) {
        content[at] = label[offset];
        continue;
      }
      // One xorshift step per byte after the label, keeping the low byte. Sector 0 of seed 0
      // starts from 0x9e3779b9, and the same arguments give the same image again.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      content[at] = static_cast<char>(state & 0xff);
    }
  }
  return content;
}

std::string blank(std::size_t bytes) { return std::string(bytes, '\0'); }

void writefile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void repoint(const std::string &link, const std::string &target) {
  std::string fresh = link + ".new";
  // symlink refuses an existing name, so a leftover from an interrupted run goes first. The rename
  // then swaps the link in without a moment where it is absent.
  unlink(fresh.c_str());
  if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0)
    throw std::runtime_error("cannot point " + link + " at " + target + ": " + std::strerror(errno));
}

std::string difference(const std::string &expected, const std::string &actual) {
  std::size_t common = std::min(expected.size(), actual.size());
  // Contents are compared before sizes, so a shortened copy with equal bytes reports sizes. Offset
  // 1030 reports sector 2, byte 6.
  for (std::size_t at = 0; at < common; ++at)
    if (expected[at] != actual[at])
      return "sector " + std::to_string(at / SECTOR_BYTES) + ", byte " + std::to_string(at % SECTOR_BYTES) + " differs";
  if (expected.size() != actual.size())
    return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size());
  return {};
}

} // namespace e2e
