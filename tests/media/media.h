// Real diskette media for the media tests: FAT12 file systems made at test
// time with dosfstools and mtools, what those tools see in an image (label,
// tree, files, a clean fsck), loop block devices, and the dialogue with the
// program in its pty.
#ifndef ZANTORIX_TESTS_MEDIA_MEDIA_H
#define ZANTORIX_TESTS_MEDIA_MEDIA_H

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command.h"
#include "loop.h"
#include "texts.h"
#include "zantorix.h"

namespace media {

using namespace std::chrono_literals;

// The program's texts, quoted once for every harness.
using namespace texts;

// A whole diskette passes between two prompts: a generous bound, for a
// machine busy with the rest of the suite.
inline constexpr e2e::Duration JOB{60000};

inline constexpr std::size_t KB = 1024;

// Tools run to their end, bounded.
using e2e::Result;
using e2e::run;
// The same, failing the test (with the output) unless it exits 0.
std::string check(const std::vector<std::string> &argv);

// Bytes that tell one file from another.
std::string noise(unsigned seed, std::size_t bytes);

// A FAT12 diskette image under construction, and the files it should hold.
class FatImage {
public:
  // mkfs.fat -C --invariant: the same bytes every time, but for the file
  // times that mtools gives what it copies.
  FatImage(std::string path, int kilobytes, std::string label, std::string id);
  void mkdir(const std::string &dir);                                 // a path like "DOCS/NOTES"
  void put(const std::string &file, const std::string &content);      // mcopy, replacing
  void putfile(const std::string &file, const std::string &hostfile); // mcopy of a host file
  void remove(const std::string &file);                               // mdel
  std::size_t freebytes() const;
  int runs(const std::string &file) const; // its cluster runs, as mshowfat lists them

  std::string path;
  std::string label;
  std::map<std::string, std::string> files; // what put() left on it, by path
};

// The diskettes of the tests. Each is built anew, in `path`.
// 1.44 MB: nested directories, a long file name, an empty file, a file over
// many cylinders, and a fragmented file that fills the holes left by deleted
// files and the rest of the diskette to its last cluster.
FatImage sourcetree(const std::string &path);
// Formatted afresh after a life of use: its data clusters still hold the
// bytes of a deleted file, so no track of it can pass for a copied one.
FatImage usedblank(const std::string &path);

// The tools' view of an image.
std::string tree(const std::string &image);                            // mdir -/ -a
std::string label(const std::string &image);                           // mlabel -s
std::map<std::string, std::string> contents(const std::string &image); // every file, read out with mcopy
// That `copy` is the diskette `source`: sector for sector, and to the tools:
// a clean fsck, the same label, tree and files.
void expectsamediskette(const FatImage &source, const std::string &copy);

using e2e::Loop;

// What stands in drive A: an image file, or a loop block device over one.
enum class Kind { IMAGE_FILE, LOOP_DEVICE };
std::string kindname(Kind kind);

// Drive A of a test: the link drive.img in the test's folder, pointed at one
// medium after another.
class Drive {
public:
  Drive(const e2e::ScratchDir &dir, Kind what) : folder(dir), kind(what) {}
  // A medium for an image: the image itself, or a loop device over it
  // (write-protected if asked; an image file is not, root writes any file).
  // Empty when no loop device can be had, and why says why.
  std::string medium(const std::string &image, bool writeprotected = false);
  void insert(const std::string &medium); // the diskette swap
  // Before the backing files are looked at: the loop devices go.
  ::testing::AssertionResult release();
  std::string why;

private:
  const e2e::ScratchDir &folder;
  Kind kind;
  std::vector<std::unique_ptr<Loop>> loops;
};

// One turn of the dialogue: a prompt printed anew, something done while it
// waits (a diskette swap), then the keys typed.
struct Step {
  std::string prompt;
  std::string keys;
  std::function<void()> before = {};
};
// Each prompt in turn; a failure naming the prompt that did not come.
::testing::AssertionResult converse(e2e::Session &session, const std::vector<Step> &steps);
// That the terminal got the text, as one printed piece.
::testing::AssertionResult printed(const e2e::Session &session, const std::string &text);

} // namespace media

#endif
