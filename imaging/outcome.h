// The run's outcome ledger, for the exit status (RUNFAILED, globals.h): each
// job notes its end, and the writer each diskette as well.
#ifndef ZANTORIX_IMAGING_OUTCOME_H
#define ZANTORIX_IMAGING_OUTCOME_H

// A job notes ERROR at its end; a job that refuses what it was given, which
// leaves ERROR as it was, notes that it failed. The writer notes each
// diskette after its report, with ERROR as the report left it, and the
// diskettes are counted. anyfailed is 1 once a noted ERROR was nonzero or a
// job failed, until forgetoutcomes begins a new run.
void noteoutcome();
void notefailure();
void notediskette();
int anyfailed();
// The diskettes noted since the run began.
int diskettes();
void forgetoutcomes();

#endif
