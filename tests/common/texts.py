"""What the program prints that the Python harnesses compare (the real
terminals, the Linux console, the QEMU machines), quoted once, and one model
of the dialogue those texts make on a screen. texts.h is the C++ tests' copy
of the same texts.

Each text is as the program prints it, line feeds included: a dialogue is
these texts in order, with what the keyboard echoes between them.
"""

BANNER = "***** Zantorix    version 1.1 *****"
SELECT = "Select > "
MENU = ("\n\n" + BANNER + "\n\n"
        " 1) Make a CLONE FILE from a floppy\n"
        " 2) Make a FLOPPY from a clone file\n"
        " 3) Make 1 or more copies of a floppy\n"
        " 8) Instructions\n"
        " 9) Quit this program\n"
        "\n" + SELECT)
ASK_NAME = "Name for the clone file? > "
ASK_CLONE = "What is the name of the clone file to use? > "
ASK_FLOPPIES = "How many floppies do you want to make? > "
WARNING = "WARNING:the previous contents of floppy will be overwritten!"
INSERT_FLOPPY = "Insert a formatted floppy into drive A and press any key..."
INSERT = "\n" + WARNING + "\n" + INSERT_FLOPPY
INSERT_SOURCE = "Insert the SOURCE diskette into drive A and press any key..."
HIT_ANY_KEY = "Hit any key to return to the menu..."
RUNNING = "\nRunning...\n\n"
LAST = "** LAST floppy **"


def floppy(number, count, clone):
    """The writer's heading of diskette `number` of `count`."""
    return f"Floppy {number} of {count}     Clone file: {clone}\n"


def made_ok(clone):
    return f"\nFloppy disk made OK from the clone file: {clone}\n"


# The writer's track marker on tracks 1 to 80, three cells a frame between
# bars, sixteen tracks a line.
MARKERS = (
    "|>  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < "
    "|<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < "
    "|<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < "
    "|<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < "
    "|<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |<  | > |  >| < |")
# The capture's spinner on tracks 1 to 80: up the table | / - \ | / - \ |
# and back down, sixteen tracks a swing.
SPINS = "|/-\\|/-\\|\\-/|\\-/" * 5


def marker(track):
    """The marker's three cells on track 1 to 80."""
    return MARKERS[4 * track - 3:4 * track]


def spinner(track):
    """The spinner's character on track 1 to 80."""
    return SPINS[track - 1]


def writing(track, last):
    """The writer's progress line on track 1 to 80 as it prints it, the
    last diskette's tail with it."""
    return f"Writing track {track} of 80 {marker(track)} " + (LAST if last else "")


def reading(track, clone):
    """The capture's progress line on track 1 to 80."""
    return f"Reading track {track} of 80   {spinner(track)}   into clone file: {clone}"


# Every progress line of the writer as a screen row shows it, trailing blanks
# dropped: the track and whether it is marked as the last diskette.
PROGRESS = {writing(track, last).rstrip(" "): (track, last) for track in range(1, 81) for last in (False, True)}

# After track 80 the writer prints this over the last redraw's marker: the
# tail of a last diskette stays right of it.
FINISHED = "Writing track 80 of 80    "


def written(number, count, clone, last):
    """What diskette `number` of `count` leaves once its key was pressed:
    the heading, the finished progress line and the report."""
    return RUNNING + floppy(number, count, clone) + FINISHED + (" " + LAST if last else "") + "\n" + made_ok(clone)


class Dialogue:
    """The texts printed so far, from the top left of a screen that was
    empty, and the screen they leave: every line feed goes to a new row, the
    bottom row scrolls. A line never reaches the last column (the model
    does not wrap)."""

    def __init__(self, columns=None, height=None, text=""):
        self.columns, self.height = columns, height
        self.text = text

    def add(self, text):
        self.text += text
        return self

    def lines(self, text=None):
        """Every line printed, as a screen row shows it (trailing blanks
        dropped)."""
        lines = (self.text if text is None else text).split("\n")
        if self.columns:
            assert all(len(line) < self.columns for line in lines), "the model does not wrap lines"
        return [line.rstrip(" ") for line in lines]

    def rows(self, text=None, height=None):
        """The screen's rows from the top: the last lines printed."""
        height = height or self.height
        lines = self.lines(text)[-height:]
        return lines + [""] * (height - len(lines))

    def cursorrow(self):
        return self.rowof(self.text.count("\n"))

    def rowof(self, line):
        """The screen's row (from 0) that shows line `line` (from 0) of the
        texts, or None once it has scrolled off."""
        row = line - max(0, self.text.count("\n") + 1 - self.height)
        return row if row >= 0 else None
