// What every unit test shares: a fresh directory and a fresh fake platform
// per test, and short ways to run the program and look at what it did.
#ifndef ZANTORIX_TESTS_HARNESS_H
#define ZANTORIX_TESTS_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "fake.h"
#include "texts.h"

class Zantorix : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Runs startup with the program's name and these arguments; the exit status.
  int run(std::vector<const char *> arguments = {});

  // What the program printed from the first place where `from` stands on
  // (all of it if `from` is empty; nothing if it never stands there).
  std::string outputfrom(const std::string &from = "") const;
  // How often this text stands in what the program printed.
  int printed(const std::string &text) const;

  std::string directory;

private:
  std::string home;
  int descriptors = 0;
};

int opendescriptors();

// A user who waits for each prompt: at the nth time `prompt` is printed, the
// nth answer is typed (an answer of "" types nothing). Keys typed with
// fake::type are there before any prompt: type-ahead.
void atprompt(const std::string &prompt, std::vector<std::string> answers);

// The user at the prompts that ask for a diskette (the capture's source and
// the writer's floppy): at each, the next diskette of `queue` goes in (a
// nullptr entry empties the drive) and `key` is pressed.
void insertatprompts(std::vector<fake::Disk> queue, std::string key = " ");

// Files in the test's directory.
void writefile(const std::string &name, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> readfile(const std::string &name);
bool exists(const std::string &name);
long filesize(const std::string &name);
std::vector<std::string> listdirectory();

// A complete clone file, as fake::patterned(2880, seed) holds it.
std::vector<unsigned char> image(unsigned seed = 1);

constexpr int TRACKBYTES = 18432;
constexpr long IMAGEBYTES = 1474560;

// Which call of abswrite writes track `track` (1-80) of diskette `diskette`
// (1, 2, ...), when every earlier diskette was written whole.
inline int writecall(int diskette, int track) { return (diskette - 1) * 80 + track; }
// Which call of absread reads track `track` (1-80) of a capture: its media
// check reads twice before.
inline int readcall(int track) { return 2 + track; }

// What was printed after each move of the cursor (gotoxy), up to the next
// call of another kind: one entry for each drawing of a progress line, its
// last included, however many calls printed it.
std::vector<std::string> drawings();

// The values a setting of the environment may have (ZANTORIX_VERIFY,
// ZANTORIX_FORMAT ...), and whether each turns it on: unset, empty and 0
// are off.
struct SettingValue {
  const char *value; // nullptr: unset
  bool on;
};
inline const SettingValue SETTING_VALUES[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};

// Texts one after the other, as the output holds them.
std::string concat(std::initializer_list<std::string> parts);

#endif
