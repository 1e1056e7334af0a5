"""What the program prints that the Python harnesses compare (the real
terminals, the Linux console, the QEMU machines), and one model of the
dialogue those texts make on a screen. The texts themselves are quoted once,
for the C++ tests too, in texts.def: each of its entries is a name here.

Each text is as the program prints it, line feeds included: a dialogue is
these texts in order, with what the keyboard echoes between them.
"""

import ast
import os
import re


def _quoted():
    """The entries of texts.def, TEXT(NAME, "..." ...), as a dict."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "texts.def"), encoding="utf-8") as f:
        source = "".join(line for line in f if not line.lstrip().startswith("//"))
    entry = re.compile(r'TEXT\(\s*(\w+)\s*,((?:\s*"(?:[^"\\]|\\.)*")+)\s*\)')
    found = {name: ast.literal_eval("(" + literals + ")") for name, literals in entry.findall(source)}
    # An entry this reader cannot take must not go missing unseen.
    assert len(found) == source.count("TEXT("), "texts.def holds an entry that texts.py cannot read"
    return found


globals().update(_quoted())

WARNING = OVERWRITE  # noqa: F821  (from texts.def)
INSERT = "\n" + WARNING + "\n" + INSERT_FLOPPY  # noqa: F821
# The writer's lines from its key to its heading of a diskette.
RUNNING_LINES = "\n" + RUNNING + "\n\n"  # noqa: F821
LAST = LAST_FLOPPY  # noqa: F821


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
    return RUNNING_LINES + floppy(number, count, clone) + FINISHED + (" " + LAST if last else "") + "\n" + made_ok(clone)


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
