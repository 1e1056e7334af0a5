/*
 * Gives each test its own temporary directory and a reset fake platform, then checks afterwards
 * that nothing was left allocated or open. Tests register reactions to prompts, run the program,
 * and read back what the fake recorded as output and events. File helpers use relative names, so
 * they depend on SetUp having changed into the test's directory.
 */
#include "harness.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

#include "front/front.h"
#include "front/input.h"
#include "imaging/globals.h"

int opendescriptors() {
  int count = 0;
  // The iteration itself holds a descriptor that is counted too; it is in both the count of SetUp
  // and that of TearDown, so it cancels out.
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

void Zantorix::SetUp() {
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  home = here;
  std::string base = std::filesystem::temp_directory_path() / "zantorix-unit-XXXXXX";
  // mkdtemp replaces the X's in place. `directory` is set only after it succeeds, so TearDown
  // never removes a path that was not created.
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  directory = base;
  ASSERT_EQ(chdir(directory.c_str()), 0);
  fake::reset();
  // The program's own state: what the line reader buffered belongs to the
  // previous test's input.
  inputreset();
  COPYMODE = 0;
  ERROR = 0;
  // The writer's verify and format, and the rescue, are off unless a test
  // turns them on.
  unsetenv("ZANTORIX_VERIFY");
  unsetenv("ZANTORIX_FORMAT");
  unsetenv("ZANTORIX_RESCUE");
  // Counted last, so that nothing opened during the set-up looks like a leak of the test.
  descriptors = opendescriptors();
}

void Zantorix::TearDown() {
  // Every job releases what it acquired, on every path.
  EXPECT_EQ(fake::outstanding(), 0) << "track buffers not freed";
  EXPECT_EQ(opendescriptors(), descriptors) << "files left open";
  // A failed ASSERT leaves SetUp early, and TearDown still runs; an empty `home` or `directory`
  // marks a step that was not reached.
  if (!home.empty()) {
    EXPECT_EQ(chdir(home.c_str()), 0);
  }
  if (!directory.empty()) {
    std::error_code ignored;
    // A test may have taken rights away from its directory; without them remove_all could not
    // delete what is inside.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(directory, ignored);
  }
}

int Zantorix::run(std::vector<const char *> arguments) {
  std::vector<const char *> argv{"zantorix"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // As for main, a null pointer ends the array and is not counted: two arguments give four entries
  // and a count of 3.
  argv.push_back(nullptr);
  return startup(static_cast<int>(argv.size() - 1), argv.data());
}

std::string Zantorix::outputfrom(const std::string &from) const {
  const std::string &all = fake::output();
  std::size_t start = all.find(from);
  return start == std::string::npos ? "" : all.substr(start);
}

int Zantorix::printed(const std::string &text) const {
  const std::string &all = fake::output();
  int count = 0;
  // Matches do not overlap. An empty text counts as 0; without that condition the search would
  // find the same place forever.
  for (std::size_t at = all.find(text); !text.empty() && at != std::string::npos; at = all.find(text, at + text.size()))
    ++count;
  return count;
}

void atprompt(const std::string &prompt, std::vector<std::string> answers) {
  // The counter must outlive this call and advance from one printing to the next, so the reaction
  // shares ownership of it.
  auto next = std::make_shared<std::size_t>(0);
  fake::whenprinted(prompt, [answers = std::move(answers), next] {
    if (*next < answers.size())
      fake::type(answers[(*next)++]);
  });
}

void writefile(const std::string &name, const std::vector<unsigned char> &bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> readfile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string &name) {
  // Looks at the name itself and does not follow a link, so a link that leads nowhere exists too.
  std::error_code ignored;
  return std::filesystem::symlink_status(name, ignored).type() != std::filesystem::file_type::not_found;
}

long filesize(const std::string &name) {
  std::error_code failed;
  auto size = std::filesystem::file_size(name, failed);
  return failed ? -1 : static_cast<long>(size);
}

std::vector<std::string> listdirectory() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  // The iterator gives entries in no particular order; tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<unsigned char> image(unsigned seed) { return fake::pattern(IMAGEBYTES, seed); }

void insertatprompts(std::vector<fake::Disk> queue, std::string key) {
  fake::atprompts({texts::INSERT_SOURCE, texts::INSERT_FLOPPY}, std::move(queue), std::move(key));
}

std::vector<std::string> drawings() {
  std::vector<std::string> drawn;
  bool moved = false;
  for (const std::string &e : fake::events()) {
    if (e.rfind("gotoxy", 0) == 0) {
      // Several moves in a row count as one, and a clreol after them is passed over: gotoxy,
      // clreol, "print abc" gives the single entry "abc". If something other than a print follows,
      // the entry is empty.
      moved = true;
    } else if (moved && e != "clreol") {
      drawn.push_back(e.rfind("print ", 0) == 0 ? e.substr(6) : "");
      moved = false;
    }
  }
  return drawn;
}

std::string concat(std::initializer_list<std::string> parts) {
  std::string all;
  for (const std::string &part : parts)
    all += part;
  return all;
}
