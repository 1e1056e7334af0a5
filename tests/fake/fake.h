// A fake platform for the unit tests: drive A in memory, a scripted keyboard,
// a model of the screen (80 x 25, or a window of another size), and a heap
// and file services whose failures a test can choose. Everything is reset by
// fake::reset().
#ifndef ZANTORIX_TESTS_FAKE_H
#define ZANTORIX_TESTS_FAKE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace fake {

constexpr int SECTOR = 512;

// One diskette: its sectors, and where transfers to it fail.
struct Diskette {
  explicit Diskette(std::int32_t sectorcount);
  std::int32_t sectors;
  std::vector<unsigned char> bytes;
  std::set<std::int32_t> badread; // a read that includes one of these fails
  // As badread, for as many reads that include the sector as its count says,
  // counted down by each: a weak sector that a later read gets.
  std::map<std::int32_t, int> badreadfor;
  std::set<std::int32_t> badwrite; // a write that includes one of these fails
  bool writeprotected = false;     // every write fails
  std::set<std::int32_t> weak;     // a write is taken, and these then hold other bytes
  // As weak, for as many writes of the sector as its count says, counted
  // down by each write taken; from then on the sector holds what is written.
  std::map<std::int32_t, int> weakfor;
  // Cylinders (0 to 79) never formatted: a transfer that reaches one fails,
  // and the drive reports the medium unformatted while one is left. A format
  // of a cylinder (absformat) leaves every byte of it 0xF6, as a PC's does.
  std::set<int> unformatted;

  // The bytes of logical sectors [first, first + count).
  std::vector<unsigned char> span(std::int32_t first, std::int32_t count) const;
};
using Disk = std::shared_ptr<Diskette>;

Disk blank(std::int32_t sectors = 2880);
// Every sector differs from every other, and from those of another seed.
Disk patterned(std::int32_t sectors = 2880, unsigned seed = 1);
// The image that patterned() holds, for writing clone files.
std::vector<unsigned char> pattern(std::size_t bytes, unsigned seed = 1);

// --- Drive A ---------------------------------------------------------------

void insert(Disk diskette); // nullptr: the drive is empty
Disk indrive();

// The user at the diskette prompts: each time one of `prompts` has been
// printed, the next diskette of the queue goes in (a nullptr entry empties
// the drive) and `key` is pressed (none if empty). Once the queue is used up,
// the drive keeps what it holds and no key comes.
void atprompts(std::vector<std::string> prompts, std::vector<Disk> queue, std::string key = " ");

// Counted from 1 over all calls of absread (or abswrite, or absreadback)
// since the reset, media-check probes included: that call fails whatever the
// diskette.
void failread(int nth);
// From the nth call of absread on (absreadwhy counts as one), every read
// finds no medium (ENOMEDIUM), as after the diskette was pulled out or the
// drive unplugged.
void nomediumfrom(int nth);
void failwrite(int nth);
void failreadback(int nth);
// The same for absformat: that call fails (EIO) and formats nothing.
void failformat(int nth);
// The drive cannot tell whether its medium is formatted (as the floppy
// driver, an image file): mediumunformatted gives 0 whatever the diskette.
void cannottellformat(bool cannot);

// A format logs as FORMAT of the cylinder's 36 sectors.
enum class Op { READ, WRITE, READBACK, FORMAT };
struct Transfer {
  Op op;
  int drive;
  int count;
  std::int32_t sector;
  int result;
  std::size_t printed; // how many bytes the program had printed before it
  char claim;          // the claim it ran under: 'w', 'r', or 0 for none
};
const std::vector<Transfer> &transfers();
std::vector<Transfer> transfers(Op op);

// The claim on drive A: claimdrive and releasedrive. A claim for reading
// takes no write and no read-back: such a transfer fails EBADF, as the
// platform's does.
//
// From now on a claim gives `result` (CLAIMED: claims are granted):
// CLAIM_MOUNTED, CLAIM_IN_USE, or CLAIM_NOT_OPENED as for an empty drive or a
// write-protected diskette claimed for writing.
void claimfails(ClaimResult result);
// Counted from 1 over the releases of claims for writing since the reset:
// that release fails EIO, as a close that reports a late write error.
void failrelease(int nth);
// 'w' or 'r' while a claim is held, 0 when none.
char claimheld();
// How often getch was called while a claim was held: a key or a line waited
// for with the drive claimed.
int waitsunderclaim();

// --- Keyboard ----------------------------------------------------------------

// Keys waiting now, behind those already waiting. "\n" is Enter.
void type(std::string_view keys);
// A key that yields two codes (cursor or function key): 0, then `code`.
void typetwocode(int code);
// The terminal's erase, kill and word-erase characters (-1: disabled) and
// whether the locale is UTF-8, as the line reader asks for them: after a
// reset DEL, ^U and ^W, as stty sets them, and the C locale.
void lineediting(int erase, int kill, int werase, bool utf8);
// Keys that arrive once the nth call of absread (or abswrite) has returned.
void typeafter(Op op, int nth, std::string_view keys);
// The keys still waiting, as text (a two-code key shows as '\0' and its code).
std::string keysleft();
int getchcalls();
int kbhitcalls();
// Once the script is used up, getch returns -1 and kbhit 0.

// --- Screen and output -------------------------------------------------------

struct Cell {
  char ch;
  unsigned char attr;
};
// The screen as a terminal window of this size (80 x 25 after a reset). What
// fits stays, new cells are blank in 0x07, and the program sees the size at
// its next call, as after a resize of a real window. Where the window loses
// rows below the cursor's, the rows at the top go instead, as a terminal
// keeps the cursor's row on the screen, and the next line drawn in place
// (inplace) moves up with its row.
void window(int columns, int rows);
// The program stopped and continued while the shell printed: the cursor is
// now at `column` of `row`, and the next line drawn in place (inplace) moves
// to the start of a row of its own there, as the real console moves it below
// the shell's lines: that row, or the next one where the shell left the
// cursor past column 1 (the screen scrolled up on the bottom row).
void continueat(int row, int column = 1);
Cell cell(int column, int row); // 1-based
std::string row(int r);         // the characters of a row, the window's width
std::string rowtext(int r);     // the same without trailing blanks
int cursorcolumn();
int cursorrow();
int attribute();

// Every byte the program printed, in order.
const std::string &output();
// What the line reader echoed.
const std::string &echoed();

// Every call into the fake, in order, the texts printed between two other
// calls as one event: "print TEXTS", "getch 49", "getch -1",
// "kbhit 0", "read 36@0 0", "write 36@0 -1", "readback 36@0 0", "format 0 0"
// (a cylinder and the result), "unformatted 1", "claim w 0",
// "claim r -1", "release 0", "gotoxy 1,5", "clreol",
// "wherey 5", "textattr 0x30", "alloc 20000", "free", "sync 0", "temp NAME",
// "consoleopen", "syncfolder NAME 0" ("syncfolder NAME (still open) 0" while
// the program still holds the file NAME open), "lock w 0" and "lock r -1"
// (lockclone for writing and for reading, and its result).
const std::vector<std::string> &events();

// Runs `action` each time `text` has come to stand in what the program
// printed, whatever the calls that printed it, right after it is on the
// screen: a user or another program acting at that moment.
void whenprinted(std::string text, std::function<void()> action);

// --- Heap and files ---------------------------------------------------------

// The nth call of heapalloc since the reset returns no memory.
void failalloc(int nth);
int outstanding(); // blocks given and not yet freed
// Fresh blocks are filled with this byte, so no test mistakes them for zeros.
constexpr unsigned char FRESH = 0xA5;

void failsync(bool fail);
// syncfolder fails with EIO.
void failfoldersync(bool fail);
void failtempname(bool fail);
// Another program holds a lock on the existing file `name` from now on: 'w'
// (a capture still making it) or 'r' (a writer reading it). lockclone on it
// fails where the locks conflict.
void lockedelsewhere(const std::string &name, char lock);
const std::vector<std::string> &tempnames();

// Back to the start: empty drive, empty keyboard, a blank 80 x 25 screen in
// 0x07 with the cursor at 1,1, nothing logged, no failures.
void reset();

} // namespace fake

#endif
