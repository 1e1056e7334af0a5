// The heap and the file services. Files are real: each test runs in a fresh
// directory of its own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "fake.h"
#include "internal.h"
#include "platform/files.h"
#include "platform/heap.h"

namespace {

// `calls` counts every heapalloc, including the one made to fail, while `live` counts only blocks
// handed out and not yet freed. As `calls` is raised before the comparison, an `allocfail` of 0
// fails none.
int allocfail = 0, calls = 0, live = 0;
bool syncfails = false, folderfails = false, tempfails = false;
std::vector<std::string> names;
unsigned serial = 0;
// Locks that another program holds on clone files, by device and inode.
std::map<std::pair<dev_t, ino_t>, char> otherlocks;

} // namespace

void *heapalloc(std::size_t size) {
  fake::internal::logevent("alloc " + std::to_string(size));
  if (++calls == allocfail)
    return nullptr;
  void *block = std::malloc(size);
  if (block != nullptr) {
    std::memset(block, fake::FRESH, size);
    ++live;
  }
  return block;
}

void heapfree(void *block) {
  fake::internal::logevent("free");
  // Freeing null is logged but leaves the count of live blocks alone, so it cannot hide a block
  // that was never freed.
  if (block != nullptr)
    --live;
  std::free(block);
}

// Real files: what a name stands for is asked of the file system itself.
int fileexists(const char *name) {
  std::error_code failed;
  // The link itself is looked at, not its target, so a dangling symbolic link counts as an
  // existing name. On an error the answer is false and nothing is thrown.
  return std::filesystem::exists(std::filesystem::symlink_status(name, failed));
}

int isfifo(const char *name) {
  std::error_code failed;
  // Unlike fileexists this follows links, so a link to a FIFO counts as one.
  return std::filesystem::is_fifo(std::filesystem::status(name, failed));
}

// Real folders, listed as the platform lists them, so that a test sets up
// the entries a completion finds with ordinary files.
int entriesbeginning(const char *folder, const char *prefix, char *name, std::size_t size) {
  // Gives 0 for no match, 1 for a single match, which is copied to `name`, and 2 for several.
  // `name` is written only when the result is 1. An empty `folder` means the current directory.
  DIR *listing = opendir(folder[0] != '\0' ? folder : ".");
  if (listing == nullptr)
    return 0;
  std::vector<std::string> found;
  while (const dirent *entry = readdir(listing)) {
    std::string entryname = entry->d_name;
    // Hidden entries are offered only when the prefix itself begins with a dot. An empty prefix
    // matches all the others.
    if (entryname == "." || entryname == ".." || (entryname[0] == '.' && prefix[0] != '.'))
      continue;
    if (entryname.compare(0, std::strlen(prefix), prefix) == 0)
      found.push_back(entryname);
  }
  closedir(listing);
  if (found.size() != 1)
    return found.empty() ? 0 : 2;
  struct stat status;
  std::string only = found[0];
  // The two strings are joined as they are, so a folder that is not empty has to end in a slash.
  // stat follows links, so a link to a directory gets the slash too.
  if (stat((std::string(folder) + only).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    only += '/';
  // Room is needed for the terminating null: "abc/" takes a size of at least 5. A name that does
  // not fit is reported as no match rather than cut short.
  if (only.size() >= size)
    return 0;
  std::strcpy(name, only.c_str());
  return 1;
}

int tempname(char *name, std::size_t size) {
  if (tempfails)
    return -1;
  // Tries numbers until a name is free. If ZTMP0001.TMP exists, the first call after a reset gives
  // ZTMP0002.TMP. Only the name is made, not the file, and `name` needs 13 bytes for a four-digit
  // number.
  for (;;) {
    int length = std::snprintf(name, size, "ZTMP%04u.TMP", ++serial);
    if (length < 0 || static_cast<std::size_t>(length) >= size)
      return -1;
    if (!fileexists(name))
      break;
  }
  names.emplace_back(name);
  fake::internal::logevent(std::string("temp ") + name);
  return 0;
}

namespace {

// True while this process holds a descriptor on the file `name`.
bool heldopen(const char *name) {
  struct stat file;
  if (stat(name, &file) != 0)
    return false;
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr)
    return false;
  bool held = false;
  // Each entry here is the number of an open descriptor. Comparing device and inode rather than
  // names finds the file however it was opened. The dot test leaves out "." and "..".
  while (dirent *entry = readdir(fds)) {
    struct stat open;
    if (entry->d_name[0] != '.' && fstat(std::atoi(entry->d_name), &open) == 0 && open.st_dev == file.st_dev &&
        open.st_ino == file.st_ino)
      held = true;
  }
  closedir(fds);
  return held;
}

} // namespace

int lockclone(std::FILE *file, int forwriting) {
  struct stat open;
  char held = 0;
  if (fstat(fileno(file), &open) == 0) {
    auto other = otherlocks.find({open.st_dev, open.st_ino});
    held = other != otherlocks.end() ? other->second : 0;
  }
  // A lock held for writing refuses both kinds of request, and one held for reading refuses only a
  // writer. No real lock is taken: the answer rests on what lockedelsewhere recorded.
  int result = held == 'w' || (held == 'r' && forwriting != 0) ? -1 : 0;
  fake::internal::logevent(std::string("lock ") + (forwriting != 0 ? "w " : "r ") + std::to_string(result));
  return result;
}

int syncfile(std::FILE *file) {
  int result = 0;
  if (syncfails) {
    errno = EIO;
    // The chosen failure comes before the flush, so buffered data may still be waiting in `file`.
    // Otherwise fflush must precede fsync, which reaches only what has left the stdio buffer.
    result = -1;
  } else if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
    result = -1;
  }
  fake::internal::logevent("sync " + std::to_string(result));
  return result;
}

int syncfolder(const char *name) {
  int result = 0;
  std::string event = std::string("syncfolder ") + name;
  // Looked up at the moment of the call, so the event shows whether the program closed the file
  // before syncing its folder. The folder itself is not synced here.
  if (heldopen(name))
    event += " (still open)";
  if (folderfails) {
    errno = EIO;
    result = -1;
  }
  fake::internal::logevent(event + " " + std::to_string(result));
  return result;
}

namespace fake {

void failalloc(int nth) { allocfail = nth; }
int outstanding() { return live; }
void failsync(bool fail) { syncfails = fail; }
void failfoldersync(bool fail) { folderfails = fail; }
void failtempname(bool fail) { tempfails = fail; }
void lockedelsewhere(const std::string &name, char lock) {
  struct stat file;
  // The lock is tied to the file, not the name, so it still applies after a rename. A name that
  // does not exist records nothing, and a second call for the same file replaces its lock.
  if (stat(name.c_str(), &file) == 0)
    otherlocks[{file.st_dev, file.st_ino}] = lock;
}
const std::vector<std::string> &tempnames() { return names; }

namespace internal {
void resetsystem() {
  // Blocks should be freed before a reset: `live` starts again at 0, and freeing an older block
  // afterwards would take it below that.
  allocfail = calls = live = 0;
  syncfails = folderfails = tempfails = false;
  names.clear();
  otherlocks.clear();
  serial = 0;
}
} // namespace internal
} // namespace fake
