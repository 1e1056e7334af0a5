// Lines typed at the name prompts of the built program in a UTF-8 terminal,
// edited with the terminal's own keys: the file used is the one whose name
// the screen shows.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "jobrun.h"

namespace {

using namespace e2e;

const std::string E_ACUTE = "\xc3\xa9"; // é
const std::string SUN = "\xe6\x97\xa5"; // 日, two cells wide
const std::string BACKSPACE = "\x7f";   // what the Backspace key sends
const std::string UP = "\x1b[A";

// The program in C.UTF-8, after `stty` with these settings (none: as the
// terminal starts).
std::function<void(const ScratchDir &, Options &)> inutf8(std::string stty = "") {
  return [stty = std::move(stty)](const ScratchDir &, Options &options) {
    options.env["LC_ALL"] = "C.UTF-8";
    if (stty.empty())
      return;
    std::vector<std::string> args = {"-c", "stty " + stty + " && exec \"$0\"", options.program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    options.program = "/bin/sh";
    options.args = std::move(args);
  };
}

// A capture at the name prompt with `keys` typed and Enter: the clone file
// made is `made`, and the prompt's row showed exactly that name.
JobRun capture(
    std::string name, std::string keys, std::string made, std::string stty = "",
    Files setup = [](const ScratchDir &) {}) {
  return {.name = std::move(name),
          .setup =
              [setup = std::move(setup)](const ScratchDir &dir) {
                writefile(dir / DRIVE, image(2));
                setup(dir);
              },
          .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                       {.prompt = ASK_NAME, .keys = keys + "\r"},
                       {.prompt = INSERT_SOURCE, .keys = " ", .shown = {.rows = {ASK_NAME + made}}},
                       {.prompt = SELECT, .keys = "9\r"}},
          .atend = {.texts = {"Clone file " + made + " was made OK!"}},
          .status = 0,
          .check = [made](const ScratchDir &dir, const Session &) { expectimage(image(2), dir / made); },
          .options = inutf8(std::move(stty))};
}

// The writer's name prompt with `keys` typed and Enter, in a folder of
// clone.img, its twin clone2.img where `twin`, and drive A: one floppy is made
// from clone.img, whose name the prompt's row showed.
JobRun write(std::string name, std::string keys, bool twin) {
  return {.name = std::move(name),
          .setup =
              [twin](const ScratchDir &dir) {
                cloneandblank(dir);
                if (twin)
                  writefile(dir / "clone2.img", image(3));
              },
          .dialogue = {{.prompt = SELECT, .keys = "2\r"},
                       {.prompt = ASK_CLONE, .keys = keys + "\r"},
                       {.prompt = ASK_FLOPPIES, .keys = "1\r", .shown = {.rows = {ASK_CLONE + "clone.img"}}},
                       {.prompt = INSERT_FLOPPY, .keys = " "},
                       {.prompt = SELECT, .keys = "9\r"}},
          .atend = {.texts = {"Floppy disk made OK from the clone file: clone.img"}},
          .status = 0,
          .check = drivewritten,
          .options = inutf8()};
}

const std::vector<JobRun> edits = {
    capture("BackspaceTakesAWholeCharacter", "ab" + E_ACUTE + BACKSPACE + "c.img", "abc.img"),
    capture("BackspaceOverAWideCharacter", "x" + SUN + BACKSPACE + ".img", "x.img"),
    capture("CtrlUKillsTheLine", "wrong " + E_ACUTE + "\x15" + "abc.img", "abc.img"),
    capture("CtrlWErasesTheLastWord", "abc.img old\x17" + BACKSPACE, "abc.img"),
    // The terminal's erase character, changed; DEL and ^H still erase.
    capture("TheTerminalsOwnErase",
            "abx\x18"
            "c.imx" +
                BACKSPACE + "gg\b",
            "abc.img", "erase ^X"),
    // Moved: ^U is then no kill, and is dropped as a control character.
    capture("AKillAndAWordEraseMovedElsewhere",
            "ab\x15"
            "c\x01"
            "abc.img old\x02" +
                BACKSPACE,
            "abc.img", "kill ^A werase ^B"),
    // Disabled: ^U is then nothing, and a cursor key (its 0 first) no kill.
    capture("DisabledKillAndWordErase", "ab\x15\x17" + UP + "c.img", "abc.img", "kill undef werase undef"),
    // Without iexten the kernel has no word erase, and neither has the program.
    capture("NoWordEraseWithoutIexten", "abc.img\x17", "abc.img", "-iexten"),
    // Tab completes the folder part, with its '/'; then the name is typed.
    capture("TabCompletesAFolder", "sav\tdisk.img", "saves/disk.img", "",
            [](const ScratchDir &dir) { std::filesystem::create_directory(dir / "saves"); }),
    write("TabCompletesTheOneNameThatBeginsSo", "clo\t", false),
    write("TabWithTwoNamesThatBeginSoDoesNothing", "clo\tne.img", true),
};

INSTANTIATE_TEST_SUITE_P(LineEditing, Jobs, ::testing::ValuesIn(edits), jobname);

// In a window of 31 columns the name prompt leaves four cells on its row:
// "abcde" wraps, and Backspace takes "e" on its row and then "d" back across
// the row's edge, where a backspace does not go. The rows show the name the
// program uses.
const std::vector<JobRun> narrow = {
    {.name = "AnEraseGoesBackAcrossARowsEdge",
     .setup = [](const ScratchDir &dir) { writefile(dir / DRIVE, image(2)); },
     .dialogue = {{.prompt = SELECT, .keys = "1\r"},
                  {.prompt = ASK_NAME, .keys = "abcde" + BACKSPACE + BACKSPACE + "x.img\r"},
                  // Wrapped: its tail stands before the cursor.
                  {.prompt = "press any key...", .keys = " ", .shown = {.rows = {ASK_NAME + "abcx", ".img"}}},
                  {.prompt = SELECT, .keys = "9\r"}},
     .status = 0,
     .check = [](const ScratchDir &dir, const Session &) { expectimage(image(2), dir / "abcx.img"); },
     .options =
         [](const ScratchDir &, Options &options) {
           options.env["LC_ALL"] = "C.UTF-8";
           options.columns = 31;
         }},
};

INSTANTIATE_TEST_SUITE_P(NarrowWindow, Jobs, ::testing::ValuesIn(narrow), jobname);

} // namespace
