/*
 * Makes diskette images with mkfs.fat and mtools, compares a copy with its source, and plays the
 * program's dialogue prompt by prompt. Tools that build an image run through built(), which throws
 * at the first failure, while the views of a finished image run through check(), which records a
 * test failure and goes on. Each change made through put(), putfile() or remove() is mirrored in
 * the image's files map, and expectsamediskette() later holds the copy against that map. On the
 * drive side, medium() yields a path, insert() points the drive link at it, converse() answers the
 * program, and release() detaches the loop devices before the images are read.
 */
#include "media.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace media {

namespace {

// For messages only: arguments are joined without quoting, so the line is not fit to be run when
// one holds a space.
std::string joined(const std::vector<std::string> &argv) {
  std::string line;
  for (const std::string &a : argv)
    line += (line.empty() ? "" : " ") + a;
  return line;
}

// mtools refuses an image whose geometry it does not know without this.
void trustgeometry() { setenv("MTOOLS_SKIP_CHECK", "1", 1); }

// Throws instead of recording a test failure, since an image that is only half built is no use to
// the steps after it.
std::string built(const std::vector<std::string> &argv) {
  trustgeometry();
  Result result = run(argv);
  if (result.status != 0)
    throw std::runtime_error(joined(argv) + " (status " + std::to_string(result.status) + "): " + result.output);
  return result.output;
}

} // namespace

std::string check(const std::vector<std::string> &argv) {
  trustgeometry();
  Result result = run(argv);
  EXPECT_EQ(result.status, 0) << joined(argv) << "\n" << result.output;
  return result.output;
}

// A xorshift generator, so a seed gives the same bytes on every run. The multiplier spreads small
// neighbouring seeds apart: seed 1 starts from state 0xf31c0044 and its first byte is 0x11. A
// state of zero would stay zero and yield only zero bytes.
std::string noise(unsigned seed, std::size_t bytes) {
  std::string content(bytes, '\0');
  std::uint32_t state = seed * 2654435761u ^ 0x6d2b79f5u;
  for (char &c : content) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return content;
}

// An image left at the path goes first, because mkfs.fat -C will not create over an existing file.
// Both strings are moved from in the initializers, so the body must use the members.
FatImage::FatImage(std::string image, int kilobytes, std::string name, std::string id)
    : path(std::move(image)), label(std::move(name)) {
  std::filesystem::remove(path);
  built({"mkfs.fat", "-C", "--invariant", "-n", label, "-i", id, path, std::to_string(kilobytes)});
}

void FatImage::mkdir(const std::string &dir) { built({"mmd", "-i", path, "::" + dir}); }

void FatImage::put(const std::string &file, const std::string &content) {
  std::string host = path + ".content";
  e2e::writefile(host, content);
  putfile(file, host);
  std::filesystem::remove(host);
}

void FatImage::putfile(const std::string &file, const std::string &hostfile) {
  built({"mcopy", "-o", "-i", path, hostfile, "::" + file});
  // Reached only when mcopy succeeded, as built() throws otherwise; the map never lists a file
  // that was not copied.
  files[file] = e2e::readfile(hostfile);
}

void FatImage::remove(const std::string &file) {
  built({"mdel", "-i", path, "::" + file});
  files.erase(file);
}

std::size_t FatImage::freebytes() const {
  // mdir ends with "  1 324 032 bytes free", the number in groups of three.
  std::string listing = built({"mdir", "-i", path, "::"});
  std::size_t end = listing.find(" bytes free");
  if (end == std::string::npos)
    throw std::runtime_error("no free space in: " + listing);
  // Only the line holding the phrase counts, as the listing above it has digits of its own. From
  // "1 324 032" the loop keeps 1324032.
  std::size_t begin = listing.rfind('\n', end);
  std::string digits;
  for (char c : listing.substr(begin + 1, end - begin - 1))
    if (c >= '0' && c <= '9')
      digits += c;
  return digits.empty() ? 0 : std::stoul(digits);
}

int FatImage::runs(const std::string &file) const {
  std::string chains = built({"mshowfat", "-i", path, "::" + file});
  // mshowfat prints each run of consecutive clusters in angle brackets, so counting the opening
  // ones counts the runs.
  return static_cast<int>(std::count(chains.begin(), chains.end(), '<'));
}

FatImage sourcetree(const std::string &path) {
  FatImage disk(path, 1440, "ZANTORIX", "1A2B3C4D");
  disk.put("README.TXT", "A diskette with a tree of files, made by the media tests.\r\n");
  disk.put("EMPTY.TXT", "");
  disk.mkdir("DOCS");
  disk.mkdir("DOCS/NOTES");
  disk.mkdir("DOCS/NOTES/DEEP");
  disk.mkdir("GAMES");
  disk.put("DOCS/MANUAL.TXT", noise(1, 5000));
  disk.put("DOCS/Long file name of the manual.txt", noise(2, 700));
  disk.put("DOCS/NOTES/TODO.TXT", noise(3, 513));
  disk.put("DOCS/NOTES/DEEP/LEAF.DAT", noise(4, 2048));
  disk.put("GAMES/BIG.BIN", noise(5, 400 * KB)); // some 22 cylinders
  // Twelve files of 12288 bytes lie one after another; deleting the odd ones leaves six holes,
  // kept apart by the even ones.
  for (unsigned i = 1; i <= 12; ++i)
    disk.put("GAMES/HOLE" + std::to_string(i) + ".TMP", noise(10 + i, 12 * KB));
  for (unsigned i = 1; i <= 12; i += 2)
    disk.remove("GAMES/HOLE" + std::to_string(i) + ".TMP");
  // The free space is measured before the file is written, so its size is exactly what is left,
  // holes included.
  disk.put("FRAG.BIN", noise(6, disk.freebytes()));
  // The holes and the free space after them: six runs and the tail.
  if (disk.runs("FRAG.BIN") < 7 || disk.freebytes() != 0)
    throw std::runtime_error("FRAG.BIN is not fragmented over the whole diskette");
  return disk;
}

FatImage usedblank(const std::string &path) {
  FatImage disk(path, 1440, "OLDDISK", "0D15C0DE");
  // Fills all free clusters, then deletes the file: mdel frees the clusters but leaves their bytes
  // in place.
  disk.put("OLD.BIN", noise(99, disk.freebytes()));
  disk.remove("OLD.BIN");
  return disk;
}

std::string tree(const std::string &image) { return check({"mdir", "-/", "-a", "-i", image, "::"}); }

std::string label(const std::string &image) { return check({"mlabel", "-s", "-i", image, "::"}); }

std::map<std::string, std::string> contents(const std::string &image) {
  e2e::ScratchDir out;
  check({"mcopy", "-s", "-n", "-i", image, "::", out.path() + "/"});
  std::map<std::string, std::string> result;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(out.path()))
    if (entry.is_regular_file())
      result[std::filesystem::relative(entry.path(), out.path()).string()] = e2e::readfile(entry.path().string());
  return result;
}

void expectsamediskette(const FatImage &source, const std::string &copy) {
  SCOPED_TRACE("the copy " + copy + " of " + source.path);
  EXPECT_EQ(e2e::difference(e2e::readfile(source.path), e2e::readfile(copy)), "");
  Result fsck = run({"fsck.fat", "-n", copy});
  EXPECT_EQ(fsck.status, 0) << fsck.output;
  std::string copylabel = label(copy);
  EXPECT_NE(copylabel.find("Volume label is " + source.label), std::string::npos) << copylabel;
  EXPECT_EQ(copylabel, label(source.path));
  EXPECT_EQ(tree(copy), tree(source.path));
  std::map<std::string, std::string> files = contents(copy);
  // Equal counts catch a file too many in the copy; the loop below catches missing and altered
  // ones.
  EXPECT_EQ(files.size(), contents(source.path).size());
  for (const auto &[name, content] : source.files) {
    auto found = files.find(name);
    if (found == files.end())
      ADD_FAILURE() << "missing from the copy: " << name;
    else
      EXPECT_TRUE(found->second == content) << name << " differs, " << found->second.size() << " bytes";
  }
}

// Becomes part of a test's name, where GoogleTest accepts no spaces or dashes.
std::string kindname(Kind kind) { return kind == Kind::IMAGE_FILE ? "ImageFile" : "LoopDevice"; }

std::string Drive::medium(const std::string &image, bool writeprotected) {
  if (kind == Kind::IMAGE_FILE)
    return image;
  // The Loop is kept by the Drive, so the device outlives this call and release() can find it.
  loops.push_back(std::make_unique<Loop>(image, writeprotected));
  if (loops.back()->device.empty())
    why = loops.back()->why;
  return loops.back()->device;
}

void Drive::insert(const std::string &medium) { e2e::repoint(folder / e2e::DRIVE, medium); }

::testing::AssertionResult Drive::release() {
  // Stops at the first device that will not go. With image files the list is empty and this
  // succeeds at once.
  for (auto &loop : loops) {
    std::string device = loop->device;
    if (!loop->detach())
      return ::testing::AssertionFailure() << "cannot detach " << device;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult converse(e2e::Session &session, const std::vector<Step> &steps) {
  // The first prompt may already be in the output, so the search starts at its beginning.
  std::size_t since = 0;
  for (const Step &step : steps) {
    if (!session.waitoutput(step.prompt, since, JOB))
      return ::testing::AssertionFailure() << "no prompt \"" << step.prompt << "\"\n" << session.dump();
    // The swap has to be done before the key is typed, because the key lets the program go on to
    // the drive.
    if (step.before)
      step.before();
    // Marked before typing, so that a quick reply to the keys is not skipped, and a prompt
    // repeated word for word, as between two copies, must be printed again to count.
    since = session.mark();
    session.type(step.keys);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult printed(const e2e::Session &session, const std::string &text) {
  // The terminal turns each line feed into a carriage return and a line feed.
  std::string sent;
  for (char c : text)
    sent += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (session.output().find(sent) != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not printed: \"" << text << "\"\n" << session.dump();
}

} // namespace media
