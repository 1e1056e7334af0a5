"""Real terminals to run a program in, each read back as the terminal itself
shows it: a grid of cells, each with its character and its colours.

    Tmux(size, script, work)     tmux, detached; text and colours from
                                 capture-pane -e -p -N
    Xterm(size, script, work)    xterm under an Xvfb of its own; keys through
                                 xdotool, cells from xterm's dump-html action
    Screen(size, script, work)   GNU screen with its default settings, inside
                                 such an xterm; text from screen's hardcopy,
                                 colours from the xterm around it
    Kitty(size, script, work)    kitty under an Xvfb of its own, OpenGL in
                                 software; keys and text through its remote
                                 control, each cell's background from the
                                 picture that Xvfb keeps in a file

Each runs `sh script` in its window and is closed with close(). keys() types
text ("\\r" is Enter); snapshot() is the window now. Tmux and Xterm also
press a key by name (press: "C-z", "C-d", "Tab", "BSpace"), and resize()
their window as a user drags its corner. Colours are named
"black", "cyan", "default" (the terminal's own, never set by the program) or
"other"; None where the terminal does not tell (tmux leaves out blank cells
that were erased rather than written; kitty tells no foreground of those).
"""

import base64
import glob
import html
import json
import os
import re
import shlex
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vm"))
import vmtest  # noqa: E402  (the serial line's machine: kernel, initramfs, monitor)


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
        """The text in a frame; with the colours known, each row's
        backgrounds beside it (c cyan, k black, d the terminal's own, o
        other, ? not told)."""
        edge = "+" + "-" * self.columns + "+"
        coloured = any(cell and cell[2] for line in self.cells for cell in line)
        letters = {"cyan": "c", "black": "k", "default": "d", "other": "o"}

        def backgrounds(line):
            return "  " + "".join(letters.get(cell[2], "?") if cell else "?" for cell in line) if coloured else ""

        return "\n".join([edge] + ["|" + r.ljust(self.columns) + "|" + backgrounds(line)
                                   for r, line in zip(self.rows, self.cells)] + [edge])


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

SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def sgrcolours(codes, fg, bg):
    """The colours after one SGR sequence of tmux's capture, in palette terms."""
    # A colour's sub-parameters after colons (38:5:N, kitty's form) stay
    # with their 38 or 48, and are no colour of the program's.
    parts = codes.split(";") if codes else ["0"]
    numbers = [int(n.split(":")[0]) if n else 0 for n in parts]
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
            if ":" not in parts[i]:
                i += 2 if i + 1 < len(numbers) and numbers[i + 1] == 5 else 4
        elif 90 <= n <= 97:
            fg = "other"
        elif 100 <= n <= 107:
            bg = "other"
        i += 1
    return fg, bg


def ansicells(text, columns, height):
    """The cells of a window told as lines of text with SGR sequences; None
    for the cells past each line's end."""
    fg, bg = "default", "default"
    cells = []
    for line in text.split("\n")[:height]:
        row = []
        at = 0
        for match in SGR.finditer(line):
            row += [(ch, fg, bg) for ch in line[at : match.start()]]
            fg, bg = sgrcolours(match.group(1), fg, bg)
            at = match.end()
        row += [(ch, fg, bg) for ch in line[at:]]
        row = row[:columns]
        cells.append(row + [None] * (columns - len(row)))
    while len(cells) < height:
        cells.append([None] * columns)
    return cells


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
        # -u: UTF-8 whatever the locale, as a UTF-8 terminal would be.
        return subprocess.run(["tmux", "-u", "-S", self.socket, *args], check=True, capture_output=True,
                              text=True).stdout

    def keys(self, text):
        for i, piece in enumerate(text.split("\r")):
            if i > 0:
                self.tmux("send-keys", "-t", "zt", "Enter")
            if piece:
                self.tmux("send-keys", "-t", "zt", "-l", piece)

    def press(self, key):
        self.tmux("send-keys", "-t", "zt", key)

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "zt", "-x", str(columns), "-y", str(rows))
        self.columns, self.height = columns, rows

    def snapshot(self):
        captured = self.tmux("capture-pane", "-t", "zt", "-p", "-e", "-N")
        return Snapshot(self.columns, self.height, ansicells(captured, self.columns, self.height))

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


def startxvfb(work, fbdir=None):
    """An X server of its own, on the first free display: (process, ":N").
    With fbdir, its screen is also an XWD file there, read at any time."""
    reader, writer = os.pipe()
    extra = ["-fbdir", fbdir] if fbdir else []
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1400x1000x24", "-nolisten", "tcp", *extra],
        pass_fds=[writer], stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(writer)
    number = b""
    with os.fdopen(reader, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                xvfb.kill()
                xvfb.wait()
                raise RuntimeError("Xvfb did not start")
            number += chunk
    return xvfb, ":" + number.decode().strip()


class Xterm:
    name = "xterm"

    def __init__(self, size, script, work, command=None):
        need("Xvfb", "xterm", "xdotool")
        self.columns, self.height = size
        self.dumps = os.path.join(work, "dumps")
        os.makedirs(self.dumps, exist_ok=True)
        self.taken = 0
        self.mapped = {}  # a character beyond ASCII -> the key given to it
        self.xvfb, self.display = startxvfb(work)
        self.env = dict(os.environ, DISPLAY=self.display)
        command = command or ["sh", script]
        self.xterm = subprocess.Popen(
            ["xterm", "-geometry", f"{self.columns}x{self.height}", "-fg", "#%02x%02x%02x" % OWN_FG, "-bg",
             "#%02x%02x%02x" % OWN_BG, "-xrm", "XTerm*VT100.translations: #override <Key>F12: dump-html()",
             "-xrm", "XTerm*termName: xterm", "-u8", "-e", *command],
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

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, text=True,
                              timeout=30).stdout

    def keys(self, text):
        for i, piece in enumerate(text.split("\r")):
            if i > 0:
                self.xdotool("key", "--window", self.window, "Return")
            if piece:
                self.keymapped(piece)
                delay = "2" if piece.isascii() else "30"
                self.xdotool("type", "--window", self.window, "--delay", delay, "--", piece)

    def keymapped(self, piece):
        """Gives each character beyond ASCII in `piece` a key of its own in
        the keyboard map, for good. Otherwise xdotool maps a spare key for it
        and takes the map back right after the key is sent, and an xterm that
        reads the key late (a loaded machine) looks it up in the map taken
        back: the character is lost."""
        wanted = sorted({c for c in piece if not c.isascii()} - set(self.mapped))
        if not wanted or shutil.which("xmodmap") is None:
            return
        table = subprocess.run(["xmodmap", "-pke"], env=self.env, check=True, capture_output=True, text=True).stdout
        used = set(self.mapped.values())
        spare = [int(line.split()[1]) for line in table.splitlines()
                 if line.startswith("keycode") and line.rstrip().endswith("=") and int(line.split()[1]) not in used]
        spare.sort(reverse=True)
        for c in wanted:
            if not spare:
                return
            keycode = spare.pop(0)
            subprocess.run(["xmodmap", "-e", f"keycode {keycode} = U{ord(c):04X}"], env=self.env, check=True,
                           capture_output=True)
            self.mapped[c] = keycode

    # tmux's key names, as xdotool names them.
    KEYS = {"C-z": "ctrl+z", "C-d": "ctrl+d", "Tab": "Tab", "BSpace": "BackSpace", "Enter": "Return"}

    def press(self, key):
        self.xdotool("key", "--window", self.window, self.KEYS[key])

    def resize(self, columns, rows):
        """The window made columns x rows cells, through its size hints: the
        pty has that size once the window has."""
        self.xdotool("windowsize", "--usehints", "--sync", self.window, str(columns), str(rows))
        self.columns, self.height = columns, rows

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


# ------------------------------------------------------------------ kitty

def xwdpixels(data):
    """The pixels of an Xvfb screen file's bytes (XWD, 24 bits in 32): a
    function giving the (r, g, b) of the pixel at x, y."""
    fields = struct.unpack(">25I", data[:100])
    header, order, bits, stride, colours = fields[0], fields[7], fields[11], fields[12], fields[19]
    if bits != 32:
        raise RuntimeError(f"Xvfb's screen has {bits} bits a pixel, not 32")
    start = header + 12 * colours
    layout = "<I" if order == 0 else ">I"

    def pixel(x, y):
        value = struct.unpack_from(layout, data, start + y * stride + 4 * x)[0]
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    return pixel


class Kitty:
    """kitty on an Xvfb of its own, with OpenGL in software (Mesa's
    llvmpipe). Text and the foreground of written cells come from its remote
    control (get-text --ansi), which leaves out the cells past a line's last
    written one; every cell's background is read off the picture, which
    Xvfb keeps in a file."""

    name = "kitty"

    def __init__(self, size, script, work):
        need("Xvfb", "kitty", "xdotool")
        self.columns, self.height = size
        self.socket = os.path.join(work, "kitty.socket")
        frames = os.path.join(work, "framebuffer")
        os.makedirs(frames, exist_ok=True)
        self.screenfile = os.path.join(frames, "Xvfb_screen0")
        self.xvfb, display = startxvfb(work, frames)
        home = os.path.join(work, "kitty-home")
        for folder in ("config", "cache", "runtime"):
            os.makedirs(os.path.join(home, folder), mode=0o700, exist_ok=True)
        env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1",
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
        env.pop("WAYLAND_DISPLAY", None)
        colours = {"foreground": OWN_FG, "background": OWN_BG, "color0": (0, 0, 0), "color6": (0, 205, 205)}
        options = {
            "linux_display_server": "x11", "allow_remote_control": "socket-only",
            "initial_window_width": f"{self.columns}c", "initial_window_height": f"{self.height}c",
            "remember_window_size": "no", "window_padding_width": "0", "placement_strategy": "top-left",
            "cursor_blink_interval": "0", "cursor_shape": "underline", "enable_audio_bell": "no",
            "update_check_interval": "0", "shell_integration": "disabled", "confirm_os_window_close": "0",
            **{name: "#%02x%02x%02x" % rgb for name, rgb in colours.items()},
        }
        # --config NONE: kitty's default settings, whatever the user's are.
        command = ["kitty", "--config", "NONE", "--listen-on", f"unix:{self.socket}"]
        for name, value in options.items():
            command += ["-o", f"{name}={value}"]
        self.kitty = subprocess.Popen(command + ["sh", script], env=env, stdout=subprocess.DEVNULL,
                                      stderr=open(os.path.join(work, "kitty.log"), "w"))
        try:
            window = waitfor(self.window, 60, poll=0.1)
            if not window:
                raise RuntimeError("kitty did not open its window (see kitty.log)")
            if (window["columns"], window["lines"]) != (self.columns, self.height):
                raise RuntimeError(f"kitty's window is {window['columns']} x {window['lines']}, "
                                   f"not {self.columns} x {self.height}")
            # With no window manager the window sits at the screen's top
            # left; with no padding its cells start there, at the pixel
            # size that the window's divides into.
            geometry = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class", "kitty",
                                       "getwindowgeometry", "--shell"], env=env, check=True, capture_output=True,
                                      text=True, timeout=30).stdout
            values = dict(line.split("=", 1) for line in geometry.split())
            if (values["X"], values["Y"]) != ("0", "0"):
                raise RuntimeError(f"kitty's window is at {values['X']},{values['Y']}, not at the screen's corner")
            self.cell = (int(values["WIDTH"]) // self.columns, int(values["HEIGHT"]) // self.height)
            # Xvfb draws the pointer into its picture: out of the window with it.
            subprocess.run(["xdotool", "mousemove", "1399", "999"], env=env, check=True, capture_output=True,
                           timeout=30)
        except Exception:
            self.close()
            raise

    def command(self, cmd, payload=None, answered=True):
        """One remote-control command over kitty's socket; its reply. Those
        that kitty does not answer (send-text) are sent with no_response."""
        message = {"cmd": cmd, "version": [0, 26, 0], "no_response": not answered, "payload": payload or {}}
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as link:
            link.settimeout(30)
            link.connect(self.socket)
            link.sendall(b"\x1bP@kitty-cmd" + json.dumps(message).encode() + b"\x1b\\")
            if not answered:
                return None
            reply = b""
            while not reply.endswith(b"\x1b\\"):
                chunk = link.recv(65536)
                if not chunk:
                    break
                reply += chunk
        if not reply:
            return None
        answer = json.loads(reply[len(b"\x1bP@kitty-cmd") : -2])
        if not answer.get("ok"):
            raise RuntimeError(f"kitty @ {cmd}: {answer.get('error')}")
        return answer.get("data")

    def window(self):
        """kitty's one window (columns, lines), once its socket answers."""
        if self.kitty.poll() is not None:
            raise RuntimeError("kitty ended at once (see kitty.log)")
        try:
            windows = json.loads(self.command("ls"))
        except (OSError, ValueError):
            return None
        return windows[0]["tabs"][0]["windows"][0]

    def keys(self, text):
        self.command("send-text", {"data": "base64:" + base64.b64encode(text.encode()).decode()}, answered=False)

    def text(self):
        return self.command("get-text", {"extent": "screen", "ansi": True})

    def snapshot(self):
        return Snapshot(self.columns, self.height, ansicells(self.text(), self.columns, self.height))

    def colours(self):
        """Every cell's background as the picture shows it, the foreground
        where kitty tells it. The picture is taken once it and the text stand
        still and it shows each written cell in the background that kitty
        tells: then it is the picture of the text read, not an older one
        that the renderer has not yet replaced."""
        deadline = time.monotonic() + 10
        while True:
            text, picture = self.text(), self.picture()
            time.sleep(0.1)
            cells = ansicells(text, self.columns, self.height)
            shown = self.backgrounds(picture)
            told = all(cell is None or cell[2] == bg for line, bgs in zip(cells, shown)
                       for cell, bg in zip(line, bgs))
            if (told and (text, picture) == (self.text(), self.picture())) or time.monotonic() > deadline:
                break
        for r, line in enumerate(cells):
            for c, cell in enumerate(line):
                line[c] = (cell[0], cell[1], shown[r][c]) if cell else (" ", None, shown[r][c])
        return Snapshot(self.columns, self.height, cells)

    def picture(self):
        with open(self.screenfile, "rb") as f:
            return f.read()

    def backgrounds(self, picture):
        """Each cell's background in the picture: the colour of its top left
        pixel, which no glyph of the program's texts reaches, nor the
        cursor, an underline."""
        pixel = xwdpixels(picture)
        width, height = self.cell
        names = {(0, 0, 0): "black", (0, 205, 205): "cyan", OWN_BG: "default"}
        return [[names.get(pixel(c * width, r * height), "other") for c in range(self.columns)]
                for r in range(self.height)]

    def close(self):
        for process in (self.kitty, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


# ------------------------------------------------------------ serial line

GUEST = os.path.join(HERE, "guest")


class Serial(Tmux):
    """A serial line: a QEMU machine whose first serial port, ttyS0, is the
    standard input and output of QEMU in a tmux window of the size. The
    guest runs `sh script` (with `files` beside it in /guest) on ttyS0 as
    its controlling terminal, with the program and the vt220's terminfo
    entry (no colour, no bce); the line's window size is 0 x 0, as a serial
    line has it, so the program must learn it from the terminal. Drive A is
    the floppy driver's, and a diskette goes in through the monitor. Only
    text is read back: a vt220 has no colours to check."""

    name = "serial"
    colour = False
    # Under TCG on a loaded machine a boot or a diskette takes several times
    # as long as on an idle one: the steps wait that much longer.
    patience = 4

    def __init__(self, size, script, work, program, diskette, files=()):
        need("tmux", vmtest.QEMU)
        found = vmtest.find_kernel()
        if not found:
            raise Unavailable("no /boot/vmlinuz-* with floppy.ko in its modules (Debian package linux-image-amd64)")
        _, bzimage, module = found
        busybox = next((path for path in ("/bin/busybox", shutil.which("busybox"))
                        if path and os.path.isfile(path) and vmtest.is_static(path)), None)
        if not busybox:
            raise Unavailable("no statically linked busybox (Debian package busybox-static)")
        terminfo = next((path for path in (f"{folder}/v/vt220" for folder in ("/etc/terminfo", "/lib/terminfo",
                                                                                "/usr/share/terminfo"))
                         if os.path.isfile(path)), None)
        if not terminfo:
            raise Unavailable("no terminfo entry for TERM=vt220 (Debian package ncurses-base)")
        self.columns, self.height = size
        self.socket = os.path.join(work, "tmux.socket")
        self.work = work
        # Short paths for AF_UNIX.
        self.sockets = tempfile.mkdtemp(prefix="zxserial-")
        self.monitor_path = os.path.join(self.sockets, "monitor")
        self.kernel = os.path.join(work, "vmlinux")
        try:
            self.boot(bzimage, module, busybox, terminfo, script, program, diskette, files)
        except Exception:
            self.close()
            raise

    def boot(self, bzimage, module, busybox, terminfo, script, program, diskette, files):
        archive = vmtest.Cpio()
        tree = archive.placed
        for folder in ("bin", "dev", "guest", "proc", "sys", "tmp"):
            archive.directory(folder)
        archive.add("dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1))
        tree("bin/busybox", open(busybox, "rb").read())
        tree("bin/zantorix", open(program, "rb").read())
        for library in sorted(vmtest.shared_libraries(program)):
            tree(library, open(os.path.realpath(library), "rb").read())
        tree(terminfo, open(terminfo, "rb").read(), 0o644)
        tree("floppy.ko", vmtest.read_module(module), 0o644)
        tree("init", open(os.path.join(GUEST, "init"), "rb").read())
        tree("guest/run.sh", open(script, "rb").read(), 0o644)
        for path in files:
            tree("guest/" + os.path.basename(path), open(path, "rb").read(), 0o644)
        initramfs = os.path.join(self.work, "initramfs.cpio")
        with open(initramfs, "wb") as f:
            f.write(archive.bytes())
        # A kernel that needs no decompression boots in half the time under TCG.
        kernel = vmtest.extract_vmlinux(bzimage)
        if kernel:
            with open(self.kernel, "wb") as f:
                f.write(kernel)
        command = [
            vmtest.QEMU, "-machine", "pc", "-accel", "tcg", "-cpu", "max", "-m", "128", "-smp", "1",
            "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-kernel", self.kernel if kernel else bzimage, "-initrd", initramfs,
            "-append", "console=ttyS1 panic=-1 quiet loglevel=4",
            # signal=off: a ^C typed goes down the line, as on a real one.
            "-chardev", "stdio,id=line,signal=off", "-serial", "chardev:line",
            "-chardev", f"file,id=log,path={os.path.join(self.work, 'console.log')}", "-serial", "chardev:log",
            "-monitor", f"unix:{self.monitor_path},server,nowait",
            "-drive", vmtest.floppy(diskette),
        ]
        log = os.path.join(self.work, "qemu.log")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "zt", "-x", str(self.columns), "-y",
                  str(self.height), f"exec {shlex.join(command)} 2>{shlex.quote(log)}")

    def insert(self, diskette):
        """The diskette (an image file) into drive A."""
        if not waitfor(lambda: os.path.exists(self.monitor_path), 30):
            raise RuntimeError("QEMU opened no monitor (see qemu.log)")
        reply = vmtest.Machine.monitor(self, f"change floppy0 {diskette} raw")
        if reply:
            raise RuntimeError(f"change floppy0: the monitor said {reply!r}")

    def close(self):
        super().close()
        shutil.rmtree(self.sockets, ignore_errors=True)
        if os.path.exists(self.kernel):
            os.unlink(self.kernel)


TERMINALS = {"tmux": Tmux, "xterm": Xterm, "screen": Screen, "kitty": Kitty, "serial": Serial}
