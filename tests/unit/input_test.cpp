// Line editing as the terminal's own line editing does it: the keys typed,
// the line the program gets, and what it echoed, which must show that line.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "front/input.h"
#include "harness.h"

namespace {

constexpr int DEL = 0x7f, CTRL_U = 0x15, CTRL_W = 0x17, CTRL_X = 0x18, OFF = -1;

struct Edit {
  const char *name;
  std::string keys; // a 0 in them is a two-code key's first code
  std::string line;
  std::string echo;
  bool utf8 = true;
  int erase = DEL, kill = CTRL_U, werase = CTRL_W;
  Completion completion = NO_COMPLETION;
};

// "\b \b": one cell blanked, the cursor back on it.
std::string rubout(int cells) {
  std::string out;
  for (int i = 0; i < cells; ++i)
    out += "\b \b";
  return out;
}

const std::string E_ACUTE = "\xc3\xa9";      // é, two bytes
const std::string EURO = "\xe2\x82\xac";     // €, three bytes
const std::string SUN = "\xe6\x97\xa5";      // 日, three bytes, two cells
const std::string GRIN = "\xf0\x9f\x98\x80"; // an emoji, four bytes, two cells
const std::string ACUTE_MARK = "\xcc\x81";   // U+0301, combining: no cell of its own

const std::vector<Edit> edits = {
    {"BackspaceTakesEveryByteOfACharacter", "ab" + E_ACUTE + "\x7f" + "c.img\n", "abc.img",
     "ab" + E_ACUTE + rubout(1) + "c.img\n"},
    {"ThreeAndFourByteCharacters", "x" + EURO + "\x7f" + GRIN + "\x7f" + "y\n", "xy",
     "x" + EURO + rubout(1) + GRIN + rubout(2) + "y\n"},
    {"AWideCharacterIsTwoCells", SUN + "\x7f" + "a\n", "a", SUN + rubout(2) + "a\n"},
    {"ACombiningMarkGoesWithItsCharacter", "ae" + ACUTE_MARK + "\x7f\n", "a", "ae" + ACUTE_MARK + rubout(1) + "\n"},
    {"ByteByByteInTheCLocale", "ab" + E_ACUTE + "\x7f\x7f" + "\n", "ab", "ab" + E_ACUTE + rubout(2) + "\n", false},
    {"AStrayByteIsOneCharacter", "a\xff\x7f\xa9\x7f" + E_ACUTE.substr(0, 1) + "\x7f\n", "a",
     "a\xff" + rubout(1) + "\xa9" + rubout(1) + "\xc3" + rubout(1) + "\n"},
    {"DelAndCtrlHEraseWhateverTheEraseCharacter", "abc\x7f\b\n", "a", "abc" + rubout(2) + "\n", true, CTRL_X},
    {"TheTerminalsEraseCharacter", "abc\x18\n", "ab", "abc" + rubout(1) + "\n", true, CTRL_X},
    {"BackspaceOnAnEmptyLine", "\x7f\x15\x17ok\n", "ok", "ok\n"},
    {"KillTakesTheLine", "ab " + E_ACUTE + SUN + "\x15" + "xyz\n", "xyz", "ab " + E_ACUTE + SUN + rubout(6) + "xyz\n"},
    {"WordEraseTakesTheLastWord", "copy of/disk.img\x17\n", "copy of/disk.", "copy of/disk.img" + rubout(3) + "\n"},
    {"WordEraseTakesTheBlanksBehindAWord", "copy of/disk.img\x17\x17\x17\n", "copy ",
     "copy of/disk.img" + rubout(3) + rubout(5) + rubout(3) + "\n"},
    {"WordEraseOverLettersBeyondAscii", "a caf" + E_ACUTE + "  \x17\n", "a ",
     "a caf" + E_ACUTE + "  " + rubout(6) + "\n"},
    // DEL and ^H erase only while the terminal gives them no other edit.
    {"DelGivenToTheKill",
     "ab cd\x7f"
     "x\n",
     "x", "ab cd" + rubout(5) + "x\n", true, CTRL_X, DEL, CTRL_W},
    {"CtrlHGivenToTheWordErase", "ab cd\b\n", "ab ", "ab cd" + rubout(2) + "\n", true, DEL, CTRL_U, '\b'},
    // A disabled character is no key: ^U and ^W are then control characters,
    // dropped; and the 0 of a cursor key never matches one that reads as 0.
    {"DisabledCharactersAreNoKeys", "ab\x15\x17" + std::string("\0H", 2) + "c\n", "abc", "abc\n", true, DEL, OFF, OFF},
    {"ACursorKeyNeverKills", "ab" + std::string("\0H\0K", 4) + "c\n", "abc", "abc\n", true, 0, 0, 0},
    {"TabStaysInALineThatIsNoName", "a\tb\n", "a\tb", "a\tb\n"},
    // From column 3 a tab takes the cells to column 9, and its erase all six.
    {"ATabsEraseTakesBackTheCellsItTook",
     "ab\t\x7f"
     "c\n",
     "abc", "ab\t" + rubout(6) + "c\n"},
    {"OtherControlKeysAreNeitherEchoedNorKept",
     "a\x01\x02\x1b\x04"
     "b\n",
     "ab", "ab\n"},
};

void PrintTo(const Edit &edit, std::ostream *out) { *out << edit.name; }

class LineEditing : public Zantorix, public ::testing::WithParamInterface<Edit> {};

TEST_P(LineEditing, TheLineIsWhatTheEchoShows) {
  const Edit &edit = GetParam();
  fake::lineediting(edit.erase, edit.kill, edit.werase, edit.utf8);
  fake::type(edit.keys);
  char line[4096];
  ASSERT_EQ(readline(line, sizeof line, edit.completion), LINE_OK);
  EXPECT_EQ(std::string(line), edit.line);
  EXPECT_EQ(fake::echoed(), edit.echo);
  EXPECT_EQ(fake::keysleft(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditing, ::testing::ValuesIn(edits),
                         [](const ::testing::TestParamInfo<Edit> &row) { return std::string(row.param.name); });

// Tab at a file-name prompt, in a folder of
//   alpha.img  beta.img  bravo.img  disks/one.img  disks/.hidden  new<LF>line
struct Completing {
  const char *name;
  std::string keys;
  std::string line;
  std::string echo;
};

const std::vector<Completing> completions = {
    {"OneEntryBeginsSo", "al\t\n", "alpha.img", "alpha.img\n"},
    {"TwoEntriesBeginSo", "b\t\n", "b", "b\n"},
    {"NoEntryBeginsSo", "x\t\n", "x", "x\n"},
    {"AFolderCompletesWithItsSlash", "dis\t\t\n", "disks/one.img", "disks/one.img\n"},
    {"OnlyTheLastPartCompletes", "disks/o\t\n", "disks/one.img", "disks/one.img\n"},
    {"HiddenNamesCountOnlyWhenTyped", "disks/\t\n", "disks/one.img", "disks/one.img\n"},
    {"AHiddenNameTyped", "disks/.h\t\n", "disks/.hidden", "disks/.hidden\n"},
    {"AFolderThatIsNone", "nope/a\t\n", "nope/a", "nope/a\n"},
    {"ANameNoOneCouldType", "ne\t\n", "ne", "ne\n"},
    {"AfterAnErase",
     "bx\x7f"
     "e\t\n",
     "beta.img", "bx\b \beta.img\n"},
};

void PrintTo(const Completing &completing, std::ostream *out) { *out << completing.name; }

class TabCompletion : public Zantorix, public ::testing::WithParamInterface<Completing> {};

TEST_P(TabCompletion, CompletesWhereExactlyOneEntryBeginsSo) {
  std::filesystem::create_directory("disks");
  for (const char *file : {"alpha.img", "beta.img", "bravo.img", "disks/one.img", "disks/.hidden", "new\nline"})
    std::ofstream(file) << "x";
  const Completing &c = GetParam();
  fake::type(c.keys);
  char line[4096];
  ASSERT_EQ(readline(line, sizeof line, FILE_NAMES), LINE_OK);
  EXPECT_EQ(std::string(line), c.line);
  EXPECT_EQ(fake::echoed(), c.echo);
}

INSTANTIATE_TEST_SUITE_P(Names, TabCompletion, ::testing::ValuesIn(completions),
                         [](const ::testing::TestParamInfo<Completing> &row) { return std::string(row.param.name); });

// Without completion Tab is a character of the line, and a count read still
// skips it as white space, as "%d" does.
TEST_F(Zantorix, ACountAfterATabAndItsLeftoverLine) {
  fake::type("\t 3\tleft\n");
  std::int16_t count = 0;
  ASSERT_EQ(readcount(&count), COUNT_OK);
  EXPECT_EQ(count, 3);
  char line[80];
  ASSERT_EQ(readline(line, sizeof line, FILE_NAMES), LINE_OK);
  EXPECT_EQ(std::string(line), "left");
}

} // namespace
