// The run's outcome ledger, for the exit status: each job notes its end, and
// the writer each diskette as well, with what the diskette came to.
#ifndef ZANTORIX_IMAGING_OUTCOME_H
#define ZANTORIX_IMAGING_OUTCOME_H

#include <cstdint>
#include <vector>

enum ReadBack { READ_BACK_SAME, READ_BACK_FAILED, READ_BACK_DIFFERENT };

// A track that verify had written more than once, and how many writes it took.
struct Rewritten {
  int track; // as the progress line counts it, from 1
  int writes;
};

// What the writer's track loop left of one diskette, for its report.
struct Written {
  int tracks = 0;                     // the last track begun, named by the finish
  bool stop = false;                  // a key was found waiting after a track's write
  bool shortfile = false;             // the clone file ended before the image did
  bool unreadable = false;            // a read of the clone file failed
  ReadBack readback = READ_BACK_SAME; // the last read-back of the last track
  std::vector<Rewritten> rewritten;   // in the order they were written
};

// A job notes ERROR at its end; a job that refuses what it was given, which
// leaves ERROR as it was, notes that it failed. The writer notes each
// diskette, `copy` counted from 0, after its report, with ERROR as the report
// left it. anyfailed is 1 once a noted ERROR was nonzero or a job failed,
// until forgetoutcomes begins a new run.
void noteoutcome();
void notefailure();
void notediskette(std::int16_t copy, const Written &written);
int anyfailed();
void forgetoutcomes();

#endif
