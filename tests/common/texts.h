// What the program prints, quoted once for every C++ test: the prompts, the
// messages that are the same on every run, the menu and the instructions.
// A prompt stands as printed, up to where the cursor waits; a message stands
// as it reads on its line, without the line feeds around it, which each test
// adds where it compares whole pieces of output. The menu and the
// instructions are quoted text by text (one entry a call of cprintf), for the
// unit tests, and joined, as the end-to-end and media tests see them. Texts
// that carry a name or a number are spelled out where they are compared.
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

inline const std::string RUNNING = "Running...";
inline const std::string OVERWRITE = "WARNING:the previous contents of floppy will be overwritten!";
inline const std::string LAST_FLOPPY = "** LAST floppy **";
inline const std::string REMOVE_SOURCE = "Remove source floppy NOW!";
inline const std::string TEMPORARY_MADE = "Temporary clone-file was made OK!";
inline const std::string MADE_FROM_TEMPORARY = "Floppy disk made OK from temporary file";
inline const std::string NOTHING_TO_DO = "The count is less than 1, nothing to do!";

inline const std::string TOO_MANY = "ERROR:there are too many passed-in arguments!";
inline const std::string COUNT_ERROR = "ERROR:the count must be a whole number from -32768 to 32767!";
inline const std::string TOO_LONG = "ERROR:the file name is too long, at most 4095 characters!";
inline const std::string NO_KEY = "ERROR:no key was pressed, the input has ended!";
inline const std::string ALREADY_EXISTS = "ERROR:A file by that name already exists!";
inline const std::string NO_DISKETTE = "ERROR:problem reading floppy disk";
inline const std::string TOO_BIG = "ERROR:floppy contains more than 2880 sectors!";
inline const std::string NO_MEMORY = "ERROR:unable to allocate memory for track-buffer";
inline const std::string READ_ERROR = "ERROR:one or more sectors had a read-error!";
inline const std::string WRITE_TRACK_ERROR = "ERROR:while writing track to floppy disk";
inline const std::string WRITE_ERROR = "ERROR:one or more sectors had a write-error!";
inline const std::string WRITE_PROTECTED = "Check if floppy is write-protected!";
inline const std::string SHORT_WRITE = "ERROR:less than 80 tracks were written!";

// Drive A claimed elsewhere: a mounted diskette, or another program on it.
inline const std::string DRIVE_MOUNTED = "ERROR:drive A is mounted; unmount the floppy first!";
inline const std::string DRIVE_IN_USE = "ERROR:drive A is in use by another program!";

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
