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
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

void Zantorix::SetUp() {
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  home = here;
  std::string base = std::filesystem::temp_directory_path() / "zantorix-unit-XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  directory = base;
  ASSERT_EQ(chdir(directory.c_str()), 0);
  fake::reset();
  // The program's own state: what the line reader buffered belongs to the
  // previous test's input.
  inputreset();
  COPYMODE = 0;
  ERROR = 0;
  // The writer's verify is off unless a test turns it on.
  unsetenv("ZANTORIX_VERIFY");
  descriptors = opendescriptors();
}

void Zantorix::TearDown() {
  // Every job releases what it acquired, on every path.
  EXPECT_EQ(fake::outstanding(), 0) << "track buffers not freed";
  EXPECT_EQ(opendescriptors(), descriptors) << "files left open";
  if (!home.empty()) {
    EXPECT_EQ(chdir(home.c_str()), 0);
  }
  if (!directory.empty()) {
    std::error_code ignored;
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(directory, ignored);
  }
}

int Zantorix::run(std::vector<const char *> arguments) {
  std::vector<const char *> argv{"zantorix"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(nullptr);
  return startup(static_cast<int>(argv.size() - 1), argv.data());
}

std::vector<std::string> Zantorix::texts(const std::string &from) const {
  const auto &all = fake::transcript();
  auto start = all.begin();
  if (!from.empty())
    start = std::find(all.begin(), all.end(), from);
  return {start, all.end()};
}

int Zantorix::printed(const std::string &text) const {
  const auto &all = fake::transcript();
  return static_cast<int>(std::count(all.begin(), all.end(), text));
}

void atprompt(const std::string &prompt, std::vector<std::string> answers) {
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
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<unsigned char> image(unsigned seed) { return fake::pattern(IMAGEBYTES, seed); }

std::vector<std::string> menutexts() { return texts::MENU_TEXTS; }

std::vector<std::string> instructtexts() { return texts::INSTRUCTION_TEXTS; }

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}
