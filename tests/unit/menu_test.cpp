// The menu loop: its texts, the choices, the name and count prompts with
// their reading rules, and the end of the input at each prompt.
#include <string>
#include <vector>

#include "front/front.h"
#include "harness.h"
#include "imaging/globals.h"

namespace {

using namespace texts;

using fake::Op;

// Scripts what the user types at each prompt, runs menu() to its end and compares what was
// printed. Answers are tied to prompts, so text that one read leaves behind comes ahead of the
// answer given at the next prompt.
class Menu : public Zantorix {
protected:
  // The user answers each "Select > " in turn; the input ends after the last.
  void choose(std::vector<std::string> choices) { atprompt(SELECT, std::move(choices)); }
  // Counts showings of the select prompt, so a test that chooses once and then quits expects 2.
  int passes() const { return printed(SELECT); }
  // A clone file "img" and `count` blank diskettes for the writer.
  std::vector<fake::Disk> diskettes(int count) {
    writefile("img", image(6));
    std::vector<fake::Disk> disks;
    for (int i = 0; i < count; ++i)
      disks.push_back(fake::blank());
    // The handles are also returned, so a test can compare each diskette's bytes with the image
    // after the run.
    insertatprompts(disks);
    return disks;
  }
};

TEST_F(Menu, NineEndsTheLoopAndPrintsNothingMore) {
  // Only the first character decides, and the last spelling has no line end, so the input stops
  // right behind the 9.
  for (const char *nine : {"9\n", "9 and more text\n", "9"}) {
    fake::reset();
    choose({nine});
    menu();
    EXPECT_EQ(fake::output(), MENU) << nine;
  }
}

TEST_F(Menu, ChoicesThatChooseNothingShowTheMenuAgain) {
  // Leading blanks are not skipped: " 1" and a tab before 3 choose nothing, although the digit
  // alone is an option.
  for (const char *choice : {"\n", " 1\n", "x\n", "4\n", "0\n", "7\n", "\t3\n", "one\n"}) {
    fake::reset();
    choose({choice, "9\n"});
    menu();
    EXPECT_EQ(fake::output(), concat({MENU, MENU})) << '"' << choice << '"';
    EXPECT_TRUE(fake::transfers().empty());
  }
}

TEST_F(Menu, TypedLinesAreEchoed) {
  choose({"x\n", "9\n"});
  menu();
  EXPECT_EQ(fake::echoed(), "x\n9\n");
}

TEST_F(Menu, OptionOneCapturesUnderTheTypedName) {
  auto source = fake::patterned(2880, 8);
  insertatprompts({source});
  choose({"1\n", "9\n"});
  atprompt(ASK_NAME, {" my clone \n"});
  menu();
  EXPECT_TRUE(outputfrom(ASK_NAME).starts_with(ASK_NAME + INSERT_SOURCE));
  // The doubled blanks are the message's own blank next to the one typed at each end of the name.
  EXPECT_EQ(printed("Clone file  my clone  was made OK!\n"), 1);
  // The name is used as typed, blanks and all.
  EXPECT_TRUE(readfile(" my clone ") == source->bytes);
  EXPECT_EQ(passes(), 2);
}

TEST_F(Menu, OptionOneWithAnEmptyName) {
  choose({"1\n", "9\n"});
  atprompt(ASK_NAME, {"\n"});
  menu();
  // The exact match shows that an empty name is refused before a source diskette is asked for.
  EXPECT_EQ(fake::output(), concat({MENU, ASK_NAME, "ERROR:no file name supplied or invalid name!\n", MENU}));
}

TEST_F(Menu, OptionTwoWritesTheTypedCount) {
  auto disks = diskettes(2);
  choose({"2\n", "9\n"});
  atprompt(ASK_CLONE, {"img\n"});
  atprompt(ASK_FLOPPIES, {"2\n"});
  menu();
  EXPECT_TRUE(outputfrom(ASK_CLONE).starts_with(ASK_CLONE + ASK_FLOPPIES + "\n" + OVERWRITE + "\n"));
  EXPECT_EQ(printed("Floppy 2 of 2     "), 1);
  EXPECT_EQ(printed("Floppy disk made OK from the clone file: img\n"), 2);
  // Both diskettes must hold the whole image, not just the one written last.
  for (const auto &d : disks)
    EXPECT_TRUE(d->bytes == image(6));
  EXPECT_EQ(passes(), 2);
}

TEST_F(Menu, OptionTwoWithAnEmptyNameStillAsksTheCount) {
  choose({"2\n", "9\n"});
  atprompt(ASK_CLONE, {"\n"});
  atprompt(ASK_FLOPPIES, {"1\n"});
  menu();
  // The name is judged only after the count has been read, so the count prompt comes before the
  // error.
  EXPECT_EQ(fake::output(), concat({MENU, ASK_CLONE, ASK_FLOPPIES, "ERROR:no file name!\n", MENU}));
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Menu, OptionTwoPassesACountBelowOneToTheWriter) {
  diskettes(1);
  // Zero and negative counts are no count errors: the writer returns without asking for a diskette
  // or printing anything.
  for (const char *count : {"0\n", "-4\n"}) {
    fake::reset();
    choose({"2\n", "9\n"});
    atprompt(ASK_CLONE, {"img\n"});
    atprompt(ASK_FLOPPIES, {count});
    menu();
    EXPECT_EQ(fake::output(), concat({MENU, ASK_CLONE, ASK_FLOPPIES, MENU})) << count;
  }
  // Even with a count of 0 the missing file is reported, so the writer looks for the file whatever
  // the count.
  fake::reset();
  choose({"2\n", "9\n"});
  atprompt(ASK_CLONE, {"missing\n"});
  atprompt(ASK_FLOPPIES, {"0\n"});
  menu();
  EXPECT_EQ(printed("ERROR:can't find the file missing\n"), 1);
}

// The "%d%*c" rules, seen through option 2: what the writer is given, how
// often the count prompt shows, and what the next line read receives.
TEST_F(Menu, CountReadingRules) {
  // The number read skips blanks and line ends, then drops one character behind the number. From
  // "2abc" it takes 2 and drops the a, and "bc" becomes the next choice, which chooses nothing and
  // costs a third pass. From "2 9" the blank is dropped and the 9 quits on the second pass. A
  // refused line is dropped whole, so the 9 in "x 9" never reaches the menu. In each row, prompts
  // is one more than errors.
  struct Case {
    const char *what;
    std::string typed; // at the count prompt
    int count;
    int prompts;    // times the count prompt is printed
    int errors;     // count errors printed
    int passes;     // menu passes: text left behind is the next choice
    bool leftquits; // what was left behind was "9"
  } cases[] = {
      {"plain", "2\n", 2, 1, 0, 2, false},
      {"blank lines before the number", "\n\n   \t2\n", 2, 1, 0, 2, false},
      {"blanks before, on the same line", "  2\n", 2, 1, 0, 2, false},
      {"signed", "+2\n", 2, 1, 0, 2, false},
      {"a word behind a blank is the next line", "2 copies\n", 2, 1, 0, 3, false},
      {"a letter behind is dropped, the line end read next", "2abc\n", 2, 1, 0, 3, false},
      {"one letter behind leaves an empty line", "2a\n", 2, 1, 0, 3, false},
      {"a choice left behind is taken", "2 9\n", 2, 1, 0, 2, true},
      {"no number: asked again", "abc\n2\n", 2, 2, 1, 2, false},
      {"a sign alone: asked again", "-\n+\n2\n", 2, 3, 2, 2, false},
      {"too large: asked again", "32768\n2\n", 2, 2, 1, 2, false},
      {"too small: asked again", "-32769\n2\n", 2, 2, 1, 2, false},
      {"far too large: asked again", "99999999999999999999\n2\n", 2, 2, 1, 2, false},
      {"the rest of a refused line is dropped", "x 9\n2\n", 2, 2, 1, 2, false},
  };
  for (const Case &c : cases) {
    fake::reset();
    diskettes(c.count);
    // Passes that read what was left behind get nothing typed; the last
    // pass quits, unless the text left behind did so before it.
    std::vector<std::string> choices{"2\n"};
    // Three passes give "2\n", "", "9\n", the empty entry standing for the pass that reads the
    // leftover. Two passes give just the first and last entries.
    choices.resize(static_cast<std::size_t>(c.passes - 1), "");
    // If a leftover 9 failed to quit, this 1 would start the capture and print its name prompt,
    // which the last check of the loop catches.
    choices.push_back(c.leftquits ? "1\n" : "9\n");
    choose(choices);
    atprompt(ASK_CLONE, {"img\n"});
    // Typed at the prompt's first showing; a repeated prompt waits on what is left.
    atprompt(ASK_FLOPPIES, {c.typed});
    menu();
    EXPECT_EQ(printed(ASK_FLOPPIES), c.prompts) << c.what;
    EXPECT_EQ(printed(COUNT_ERROR + "\n"), c.errors) << c.what;
    // The number in this line is the count the writer received, so it proves what was parsed.
    EXPECT_EQ(printed("Floppy " + std::to_string(c.count) + " of " + std::to_string(c.count) + "     "), 1) << c.what;
    EXPECT_EQ(printed(INSERT_FLOPPY), c.count) << c.what;
    EXPECT_EQ(passes(), c.passes) << c.what;
    EXPECT_EQ(printed(ASK_NAME), 0) << c.what;
  }
}

TEST_F(Menu, CountErrorIsPrintedBeforeTheRepeatedPrompt) {
  diskettes(1);
  choose({"2\n", "9\n"});
  atprompt(ASK_CLONE, {"img\n"});
  atprompt(ASK_FLOPPIES, {"many\n", "1\n"});
  menu();
  // Typed text is not part of the output, so the error follows the prompt directly, without a line
  // end between them.
  EXPECT_TRUE(outputfrom(ASK_CLONE).starts_with(ASK_CLONE + ASK_FLOPPIES + COUNT_ERROR + "\n" + ASK_FLOPPIES));
}

// An option cut off by the end of the input returns to the menu, which is shown once more and then
// ends on the same condition. Blank lines before the end neither repeat the count prompt nor print
// a count error.
TEST_F(Menu, EndOfInputAtEachPrompt) {
  struct Case {
    const char *what;
    std::vector<std::string> typed;
    std::string expected;
  } cases[] = {
      {"choice", {}, MENU},
      {"clone name", {"1\n"}, concat({MENU, ASK_NAME, MENU})},
      {"file name", {"2\n"}, concat({MENU, ASK_CLONE, MENU})},
      {"floppy count", {"2\nimg\n"}, concat({MENU, ASK_CLONE, ASK_FLOPPIES, MENU})},
      {"floppy count after blank lines", {"2\nimg\n\n\n"}, concat({MENU, ASK_CLONE, ASK_FLOPPIES, MENU})},
      {"copy count", {"3\n"}, concat({MENU, ASK_COPIES, MENU})},
      {"instructions key", {"8\n"}, concat({MENU, INSTRUCTIONS, MENU})},
  };
  writefile("img", image());
  fake::insert(fake::blank());
  for (const Case &c : cases) {
    fake::reset();
    for (const std::string &t : c.typed)
      fake::type(t);
    menu();
    EXPECT_EQ(fake::output(), c.expected) << c.what;
    EXPECT_TRUE(fake::transfers().empty()) << c.what;
    // Option 3 cut off at its copy count must not leave the copy mode set.
    EXPECT_EQ(COPYMODE, 0) << c.what;
  }
}

TEST_F(Menu, EndOfInputAtTheDiskettePrompts) {
  writefile("img", image());
  struct Case {
    const char *what;
    std::string typed;
    std::string prompt;
  } cases[] = {
      {"capture", "1\nnew\n", INSERT_SOURCE},
      {"writer", "2\nimg\n1\n", INSERT_FLOPPY},
  };
  for (const Case &c : cases) {
    fake::reset();
    fake::insert(fake::patterned());
    // The first case leaves ERROR at 1, so without this the second could pass on the old value.
    ERROR = 0;
    fake::type(c.typed);
    menu();
    EXPECT_EQ(outputfrom(c.prompt), c.prompt + "\n" + NO_KEY + "\n" + MENU) << c.what;
    EXPECT_TRUE(fake::transfers().empty()) << c.what;
    EXPECT_EQ(ERROR, 1) << c.what;
  }
  // The capture stopped at the diskette prompt must not have created its clone file.
  EXPECT_FALSE(exists("new"));
}

TEST_F(Menu, NameLineTooLongEndsTheOption) {
  std::string toolong(4096, 'n');
  choose({"1\n", "2\n", "9\n"});
  atprompt(ASK_NAME, {toolong + "\n"});
  // This line is 9096 characters long. Whatever exceeds the limit must be dropped too, or the rest
  // would be read as choices and show extra menus.
  atprompt(ASK_CLONE, {toolong + std::string(5000, 'm') + "\n"});
  menu();
  EXPECT_EQ(fake::output(), concat({MENU, ASK_NAME, TOO_LONG + "\n", MENU, ASK_CLONE, TOO_LONG + "\n", MENU}));
  EXPECT_TRUE(listdirectory().empty());
}

TEST_F(Menu, NameOfTheLongestLengthIsTaken) {
  // One character fewer than the shortest refused name; the full name must come back in the error.
  std::string longest(4095, 'n');
  choose({"2\n", "9\n"});
  atprompt(ASK_CLONE, {longest + "\n"});
  atprompt(ASK_FLOPPIES, {"1\n"});
  menu();
  EXPECT_EQ(printed("ERROR:can't find the file " + longest + "\n"), 1);
  EXPECT_EQ(printed(TOO_LONG + "\n"), 0);
}

TEST_F(Menu, InstructionsThenTheMenuAgainWithTheKeyConsumed) {
  fake::type("8\n");
  fake::type("\n"); // Enter closes the instructions
  fake::type("9\n");
  menu();
  // Had the Enter stayed in the input, it would be read as an empty choice and a third menu would
  // show.
  EXPECT_EQ(fake::output(), concat({MENU, INSTRUCTIONS, MENU}));
}

TEST_F(Menu, StopKeyBeginsTheNextChoiceLine) {
  diskettes(3);
  choose({"2\n"});
  atprompt(ASK_CLONE, {"img\n"});
  atprompt(ASK_FLOPPIES, {"3\n"});
  // The key arrives while the first of three diskettes is being written. No second choice is
  // scripted, so only this 9 can end the menu by choice.
  fake::typeafter(Op::WRITE, 10, "9");
  menu();
  // The writer stopped after its first diskette; the key quit the menu.
  EXPECT_EQ(printed(INSERT_FLOPPY), 1);
  EXPECT_EQ(passes(), 2);
  EXPECT_EQ(fake::keysleft(), "");
}

TEST_F(Menu, StopKeyEnterShowsTheMenuTwice) {
  diskettes(3);
  // The second entry is empty because that pass reads the Enter that stopped the writer; it
  // chooses nothing, and the third pass quits.
  choose({"2\n", "", "9\n"});
  atprompt(ASK_CLONE, {"img\n"});
  atprompt(ASK_FLOPPIES, {"3\n"});
  fake::typeafter(Op::WRITE, 10, "\n");
  menu();
  EXPECT_EQ(printed(INSERT_FLOPPY), 1);
  EXPECT_EQ(outputfrom("Floppy disk made OK from the clone file: img\n"),
            concat({"Floppy disk made OK from the clone file: img\n", MENU, MENU}));
}

} // namespace
