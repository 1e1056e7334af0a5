// The instructions screen.
#include <algorithm>
#include <string>
#include <vector>

#include "front/front.h"
#include "harness.h"

namespace {

using namespace texts;

class Instructions : public Zantorix {};

TEST_F(Instructions, TextsThenOneKey) {
  fake::type("kx");
  instruct();
  EXPECT_EQ(fake::output(), INSTRUCTIONS);
  // One key taken, unechoed; the next stays.
  EXPECT_EQ(fake::keysleft(), "x");
  EXPECT_EQ(fake::echoed(), "");
}

TEST_F(Instructions, LayoutOnTheScreen) {
  fake::type("k");
  instruct();
  // 26 rows from row 1: the screen has scrolled by one.
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r)
    rows.push_back(fake::rowtext(r));
  EXPECT_EQ(fake::rowtext(25), HIT_ANY_KEY);
  EXPECT_EQ(fake::cursorcolumn(), 37); // no line feed after the prompt
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "This program is version 1.1   written by Hedrovan   updated May 9, 2000.");
  auto examples = std::find(rows.begin(), rows.end(), "Here are some examples:");
  ASSERT_NE(examples, rows.end());
  // A blank row before the examples, and their descriptions in column 26.
  EXPECT_EQ(*(examples - 1), "");
  EXPECT_EQ((examples + 1)->substr(25), "this will bring up a menu");
  EXPECT_EQ((examples + 2)->substr(0, 25), "zantorix \\myfile         ");
  EXPECT_EQ((examples + 2)->substr(25), "makes one floppy from clone file \\myfile");
  EXPECT_EQ((examples + 3)->substr(25), "makes 5 floppies from \\myfile");
  for (int line = 1; line <= 3; ++line) {
    EXPECT_EQ((examples + line)->at(24), ' ');
    EXPECT_NE((examples + line)->at(25), ' ');
  }
}

TEST_F(Instructions, EndOfInputStillReturns) {
  instruct();
  EXPECT_EQ(fake::output(), INSTRUCTIONS);
  // The one wait for a key met the end of the input, and was not made again.
  EXPECT_EQ(fake::getchcalls(), 1);
  EXPECT_EQ(fake::events().back(), "getch -1");
}

TEST_F(Instructions, SameFromTheCommandLineAndTheMenu) {
  fake::type("k");
  run({"?"});
  const std::string fromline = fake::output();
  fake::reset();
  fake::type("8\nk9\n");
  run();
  const std::string frommenu = fake::output();
  // The menu follows in both cases.
  EXPECT_TRUE(fromline.ends_with(INSTRUCTIONS + MENU)) << fromline;
  EXPECT_TRUE(frommenu.ends_with(INSTRUCTIONS + MENU)) << frommenu;
}

} // namespace
