/*
 * Prints the instructions as one fixed page and holds it on the screen until a key comes. It
 * changes no job state, so the menu and start-up can both call it; either way the menu comes next,
 * as the last prompt promises.
 */
#include "front/front.h"
#include "imaging/globals.h"
#include "platform/console.h"

void instruct() {
  cprintf("\n\n");
  cprintf("This program is %s   written by Hedrovan   updated %s.\n", VERSION, DATE);
  cprintf("You can use this program to copy floppy disks, make a clone file\n");
  cprintf("from a floppy, or make a floppy from a clone file.\n");
  cprintf("The program works by copying all 80 tracks from a floppy disk into a file.\n");
  cprintf("This preserves the volume name, directory structure, and the 'boot-ability'\n");
  cprintf("of the original floppy disk and makes an EXACT copy!\n");
  cprintf("This program can be run four different ways:\n");
  cprintf("1) Type the name of this program at the DOS prompt,\n");
  cprintf("   and you will be presented with a menu.\n");
  cprintf("2) Type the name of this program, followed by the name\n");
  cprintf("   of a clone file, and one floppy will be produced.\n");
  cprintf("3) Type the name of this program, followed by the name\n");
  cprintf("   of a clone file, followed by the number of copies to make.\n");
  cprintf("4) Call this program from another program or batch file.\n\n");
  cprintf("Here are some examples:\n");
  cprintf("zantorix                 this will bring up a menu\n");
  // The doubled backslash prints as one, so the user sees \myfile.
  cprintf("zantorix \\myfile         makes one floppy from clone file \\myfile\n");
  cprintf("zantorix \\myfile 5       makes 5 floppies from \\myfile\n");
  cprintf("\n");
  cprintf("In all cases, you will be prompted when to insert a floppy.\n");
  cprintf("You may want to write-protect your original to prevent mistakes!\n");
  cprintf("\n");
  cprintf("Hit any key to return to the menu...");
  // The key's value is dropped, so a negative result, the end of the input, also returns to the
  // caller, without setting ERROR as waitforkey does.
  getch();
}
