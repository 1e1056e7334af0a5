// The copy job of the menu: capture into a temporary clone file, the C/Q
// question, the copies, and the deletion of the temporary file.
#include <string>
#include <vector>

#include "front/front.h"
#include "harness.h"
#include "imaging/globals.h"

namespace {

using namespace texts;

using fake::Op;

// Each test first prepares the drive with diskettes() and then runs copy(), which goes through the
// whole menu before it returns. Prompts are answered by reactions registered beforehand, so
// whatever a test wants to happen during the job must be set up before copy().
class CopyJob : public Zantorix {
protected:
  // 2880 sectors make up the IMAGEBYTES of a full capture: 1474560 / 2880 = 512 bytes each.
  fake::Disk source = fake::patterned(2880, 11);
  std::vector<fake::Disk> copies;

  // The source, then `count` blank diskettes, at the diskette prompts.
  void diskettes(int count) {
    // The entries are handles, not contents: `queue` and `copies` refer to the same diskettes, so
    // a test can look in `copies` at what the writer put on them.
    std::vector<fake::Disk> queue{source};
    // Tests that loop over cases call this once per case; without the clearing, diskettes of
    // earlier cases would be queued again.
    copies.clear();
    for (int i = 0; i < count; ++i)
      copies.push_back(fake::blank());
    queue.insert(queue.end(), copies.begin(), copies.end());
    insertatprompts(queue);
  }
  // One copy job from the menu: "3", the count line, then the question's answers.
  void copy(const std::string &countline, std::vector<std::string> answers) {
    // The "9" is typed only when the menu asks a second time, after the job has ended, so it can't
    // be taken for an answer within the job.
    atprompt(SELECT, {"3\n", "9\n"});
    atprompt(ASK_COPIES, {countline});
    // With no answers nothing is typed at the question, which leaves it to keys that were already
    // waiting or to the end of the input.
    atprompt(ASK_CONTINUE, std::move(answers));
    menu();
  }
  // The first name handed out since the last reset. The list of names outlives the file, so this
  // still works after the job has deleted it.
  std::string temporary() const { return fake::tempnames().empty() ? "" : fake::tempnames().front(); }
};

TEST_F(CopyJob, TwoCopiesWholeDialogue) {
  diskettes(2);
  // Neither -1 is an expected value, so a question that never appears fails the checks below
  // instead of passing unnoticed.
  long sizeatquestion = -1;
  std::int16_t modeatquestion = -1;
  // The file exists only while the job runs, so its size and COPYMODE have to be sampled from
  // inside, at the moment the question is printed.
  fake::whenprinted(ASK_CONTINUE, [&] {
    sizeatquestion = filesize(temporary());
    modeatquestion = COPYMODE;
  });
  copy("2\n", {"C\n"});

  EXPECT_TRUE(outputfrom(ASK_COPIES)
                  .starts_with(concat({ASK_COPIES, INSERT_SOURCE, "\n" + RUNNING + "\n",
                                       "Reading track 1 of 80   |   into temporary file"})));
  const std::string finished = "reading track 80 of 80       into temporary file";
  EXPECT_TRUE(outputfrom(finished).starts_with(concat({finished, "\n\n", TEMPORARY_MADE + "\n", REMOVE_SOURCE + "\n",
                                                       ASK_CONTINUE, "\n" + OVERWRITE + "\n", INSERT_FLOPPY})));
  EXPECT_EQ(printed("COPY mode\n"), 2);
  EXPECT_EQ(printed("Floppy 2 of 2     "), 1);
  EXPECT_EQ(printed(MADE_FROM_TEMPORARY + "\n"), 2);
  for (const auto &d : copies)
    EXPECT_TRUE(d->bytes == source->bytes);
  // The temporary file was a bare name in this directory, full while the
  // question was asked, and is gone afterwards.
  ASSERT_EQ(fake::tempnames().size(), 1u);
  // A name without a slash lies in the current directory, which is the one listdirectory() reads;
  // the check for an empty directory depends on that.
  EXPECT_EQ(temporary().find('/'), std::string::npos);
  EXPECT_EQ(sizeatquestion, IMAGEBYTES);
  EXPECT_EQ(modeatquestion, 1);
  EXPECT_TRUE(listdirectory().empty());
  // A COPYMODE left at 1 would carry over into the next menu choice, since it is a global.
  EXPECT_EQ(COPYMODE, 0);
  EXPECT_EQ(printed(SELECT), 2);
}

TEST_F(CopyJob, TemporaryNameIsTakenBeforeTheCount) {
  diskettes(1);
  copy("1\n", {"c\n"});
  std::vector<std::string> order;
  for (const std::string &e : fake::events())
    if (e.rfind("temp ", 0) == 0 || (e.rfind("print ", 0) == 0 && e.find(ASK_COPIES) != std::string::npos))
      order.push_back(e.substr(0, 5));
  // Both kinds of event are cut to five characters, so "print " becomes "print". Comparing the
  // whole list also demands exactly one name and one count prompt.
  EXPECT_EQ(order, (std::vector<std::string>{"temp ", "print"}));
}

TEST_F(CopyJob, CountBelowOneCapturesNothing) {
  for (const char *count : {"0\n", "-1\n"}) {
    // SetUp runs once per test, not per case; without this reset the second count would be judged
    // on the first one's output as well.
    fake::reset();
    diskettes(1);
    copy(count, {});
    EXPECT_TRUE(outputfrom(ASK_COPIES).starts_with(ASK_COPIES + NOTHING_TO_DO + "\n"));
    EXPECT_EQ(printed(INSERT_SOURCE), 0);
    EXPECT_TRUE(fake::transfers().empty());
    EXPECT_TRUE(listdirectory().empty());
    EXPECT_EQ(COPYMODE, 0);
  }
}

TEST_F(CopyJob, LaterOptionsUseTheNamedWording) {
  // The job with count 0 never asks for a diskette, so the source goes in at the prompt of option
  // 1.
  insertatprompts({source});
  atprompt(SELECT, {"3\n", "1\n", "9\n"});
  atprompt(ASK_COPIES, {"0\n"});
  atprompt(ASK_NAME, {"named\n"});
  menu();
  EXPECT_EQ(printed("Reading track 1 of 80   |   into clone file: named"), 1);
  EXPECT_EQ(printed("Clone file named was made OK!\n"), 1);
}

TEST_F(CopyJob, FailedCaptureEndsTheJobAndKeepsWhatItLeft) {
  diskettes(1);
  // The media check reads twice first, so track 5 is call 2 + 5 = 7.
  fake::failread(readcall(5));
  atprompt(SELECT, {"3\n", "3\n", "9\n"});
  // The second job, with count 0, captures nothing; it is there to make the program take another
  // name while the partial file still exists.
  atprompt(ASK_COPIES, {"1\n", "0\n"});
  menu();
  EXPECT_EQ(printed(READ_ERROR + "\n"), 1);
  EXPECT_EQ(printed(REMOVE_SOURCE + "\n"), 0);
  EXPECT_EQ(printed(ASK_CONTINUE), 0);
  EXPECT_TRUE(fake::transfers(Op::WRITE).empty());
  // The partial file stays; the next job takes another name.
  ASSERT_EQ(fake::tempnames().size(), 2u);
  EXPECT_NE(fake::tempnames()[0], fake::tempnames()[1]);
  EXPECT_EQ(listdirectory(), std::vector<std::string>{fake::tempnames()[0]});
  // Tracks 1 to 4 were stored before the failure: 4 * 18432 = 73728 bytes.
  EXPECT_EQ(filesize(fake::tempnames()[0]), 4L * TRACKBYTES);
  EXPECT_EQ(COPYMODE, 0);
}

// A file that took the temporary name before the capture: the capture
// refuses the name, and the job ends there, the other file untouched, even
// after a job that left ERROR at 0.
TEST_F(CopyJob, ACaptureThatRefusesItsNameEndsTheJob) {
  diskettes(1);
  // The name is already chosen when the count is asked for, and the capture has not begun, so this
  // prompt is the moment to put another file in its place.
  fake::whenprinted(ASK_COPIES, [&] { writefile(temporary(), {1, 2, 3}); });
  ERROR = 0;
  copy("1\n", {"c\n"});
  EXPECT_EQ(printed(ALREADY_EXISTS + "\n"), 1);
  EXPECT_EQ(printed(ASK_CONTINUE), 0);
  EXPECT_TRUE(fake::transfers().empty());
  // The job's usual deletion must not run here, because the file under that name is not its own.
  EXPECT_EQ(readfile(temporary()), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_NE(ERROR, 0);
  EXPECT_EQ(COPYMODE, 0);
}

TEST_F(CopyJob, CaptureThatLeavesNoFileEndsTheJob) {
  struct Case {
    std::string message;
    bool nodiskette;
    bool nobuffer;
  } cases[] = {
      {NO_DISKETTE + "\n", true, false},
      {NO_MEMORY + "\n", false, true},
  };
  for (const Case &c : cases) {
    fake::reset();
    // A nullptr entry leaves the drive empty at the prompt. The other case needs a real diskette,
    // so that the failed allocation is the only thing that can stop it.
    if (c.nodiskette)
      insertatprompts({nullptr});
    else
      diskettes(1);
    if (c.nobuffer)
      fake::failalloc(1);
    copy("1\n", {});
    EXPECT_EQ(printed(c.message), 1) << c.message;
    EXPECT_EQ(printed(ASK_CONTINUE), 0) << c.message;
    EXPECT_TRUE(listdirectory().empty()) << c.message;
    EXPECT_EQ(COPYMODE, 0);
  }
}

// The first character decides, in either case, and the rest of the line is ignored. Anything else
// asks again, including an empty line and " c", whose first character is a blank.
TEST_F(CopyJob, AnswersToTheQuestion) {
  struct Case {
    std::vector<std::string> answers;
    int questions;
    bool writes;
  } cases[] = {
      {{"C\n"}, 1, true},
      {{"c\n"}, 1, true},
      {{"continue\n"}, 1, true},
      {{"Q\n"}, 1, false},
      {{"q\n"}, 1, false},
      {{"quit now\n"}, 1, false},
      {{"\n", "x\n", " c\n", "yes\n", "Q\n"}, 5, false},
      {{"\n", "C\n"}, 2, true},
      {{}, 1, false}, // the input ends: taken as Q
  };
  for (const Case &c : cases) {
    fake::reset();
    diskettes(1);
    copy("1\n", c.answers);
    std::string what = c.answers.empty() ? "end of input" : c.answers.front();
    EXPECT_EQ(printed(ASK_CONTINUE), c.questions) << what;
    // The request to remove the source belongs to the question and is repeated with it: five
    // answers, five requests.
    EXPECT_EQ(printed(REMOVE_SOURCE + "\n"), c.questions) << what;
    EXPECT_EQ(printed(MADE_FROM_TEMPORARY + "\n"), c.writes ? 1 : 0) << what;
    // One write call per track, so a single copy makes 80.
    EXPECT_EQ(fake::transfers(Op::WRITE).size(), c.writes ? 80u : 0u) << what;
    EXPECT_TRUE(listdirectory().empty()) << what;
    EXPECT_EQ(COPYMODE, 0) << what;
  }
}

// The count read takes the number and the blank behind it, so of "2 c" the question gets "c". That
// is why this is accepted although " c" typed at the question itself is not.
TEST_F(CopyJob, TypeAheadOnTheCountLineAnswersTheQuestion) {
  struct Case {
    const char *countline;
    bool writes;
  } cases[] = {{"2 c\n", true}, {"2 Continue\n", true}, {"1 q\n", false}, {"1 Quit\n", false}};
  for (const Case &c : cases) {
    fake::reset();
    diskettes(2);
    copy(c.countline, {}); // nobody answers the question
    EXPECT_EQ(printed(ASK_CONTINUE), 1) << c.countline;
    EXPECT_EQ(printed(MADE_FROM_TEMPORARY + "\n"), c.writes ? 2 : 0) << c.countline;
    if (c.writes) {
      // The capture came first, then the writer with the count before the word.
      EXPECT_EQ(printed(TEMPORARY_MADE + "\n"), 1);
      EXPECT_EQ(printed("Floppy 2 of 2     "), 1);
    }
    EXPECT_TRUE(listdirectory().empty()) << c.countline;
  }
}

TEST_F(CopyJob, KeysTypedDuringTheCaptureAnswerTheQuestion) {
  diskettes(1);
  // Call 22 reads track 20, so the keys arrive in mid-capture. They must neither stop the capture
  // nor be thrown away before the question.
  fake::typeafter(Op::READ, readcall(20), "c\n");
  copy("1\n", {});
  EXPECT_EQ(printed(ASK_CONTINUE), 1);
  EXPECT_EQ(printed(MADE_FROM_TEMPORARY + "\n"), 1);
  EXPECT_TRUE(copies[0]->bytes == source->bytes);
}

TEST_F(CopyJob, TemporaryFileDeletedWhenTheWriterReturnsAtOnce) {
  diskettes(1);
  // The answer line is taken; the key behind it waits, and the writer,
  // finding it, returns without a word. The key then begins the next choice.
  copy("1\n", {"c\nx"});
  // The "9" typed at the next menu lands behind the waiting x, so that choice is not 9 and the
  // menu is drawn once more.
  EXPECT_EQ(outputfrom(ASK_CONTINUE), concat({ASK_CONTINUE, MENU, MENU}));
  EXPECT_TRUE(fake::transfers(Op::WRITE).empty());
  EXPECT_TRUE(listdirectory().empty());
  EXPECT_EQ(COPYMODE, 0);
}

TEST_F(CopyJob, TemporaryFileDeletedAfterAWriteFailure) {
  diskettes(1);
  // This still takes effect after diskettes(), because the queue holds the same diskette.
  copies[0]->writeprotected = true;
  copy("1\n", {"c\n"});
  EXPECT_EQ(printed(SHORT_WRITE + "\n"), 1);
  EXPECT_TRUE(listdirectory().empty());
  // Deleting the temporary file must not overwrite the writer's error.
  EXPECT_EQ(ERROR, 1);
  EXPECT_EQ(COPYMODE, 0);
}

TEST_F(CopyJob, NoKeyForTheSourceEndsBeforeTheDiskette) {
  // The diskette is in the drive from the start, and no key is queued for the prompt;
  // insertatprompts() would have pressed one.
  fake::insert(source);
  copy("1\n", {});
  EXPECT_EQ(printed("\n" + NO_KEY + "\n"), 1);
  EXPECT_EQ(printed(ASK_CONTINUE), 0);
  EXPECT_TRUE(fake::transfers().empty());
  EXPECT_TRUE(listdirectory().empty());
  EXPECT_EQ(ERROR, 1);
  EXPECT_EQ(COPYMODE, 0);
}

TEST_F(CopyJob, NoTemporaryName) {
  fake::failtempname(true);
  copy("1\n", {});
  EXPECT_EQ(printed("ERROR:can't make a name for the temporary clone file!\n"), 1);
  // The name is taken before the count is asked for, so a failure there ends the job without any
  // prompt.
  EXPECT_EQ(printed(ASK_COPIES), 0);
  EXPECT_TRUE(fake::transfers().empty());
  EXPECT_EQ(COPYMODE, 0);
}

TEST_F(CopyJob, TemporaryNameSkipsExistingFiles) {
  writefile("ZTMP0001.TMP", {1});
  diskettes(1);
  copy("1\n", {"q\n"});
  EXPECT_EQ(temporary(), "ZTMP0002.TMP");
  // The job deletes only the name it took itself, even when the answer is q.
  EXPECT_EQ(readfile("ZTMP0001.TMP"), std::vector<unsigned char>{1});
}

} // namespace
