// The claim on drive A: each diskette's transfers run under it, a drive in
// use is refused before anything is touched, and the claim is given up
// before every prompt and every report.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "front/front.h"
#include "harness.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"

namespace {

using namespace texts;

const std::string WARNING = "\n" + OVERWRITE + "\n";
const std::string MOUNTED = DRIVE_MOUNTED + "\n";
const std::string INUSE = DRIVE_IN_USE + "\n";
const std::string MADE = "Floppy disk made OK from the clone file: img\n";

// The claim event ("claim w 0", "release 0") last before `text` began to be
// printed, the nth time (from 1); "" when there was none before it.
std::string claimbefore(const std::string &text, int nth) {
  std::string last, output;
  std::vector<std::pair<std::size_t, std::string>> claimat; // where each print began, and the claim then
  for (const std::string &e : fake::events()) {
    if (e.rfind("claim ", 0) == 0 || e.rfind("release ", 0) == 0)
      last = e;
    if (e.rfind("print ", 0) == 0) {
      claimat.emplace_back(output.size(), last);
      output += e.substr(6);
    }
  }
  std::size_t at = output.find(text);
  for (; at != std::string::npos && --nth > 0; at = output.find(text, at + 1)) {
  }
  if (at == std::string::npos)
    return "not printed";
  std::string claim;
  for (const auto &[begin, then] : claimat)
    if (begin <= at)
      claim = then;
  return claim;
}

int eventcount(const std::string &event) {
  int n = 0;
  for (const std::string &e : fake::events())
    n += e == event ? 1 : 0;
  return n;
}

class Claim : public Zantorix {};

struct Refusal {
  const char *name;
  ClaimResult result;
  std::string text;
};

const Refusal REFUSALS[] = {{"mounted", CLAIM_MOUNTED, MOUNTED}, {"another program", CLAIM_IN_USE, INUSE}};

TEST_F(Claim, WriteOntoADriveInUseIsRefusedBeforeAnyTransfer) {
  for (const Refusal &r : REFUSALS) {
    SCOPED_TRACE(r.name);
    fake::reset();
    writefile("img", image(7));
    auto first = fake::patterned(2880, 3), second = fake::blank();
    insertatprompts({first, second});
    fake::claimfails(r.result);
    EXPECT_EQ(run({"img", "2"}), 1);
    // The call ends: the second diskette is not asked for.
    EXPECT_EQ(outputfrom(WARNING),
              concat({WARNING, INSERT_FLOPPY, "\n" + RUNNING + "\n\n", "Floppy 1 of 2     Clone file: img\n", r.text}));
    EXPECT_EQ(ERROR, 1);
    EXPECT_TRUE(fake::transfers().empty());
    EXPECT_TRUE(first->bytes == fake::pattern(first->bytes.size(), 3));
    EXPECT_EQ(fake::claimheld(), 0);
  }
}

TEST_F(Claim, CaptureOfADriveInUseIsRefusedBeforeTheFileIsMade) {
  for (const Refusal &r : REFUSALS) {
    SCOPED_TRACE(r.name);
    fake::reset();
    insertatprompts({fake::patterned(2880, 5)});
    fake::claimfails(r.result);
    ERROR = 0;
    makeclone("clone.img");
    EXPECT_EQ(fake::output(), concat({INSERT_SOURCE, "\n" + RUNNING + "\n", r.text}));
    EXPECT_EQ(ERROR, 1);
    EXPECT_TRUE(fake::transfers().empty());
    EXPECT_FALSE(exists("clone.img"));
  }
}

// A claim that fails for what is no claim (the open itself) changes nothing:
// the transfers meet the empty drive or the write-protected diskette.
TEST_F(Claim, WhatIsNoClaimKeepsItsOwnReport) {
  writefile("img", image(7));
  fake::claimfails(CLAIM_NOT_OPENED);
  insertatprompts({nullptr});
  makefloppy("img", 1);
  EXPECT_TRUE(fake::output().ends_with(NO_DISKETTE + "\n"));
  EXPECT_NE(ERROR, 0);

  fake::reset();
  writefile("img", image(7));
  fake::claimfails(CLAIM_NOT_OPENED);
  auto locked = fake::blank();
  locked->writeprotected = true;
  insertatprompts({locked});
  makefloppy("img", 1);
  EXPECT_EQ(outputfrom("   \n"),
            concat({"   \n", "\n", WRITE_ERROR + "\n", WRITE_PROTECTED + "\n", "\n", SHORT_WRITE + "\n"}));
  EXPECT_EQ(ERROR, 1);
}

TEST_F(Claim, EachDisketteOfAWriteRunsUnderItsOwnClaim) {
  writefile("img", image(7));
  insertatprompts({fake::blank(), fake::blank()});
  makefloppy("img", 2);
  ASSERT_EQ(fake::transfers().size(), 164u);
  for (const fake::Transfer &t : fake::transfers())
    EXPECT_EQ(t.claim, 'w');
  EXPECT_EQ(eventcount("claim w 0"), 2);
  EXPECT_EQ(eventcount("release 0"), 2);
  // Taken after the line that names the diskette, given up before its report
  // and before the next prompt.
  EXPECT_EQ(claimbefore("Clone file: img\n", 1), "");
  EXPECT_EQ(claimbefore(INSERT_FLOPPY, 2), "release 0");
  EXPECT_EQ(claimbefore("\n" + MADE, 1), "release 0");
  EXPECT_EQ(claimbefore(MADE, 2), "release 0");
  EXPECT_EQ(fake::waitsunderclaim(), 0);
  EXPECT_EQ(fake::claimheld(), 0);
}

TEST_F(Claim, ACaptureClaimsForReading) {
  insertatprompts({fake::patterned(2880, 5)});
  makeclone("clone.img");
  ASSERT_EQ(fake::transfers().size(), 82u);
  for (const fake::Transfer &t : fake::transfers())
    EXPECT_EQ(t.claim, 'r');
  EXPECT_EQ(claimbefore("\n\n", 1), "release 0");
  EXPECT_EQ(fake::claimheld(), 0);
  EXPECT_EQ(ERROR, 0);
}

// The copy job waits at the C/Q question and at each diskette's prompt.
TEST_F(Claim, NoKeyIsWaitedForWithTheDriveClaimed) {
  insertatprompts({fake::patterned(2880, 11), fake::blank(), fake::blank()});
  atprompt(SELECT, {"3\n", "9\n"});
  atprompt(ASK_COPIES, {"2\n"});
  atprompt(ASK_CONTINUE, {"C\n"});
  menu();
  EXPECT_EQ(printed(MADE_FROM_TEMPORARY + "\n"), 2);
  EXPECT_EQ(eventcount("claim r 0"), 1);
  EXPECT_EQ(eventcount("claim w 0"), 2);
  EXPECT_EQ(fake::waitsunderclaim(), 0);
}

// A failure after the claim, the media check's included: the claim is given
// up before its text, for either job.
TEST_F(Claim, GivenUpBeforeTheFailuresThatFollowIt) {
  struct Failure {
    const char *what;
    std::function<void()> setup;
    std::string text;
  } failures[] = {
      {"no track buffer", [] { fake::failalloc(1); }, NO_MEMORY},
      {"an empty drive", [] { insertatprompts({nullptr}); }, NO_DISKETTE},
      {"a larger medium", [] { insertatprompts({fake::blank(5760)}); }, TOO_BIG},
  };
  for (const Failure &f : failures) {
    for (bool capture : {true, false}) {
      SCOPED_TRACE(std::string(f.what) + (capture ? ", capture" : ", write"));
      fake::reset();
      writefile("img", image(7));
      insertatprompts({fake::patterned(2880, 5)});
      f.setup();
      if (capture)
        makeclone("clone.img");
      else
        makefloppy("img", 1);
      EXPECT_EQ(claimbefore(f.text + "\n", 1), "release 0");
      std::remove("clone.img");
    }
  }
}

// A close of the claimed drive that reports a late write error fails the
// diskette whose 80 tracks were all written; the next diskette goes on.
TEST_F(Claim, AFailedReleaseOfAWriteFailsTheDiskette) {
  writefile("img", image(7));
  insertatprompts({fake::blank(), fake::blank()});
  fake::failrelease(1);
  EXPECT_EQ(run({"img", "2"}), 1);
  EXPECT_TRUE(outputfrom("   \n").starts_with(concat({"   \n", "\n", WRITE_ERROR + "\n", WRITE_PROTECTED + "\n"})));
  EXPECT_EQ(printed(MADE), 1);
  EXPECT_EQ(printed(SHORT_WRITE + "\n"), 0);
  EXPECT_TRUE(fake::output().ends_with(MADE));
}

} // namespace
