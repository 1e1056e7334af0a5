// A whole run of the built program as one row of a table: the arguments, the
// files set up, the dialogue (a prompt, what is on the screen then, something
// done while the program waits, the keys), what is shown at the end, the exit
// status, and a look at the files afterwards. Tables of such runs are
// instantiated in several files as test suites of `Jobs`.
#ifndef ZANTORIX_TESTS_E2E_JOBRUN_H
#define ZANTORIX_TESTS_E2E_JOBRUN_H

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "texts.h"
#include "zantorix.h"

namespace e2e {

// The program's texts, quoted once for every harness.
using namespace texts;

// The finished progress line of a last diskette: the final text leaves the
// tail of the last redraw standing.
inline const std::string LAST_WRITTEN = "Writing track 80 of 80     ** LAST floppy **";

using Files = std::function<void(const ScratchDir &)>;
using Check = std::function<void(const ScratchDir &, const Session &)>;

// What must be on the screen, or in the output file, at a point of the run.
struct Shown {
  std::vector<std::string> texts = {};  // anywhere
  std::vector<std::string> rows = {};   // whole rows, each on exactly one row of the screen
  std::vector<std::string> absent = {}; // nowhere
};

struct Step {
  std::string prompt;    // printed anew; the program waits on it
  std::string keys;      // then typed
  Files before = {};     // done before the keys: a diskette swap, a look at the files
  Shown shown = {};      // checked before the keys
  bool endinput = false; // the input ends after the keys
  Check look = {};       // anything else to check before the keys
};

struct JobRun {
  std::string name;
  std::vector<std::string> args = {};
  Files setup = {};
  std::vector<Step> dialogue = {};
  Shown atend = {};
  int status = 0;
  Check check = {}; // the files, and anything else, afterwards
  bool terminal = true;
  Input input = Input::TERMINAL;
  bool redirect = false;                                           // standard output to a file
  std::function<void(const ScratchDir &, Options &)> options = {}; // anything else about the start
};

inline void PrintTo(const JobRun &run, std::ostream *out) { *out << run.name; }

class Jobs : public ::testing::TestWithParam<JobRun> {};

inline std::string jobname(const ::testing::TestParamInfo<JobRun> &info) { return info.param.name; }

void expectimage(const std::string &expected, const std::string &path);

// A clone file (image 1) and a blank diskette in drive A.
void cloneandblank(const ScratchDir &dir);
// A clone file (image 1) and two blanks, first.img and second.img, drive A
// pointing at the first.
void cloneandtwoblanks(const ScratchDir &dir);
// The clone file and drive A holding exactly these bytes.
Files clonefileanddrive(std::string clone, std::string drive);
// Drive A swapped to the diskette image `name`.
Files swapto(std::string name);
void drivewritten(const ScratchDir &dir, const Session &session);   // drive A and the clone file hold image 1
void driveuntouched(const ScratchDir &dir, const Session &session); // drive A is still blank
void noescapes(const Session &session);                             // the output file is plain text
void expectstartmode(const Session &session); // the terminal is in the mode the program found it in

// Each prompt waited for, then its keys typed.
::testing::AssertionResult converse(Session &session, const std::vector<std::pair<std::string, std::string>> &dialogue);

// The texts printed and echoed: the standard output without its escape
// sequences, and with the terminal's line ends ("\r\n") made "\n".
std::string printedtext(const Session &session);

// Every text printed in place of a progress line: after a move to column 1
// of a row and the clearing of that row (a redraw: EL, or a row of blanks),
// or after the move alone (the final text). The text runs to the next escape
// sequence or line end; the terminal's autowrap, switched off around the
// line, is left out.
struct Drawn {
  int row;
  std::string text;
  bool cleared;
};
std::vector<Drawn> progress(const std::string &transcript, const std::string &start);

// What the screen must show after `text` was printed from the top of the
// freshly painted screen: its last lines, as many as the window has rows, the
// last one being the cursor's.
void expectscreen(const Session &session, const std::string &text);

// How many cells are not black on cyan, and the first of them ("0" when
// none): of the whole window, or only the cells that hold a character.
std::string notblackoncyan(const Session &session, bool charactersonly = false);

inline const std::string CLI_BANNER = "\n\n***** Zantorix     version 1.1 *****\n\n";

inline const std::string SLASH_LINES = "Forward slash detected.\n"
                                       "HELP requested or an invalid file name.\n"
                                       "HINT: Use backward slashes \\ in a path name.\n" +
                                       HIT_ENTER;

} // namespace e2e

#endif
