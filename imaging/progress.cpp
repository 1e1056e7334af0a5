#include "imaging/imaging.h"
#include "platform/console.h"

int progressbegin() { return wherey(); }

void progressredraw(int row) {
  gotoxy(1, row);
  clreol();
}

// The final text is drawn over the last redraw without clearing it, so a
// longer tail of that redraw stays visible.
void progressfinish(int row) { gotoxy(1, row); }
