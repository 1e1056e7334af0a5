// Every text that speaks of the clone file, worded here and only here for the
// clone file the user named (COPYMODE 0) or for the temporary file of a copy
// job (COPYMODE 1).
#ifndef ZANTORIX_IMAGING_WORDING_H
#define ZANTORIX_IMAGING_WORDING_H

#include <string>

// The capture's progress line on track `shown`, with the spinner's `figure`;
// `final` for the line's last drawing, which begins in lower case.
void sayreading(const char *name, int shown, char figure, bool final);
// The progress line while a rescue reads track `shown` again: read `read`
// of the whole track (`sector` 0), or of its sector `sector` (1 to 36).
void sayrereading(const char *name, int shown, char figure, int sector, int read);
// The capture's success.
void saycaptured(const char *name);
// What follows "Floppy N of M     " on the writer's heading of a diskette.
void sayheading(const char *name);
// The writer's success with one diskette.
void saywritten(const char *name);

// A rescue's end with `count` sectors unreadable: the clone file that holds
// zeros there, named in a copy job too, and the map that lists them.
void sayunreadable(const char *name, int count, const std::string &map);

// The clone file in a text of the program's own: "the clone file NAME", or
// "the temporary clone file" in a copy job.
std::string theclonefile(const char *name);

#endif
