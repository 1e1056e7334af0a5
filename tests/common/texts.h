// What the program prints that more than one harness compares, quoted once:
// the prompts, the menu and the instructions. The unit tests compare the
// menu and the instructions text by text (one entry a call of cprintf), the
// end-to-end and media tests as one stream of output.
#ifndef ZANTORIX_TESTS_COMMON_TEXTS_H
#define ZANTORIX_TESTS_COMMON_TEXTS_H

#include <string>
#include <vector>

namespace texts {

inline const std::string SELECT = "Select > ";
inline const std::string ASK_NAME = "Name for the clone file? > ";
inline const std::string ASK_CLONE = "What is the name of the clone file to use? > ";
inline const std::string ASK_FLOPPIES = "How many floppies do you want to make? > ";
inline const std::string ASK_COPIES = "How many copies? > ";
inline const std::string ASK_CONTINUE = "Then enter C to continue or Q to quit > ";
inline const std::string INSERT_SOURCE = "Insert the SOURCE diskette into drive A and press any key...";
inline const std::string INSERT_FLOPPY = "Insert a formatted floppy into drive A and press any key...";
inline const std::string HIT_ANY_KEY = "Hit any key to return to the menu...";
inline const std::string HIT_ENTER = "Hit ENTER to see more instructions > ";

// The menu as one pass prints it, up to its prompt.
inline const std::vector<std::string> MENU_TEXTS = {"\n\n",
                                                    "***** Zantorix    version 1.1 *****\n\n",
                                                    " 1) Make a CLONE FILE from a floppy\n",
                                                    " 2) Make a FLOPPY from a clone file\n",
                                                    " 3) Make 1 or more copies of a floppy\n",
                                                    " 8) Instructions\n",
                                                    " 9) Quit this program\n",
                                                    "\n",
                                                    SELECT};

// The instructions, from their first text to their closing prompt.
inline const std::vector<std::string> INSTRUCTION_TEXTS = {
    "\n\n",
    "This program is version 1.1   written by Hedrovan   updated May 9, 2000.\n",
    "You can use this program to copy floppy disks, make a clone file\n",
    "from a floppy, or make a floppy from a clone file.\n",
    "The program works by copying all 80 tracks from a floppy disk into a file.\n",
    "This preserves the volume name, directory structure, and the 'boot-ability'\n",
    "of the original floppy disk and makes an EXACT copy!\n",
    "This program can be run four different ways:\n",
    "1) Type the name of this program at the DOS prompt,\n",
    "   and you will be presented with a menu.\n",
    "2) Type the name of this program, followed by the name\n",
    "   of a clone file, and one floppy will be produced.\n",
    "3) Type the name of this program, followed by the name\n",
    "   of a clone file, followed by the number of copies to make.\n",
    "4) Call this program from another program or batch file.\n\n",
    "Here are some examples:\n",
    "zantorix                 this will bring up a menu\n",
    "zantorix \\myfile         makes one floppy from clone file \\myfile\n",
    "zantorix \\myfile 5       makes 5 floppies from \\myfile\n",
    "\n",
    "In all cases, you will be prompted when to insert a floppy.\n",
    "You may want to write-protect your original to prevent mistakes!\n",
    "\n",
    HIT_ANY_KEY};

inline std::string joined(const std::vector<std::string> &pieces) {
  std::string all;
  for (const std::string &piece : pieces)
    all += piece;
  return all;
}

// The same as they stand in the output.
inline const std::string MENU = joined(MENU_TEXTS);
inline const std::string INSTRUCTIONS = joined(INSTRUCTION_TEXTS);

} // namespace texts

#endif
