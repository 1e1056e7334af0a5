"""Real terminals to run a program in, each read back as the terminal itself
shows it: a grid of cells, each with its character and its colours.

    Tmux(size, script, work)     tmux, detached; text and colours from
                                 capture-pane -e -p -N
    Xterm(size, script, work)    xterm under an Xvfb of its own; keys through
                                 xdotool, cells from xterm's dump-html action
    Screen(size, script, work)   GNU screen with its default settings, inside
                                 such an xterm; text from screen's hardcopy,
                                 colours from the xterm around it

Each runs `sh script` in its window and is closed with close(). keys() types
text ("\\r" is Enter); snapshot() is the window now. Colours are named
"black", "cyan", "default" (the terminal's own, never set by the program) or
"other"; None where the terminal does not tell (tmux leaves out blank cells
that were erased rather than written).
"""

import glob
import html
import os
import re
import shutil
import subprocess
import time


class Unavailable(Exception):
    """A tool the terminal needs is not installed."""


class Snapshot:
    """The window: rows of text (trailing blanks dropped) and, per cell, a
    (character, foreground, background) triple, or None where unknown."""

    def __init__(self, columns, rows, cells):
        self.columns = columns
        self.height = rows
        self.cells = cells  # [row][column] -> (char, fg, bg) or None
        self.rows = ["".join(c[0] if c else " " for c in line).rstrip() for line in cells]

    def text(self):
        return "\n".join(self.rows)

    def framed(self):
        edge = "+" + "-" * self.columns + "+"
        return "\n".join([edge] + ["|" + r.ljust(self.columns) + "|" for r in self.rows] + [edge])


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Unavailable(f"{tool} is not installed")


def waitfor(ready, timeout, poll=0.005):
    deadline = time.monotonic() + timeout
    while True:
        value = ready()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(poll)


# ------------------------------------------------------------------- tmux

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def sgrcolours(codes, fg, bg):
    """The colours after one SGR sequence of tmux's capture, in palette terms."""
    numbers = [int(n) if n else 0 for n in codes.split(";")] if codes else [0]
    i = 0
    while i < len(numbers):
        n = numbers[i]
        if n == 0:
            fg, bg = "default", "default"
        elif 30 <= n <= 37:
            fg = {30: "black", 36: "cyan"}.get(n, "other")
        elif n == 39:
            fg = "default"
        elif 40 <= n <= 47:
            bg = {40: "black", 46: "cyan"}.get(n, "other")
        elif n == 49:
            bg = "default"
        elif n in (38, 48):  # 256-colour or RGB forms: never the program's
            if n == 38:
                fg = "other"
            else:
                bg = "other"
            i += 2 if i + 1 < len(numbers) and numbers[i + 1] == 5 else 4
        elif 90 <= n <= 97:
            fg = "other"
        elif 100 <= n <= 107:
            bg = "other"
        i += 1
    return fg, bg


class Tmux:
    name = "tmux"

    def __init__(self, size, script, work):
        need("tmux")
        self.columns, self.height = size
        self.socket = os.path.join(work, "tmux.socket")
        # -f /dev/null: tmux's default settings, whatever the user's are.
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "zt", "-x", str(self.columns), "-y",
                  str(self.height), f"sh {script}")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True, capture_output=True,
                              text=True).stdout

    def keys(self, text):
        for i, piece in enumerate(text.split("\r")):
            if i > 0:
                self.tmux("send-keys", "-t", "zt", "Enter")
            if piece:
                self.tmux("send-keys", "-t", "zt", "-l", piece)

    def snapshot(self):
        captured = self.tmux("capture-pane", "-t", "zt", "-p", "-e", "-N")
        fg, bg = "default", "default"
        cells = []
        for line in captured.split("\n")[: self.height]:
            row = []
            at = 0
            for match in SGR.finditer(line):
                row += [(ch, fg, bg) for ch in line[at : match.start()]]
                fg, bg = sgrcolours(match.group(1), fg, bg)
                at = match.end()
            row += [(ch, fg, bg) for ch in line[at:]]
            row = row[: self.columns]
            cells.append(row + [None] * (self.columns - len(row)))
        while len(cells) < self.height:
            cells.append([None] * self.columns)
        return Snapshot(self.columns, self.height, cells)

    colours = snapshot

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


# ------------------------------------------------------------------ xterm

# The terminal's own colours, set apart from every palette colour, so that
# "never set" and "set to black" tell apart.
OWN_FG = (0xC8, 0x64, 0x32)
OWN_BG = (0x14, 0x28, 0x50)
PALETTE = {(0, 0, 0): "black", (0, 205, 205): "cyan", OWN_FG: "default", OWN_BG: "default"}
SPAN = re.compile(r"<span class='[^']*' style='color: rgb\(([^)]*)\); background: rgb\(([^)]*)\)'>(.*?)</span>")


def rgb(percentages):
    return tuple(round(float(p.strip().rstrip("%")) * 255 / 100) for p in percentages.split(","))


def parsedump(page, columns, height):
    """The cells of an xterm dump-html page."""
    body = page[page.index("<pre>") + len("<pre>") : page.index("</pre>")]
    cells = []
    for line in body.split("\n")[:height]:
        row = []
        for match in SPAN.finditer(line):
            fg = PALETTE.get(rgb(match.group(1)), "other")
            bg = PALETTE.get(rgb(match.group(2)), "other")
            for ch in html.unescape(match.group(3)):
                row.append((" " if ch == "\u00a0" else ch, fg, bg))
        cells.append((row + [None] * columns)[:columns])
    return cells


class Xterm:
    name = "xterm"

    def __init__(self, size, script, work, command=None):
        need("Xvfb", "xterm", "xdotool")
        self.columns, self.height = size
        self.dumps = os.path.join(work, "dumps")
        os.makedirs(self.dumps, exist_ok=True)
        self.taken = 0
        self.display = self.startx(work)
        self.env = dict(os.environ, DISPLAY=self.display)
        command = command or ["sh", script]
        self.xterm = subprocess.Popen(
            ["xterm", "-geometry", f"{self.columns}x{self.height}", "-fg", "#%02x%02x%02x" % OWN_FG, "-bg",
             "#%02x%02x%02x" % OWN_BG, "-xrm", "XTerm*VT100.translations: #override <Key>F12: dump-html()",
             "-xrm", "XTerm*termName: xterm", "-e", *command],
            cwd=self.dumps, env=self.env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xterm.log"), "w"))
        try:
            # Found once mapped: focus cannot go to a window that is not.
            self.window = self.xdotool("search", "--sync", "--onlyvisible", "--class", "xterm").split()[0]
            # Without a window manager, focus is given by hand; keys then go
            # in through XTEST, as typed ones do.
            self.xdotool("windowfocus", "--sync", self.window)
        except (subprocess.SubprocessError, IndexError):
            self.close()
            raise RuntimeError("xterm did not open its window (see xterm.log)")

    def startx(self, work):
        reader, writer = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=[writer], stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
        os.close(writer)
        number = b""
        with os.fdopen(reader, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        return ":" + number.decode().strip()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, text=True,
                              timeout=30).stdout

    def keys(self, text):
        for i, piece in enumerate(text.split("\r")):
            if i > 0:
                self.xdotool("key", "--window", self.window, "Return")
            if piece:
                self.xdotool("type", "--window", self.window, "--delay", "2", "--", piece)

    def snapshot(self):
        # Dumps are named to the second: each is moved aside once whole, so
        # the next one within that second does not find it.
        self.xdotool("key", "--window", self.window, "F12")

        def dumped():
            for name in glob.glob(os.path.join(self.dumps, "xterm.*.xhtml")):
                with open(name, encoding="utf-8", errors="replace") as f:
                    page = f.read()
                if page.rstrip().endswith("</html>"):
                    self.taken += 1
                    os.rename(name, os.path.join(self.dumps, "%05d.xhtml" % self.taken))
                    return page
            return None

        page = waitfor(dumped, 10)
        if page is None:
            raise RuntimeError("xterm made no dump")
        return Snapshot(self.columns, self.height, parsedump(page, self.columns, self.height))

    colours = snapshot

    def close(self):
        for process in (self.xterm, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


# ----------------------------------------------------------------- screen

class Screen:
    name = "screen"

    def __init__(self, size, script, work):
        need("screen")
        self.columns, self.height = size
        self.work = work
        self.taken = 0
        # A socket folder of its own, and no user's .screenrc: the system's
        # default settings, under which screen does not erase in colour.
        sockets = os.path.join(work, "screens")
        os.makedirs(sockets, mode=0o700, exist_ok=True)
        os.environ["SCREENDIR"] = sockets
        rc = os.path.join(work, "empty.screenrc")
        open(rc, "w").close()
        self.outer = Xterm(size, script, work, ["screen", "-c", rc, "-S", "zt", "sh", script])

    def keys(self, text):
        self.outer.keys(text)

    def snapshot(self):
        """The text as screen holds it (hardcopy); no colours."""
        self.taken += 1
        path = os.path.join(self.work, "hardcopy.%05d" % self.taken)
        subprocess.run(["screen", "-S", "zt", "-X", "hardcopy", path], check=True, capture_output=True)

        def written():
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except FileNotFoundError:
                return None
            return text if text.count("\n") >= self.height else None

        text = waitfor(written, 10)
        if text is None:
            raise RuntimeError("screen made no hardcopy")
        os.unlink(path)
        cells = []
        for line in text.split("\n")[: self.height]:
            row = [(ch, None, None) for ch in line[: self.columns]]
            cells.append(row + [(" ", None, None)] * (self.columns - len(row)))
        return Snapshot(self.columns, self.height, cells)

    def colours(self):
        """What the xterm around screen shows: every cell's colours."""
        return self.outer.snapshot()

    def close(self):
        subprocess.run(["screen", "-S", "zt", "-X", "quit"], capture_output=True)
        self.outer.close()


TERMINALS = {"tmux": Tmux, "xterm": Xterm, "screen": Screen}
