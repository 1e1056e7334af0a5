// Drives the whole program on the fake platform with arbitrary keystrokes,
// command lines and drive faults, and checks what must hold whatever the user
// types or the drive does:
//   - every run ends (the keyboard script is finite, so a wait that never
//     ends or a loop that ignores the end of input shows as a time-out);
//   - a file that existed before the run is never changed;
//   - no job says "made OK" after a failed transfer, and a capture said to be
//     made OK left a clone file equal to the diskette;
//   - every track buffer is freed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fake.h"
#include "front/front.h"
#include "front/input.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"

namespace {

const char *const NAMES[] = {"keep", "clone", "", "a\\b", "dir"};
const char KEEP[] = "an existing file that no job may touch\n";

std::string workdir() {
  static std::string dir = [] {
    // Memory-backed where there is one: every capture ends in an fsync.
    char pattern[] = "/dev/shm/zantorix-fuzz-XXXXXX";
    if (access("/dev/shm", W_OK) != 0)
      std::memcpy(pattern, "/tmp/////", 9);
    const char *made = mkdtemp(pattern);
    if (made == nullptr)
      std::abort();
    return std::string(made);
  }();
  return dir;
}

// Typed names can be anything, so every entry but the fixed directory goes.
void cleardirectory() {
  DIR *dir = opendir(".");
  if (dir == nullptr)
    std::abort();
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "dir")
      names.push_back(name);
  }
  closedir(dir);
  for (const std::string &name : names)
    if (std::remove(name.c_str()) != 0)
      rmdir(name.c_str());
}

void removeworkdir() {
  if (chdir("/") != 0)
    return;
  std::string command = "rm -rf '" + workdir() + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", workdir().c_str());
}

std::vector<unsigned char> readall(const char *name) {
  std::vector<unsigned char> bytes;
  FILE *f = std::fopen(name, "rb");
  if (f == nullptr)
    return bytes;
  unsigned char chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  return bytes;
}

void check(bool holds, const char *what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool startswith(const std::string &text, const char *start) { return text.rfind(start, 0) == 0; }

// How many success reports of a job stand in a text the program printed: a
// report stands at the start of a line, behind the line feed before it, and
// a typed name holds no line feed.
int successes(const std::string &printed) {
  int found = 0;
  for (std::size_t at = printed.find('\n'); at != std::string::npos; at = printed.find('\n', at + 1)) {
    const std::string line = printed.substr(at + 1, printed.find('\n', at + 1) - at);
    if ((startswith(line, "Clone file ") && line.ends_with(" was made OK!\n")) ||
        line == "Temporary clone-file was made OK!\n" || startswith(line, "Floppy disk made OK from "))
      ++found;
  }
  return found;
}

// A job's success message must follow 80 good track transfers of that job.
void checkreports(const std::vector<unsigned char> &original) {
  const std::vector<std::string> &events = fake::events();
  int goodtracks = 0;
  bool failed = false;
  for (const std::string &event : events) {
    if (event.rfind("print Reading track 1 of 80", 0) == 0 || event.rfind("print Writing track 1 of 80", 0) == 0) {
      goodtracks = 0;
      failed = false;
    }
    bool track = event.rfind("read 36@", 0) == 0 || event.rfind("write 36@", 0) == 0;
    if (track) {
      if (event.size() >= 3 && event.compare(event.size() - 3, 3, " -1") == 0)
        failed = true;
      else
        ++goodtracks;
    }
    if (startswith(event, "print ") && successes(event.substr(6)) > 0) {
      check(!failed && goodtracks == 80, "made OK after a failed or missing track");
      goodtracks = 0;
    }
  }
  // A capture made OK before any write reached the diskette holds it exactly.
  for (const std::string &event : events) {
    if (event.rfind("write ", 0) == 0 && event.compare(event.size() - 2, 2, " 0") == 0)
      break;
    if (startswith(event, "print ") && event.find("\nClone file clone was made OK!\n") != std::string::npos) {
      check(readall("clone") == original, "clone file made OK differs from the diskette");
      break;
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool ready = [] {
    if (chdir(workdir().c_str()) != 0)
      std::abort();
    mkdir("dir", 0755);
    std::atexit(removeworkdir);
    return true;
  }();
  (void)ready;
  if (size < 6)
    return 0;

  fake::reset();
  inputreset();
  cleardirectory();
  COPYMODE = 0;
  ERROR = 0;
  FILE *keep = std::fopen("keep", "wb");
  std::fputs(KEEP, keep);
  std::fclose(keep);

  // The first bytes set the scene, the rest are keystrokes.
  static const std::int32_t sizes[] = {2880, 1440, 5760, 0};
  std::int32_t sectors = sizes[data[0] & 3];
  // Patterns are made once per size: making one costs more than a whole run.
  static const fake::Disk patterns[] = {fake::patterned(2880), fake::patterned(1440), fake::patterned(5760)};
  fake::Disk source = sectors != 0 ? std::make_shared<fake::Diskette>(*patterns[data[0] & 3]) : nullptr;
  fake::insert(source);
  // A capture takes the first 2,880 sectors: a larger diskette whose probe
  // past them fails (an injected fault) passes the media check.
  std::vector<unsigned char> original;
  if (source)
    original.assign(source->bytes.begin(),
                    source->bytes.begin() + std::min<std::ptrdiff_t>(std::ssize(source->bytes), IMAGE_BYTES));
  if (data[1] & 0x80)
    fake::failread(data[1] & 0x7f);
  if (data[2] & 0x80)
    fake::failwrite(data[2] & 0x7f);
  if (data[3] & 0x80)
    fake::failalloc(1 + (data[3] & 1));
  fake::failsync((data[3] & 0x40) != 0);
  if (source && (data[3] & 0x20))
    source->writeprotected = true;

  // A command line of no, one or two words, or the menu.
  std::vector<const char *> argv{"zantorix"};
  int words = data[4] % 4;
  std::string count = std::to_string(static_cast<int>(static_cast<std::int8_t>(data[5])));
  if (words >= 1)
    argv.push_back(NAMES[(data[4] >> 2) % 5]);
  if (words >= 2)
    argv.push_back(count.c_str());
  if (words == 3) {
    argv.resize(2);
    argv[1] = (data[4] & 0x40) ? "?" : "/x";
  }
  fake::type(std::string_view(reinterpret_cast<const char *>(data + 6), size - 6));

  startup(static_cast<int>(argv.size()), argv.data());

  check(readall("keep") == std::vector<unsigned char>(KEEP, KEEP + std::strlen(KEEP)), "an existing file changed");
  check(fake::outstanding() == 0, "a track buffer was not freed");
  checkreports(original);
  return 0;
}
