// The fake screen and keyboard behave as the program expects of the console;
// every test of the screen rests on this.
#include <string>

#include <gtest/gtest.h>

#include "fake.h"
#include "platform/console.h"

namespace {

class Console : public ::testing::Test {
protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(Console, TextWrapsPastColumnEightyAndScrollsAtRowTwentyFive) {
  textattr(0x30);
  gotoxy(75, 24);
  cprintf("abcdefgh");
  EXPECT_EQ(fake::rowtext(24).substr(74), "abcdef");
  EXPECT_EQ(fake::rowtext(25), "gh");
  EXPECT_EQ(fake::cursorrow(), 25);
  EXPECT_EQ(fake::cursorcolumn(), 3);
  cprintf("\nnext");
  // Scrolled up a row; the row that came in is blank in the current attribute.
  EXPECT_EQ(fake::rowtext(23).substr(74), "abcdef");
  EXPECT_EQ(fake::rowtext(24), "gh");
  EXPECT_EQ(fake::rowtext(25), "next");
  EXPECT_EQ(fake::cell(10, 25).attr, 0x30);
  EXPECT_EQ(wherey(), 25);
}

TEST_F(Console, AFullRowAndALineFeedLeaveNoBlankRow) {
  cprintf("%s\n", std::string(80, 'x').c_str());
  EXPECT_EQ(fake::cursorrow(), 2);
  EXPECT_EQ(fake::cursorcolumn(), 1);
}

TEST_F(Console, ClearingUsesTheCurrentAttributePrintingKeepsTheCells) {
  cprintf("left");
  textattr(0x30);
  gotoxy(3, 1);
  clreol();
  EXPECT_EQ(fake::cursorcolumn(), 3);
  EXPECT_EQ(fake::rowtext(1), "le");
  EXPECT_EQ(fake::cell(2, 1).attr, 0x07);
  EXPECT_EQ(fake::cell(3, 1).attr, 0x30);
  EXPECT_EQ(fake::cell(80, 1).attr, 0x30);
  textattr(0x1f);
  cprintf("XY");
  EXPECT_EQ(fake::cell(3, 1).ch, 'X');
  EXPECT_EQ(fake::cell(3, 1).attr, 0x30);
}

TEST_F(Console, PlacesOffTheScreenAreIgnored) {
  gotoxy(5, 6);
  for (auto [c, r] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}})
    gotoxy(c, r);
  EXPECT_EQ(fake::cursorcolumn(), 5);
  EXPECT_EQ(fake::cursorrow(), 6);
}

TEST_F(Console, KeyboardScript) {
  fake::type("a");
  fake::typetwocode(72);
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(kbhit(), 1); // kbhit takes nothing
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(getch(), 72);
  EXPECT_EQ(kbhit(), 0);
  EXPECT_EQ(getch(), -1);
}

} // namespace
