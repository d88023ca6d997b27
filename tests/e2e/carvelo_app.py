#!/usr/bin/env python3
"""Whole-program test harness: runs the real Carvelo.exe under Wine in a program
folder of the test's own and drives it as a user does.

    import carvelo_app
    from carvelo_app import CarveloApp

    with CarveloApp("order", settings={"UserName": "12345"}, order=LINES) as app:
        app.start()                      # starts Carvelo.exe, waits for its main window
        app.click_element(11)            # a click on element 11 of [CarveloDialog]
        app.type("0412337")              # keys go to the main window
        app.key("Return")
        box = app.window_titled("Carvelo", in_front=True)
        app.key("y", to=box)             # a key meant for the box
        rows = app.list_rows()           # the order list's cells, row by row
        app.screenshot("order")          # <build>/screenshots/<test>-order.png
        app.quit()                       # WM_QUIT_REQUEST (WM_APP+1), wParam 10; exit code

What it does:
- Program folder: <working directory>/<name>, made afresh: Carvelo.exe and our DLLs
  (<build>/Platform/*/*.dll), and from sample/ the product file (written now, so its
  time is recent), the skin and the footer. Each can be left out (None) or given as
  text; `order` becomes Current.dat; `files` adds any other file.
- Settings: the key SETTINGS_KEY is deleted under HKLM and HKCU, then the given values
  are written under HKLM (or `hive="HKCU"`): a text as REG_SZ, a (type, data) pair as
  that type, e.g. ("REG_DWORD", 7410), ("REG_EXPAND_SZ", "%HOST%"), ("REG_MULTI_SZ",
  ["a", "b"]) or ("REG_BINARY", b"\x01"). `settings=None` leaves no key. `setting(name)`
  reads a REG_SZ value back, `stored_setting(name)` any value as such a pair.
- Windows: tools/probe (carvelo_probe.exe, run inside Wine and spoken to over a pipe)
  lists windows and children, reads list views and texts, gives the skin's element
  rectangles, posts messages, brings windows to the front and reads and writes the
  registry. `probe(...)` sends any of its commands. `in_front_of(a, b)` checks that a
  window stands in front of another for Windows and on the display (xwininfo).
- Keys and clicks: xdotool on the test's own display, each to the window it is meant
  for: `key`, `type` and the clicks take that window (`to=`, or the hwnd of the clicked
  window), by default the program's window in front of its others (its dialog or box
  when one is open, else the main window). Before each key and click the window is
  brought to the front and checked to be the foreground window with the keyboard
  focus, and for a click to be the window under the pointer; when it is not, that is
  tried again. `press_global` presses keys meant for no window (a global hot key).
  Clicks on skin elements go to the centre of the element's rectangle.
- Waits: every wait of the harness (`wait_until`, a window, the probe, the program's
  end, a process) has one generous limit, LIMIT seconds, or longer where the caller
  gives more; all of them are multiplied by the environment's CARVELO_WAIT_SCALE (1 by
  default), for slow machines.
- Screenshots: ImageMagick's import of the whole display into <build>/screenshots.
- End: `quit()` posts the quit request and waits for the exit code; `close()` (also on
  leaving the with block) ends whatever still runs: quit request, then the system's
  close request, then the process is killed; `ended_by` tells which one did it.

Environment: ctest runs each whole-program test (tests/e2e/test_*.py) through
tools/wine-session.sh run, in a Wine prefix of its own (a copy of the template prefix
the app_template fixture boots) on an Xvfb display of its own, and sets WINEPREFIX and
CARVELO_SESSION_DIR: keys go to a display no other test uses, and the program's
single-instance check sees only the test's own windows, so these tests run at the same
time as each other and as the rest. Run one with `ctest -R e2e_ --output-on-failure` in
the build folder.
"""

import glob
import json
import os
import re
import select
import shutil
import subprocess
import sys
import time

SOURCE = os.environ.get("CARVELO_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("CARVELO_BINARY_DIR") or os.path.join(SOURCE, "build")
PROGRAM = os.path.join(BINARY, "Carvelo", "Carvelo.exe")
PROBE = os.path.join(BINARY, "tools", "probe", "carvelo_probe.exe")
SAMPLE = os.path.join(SOURCE, "sample")
SCREENSHOTS = os.path.join(BINARY, "screenshots")

SETTINGS_KEY = r"SOFTWARE\Quelp Pharmaceutical Suppliers\Carvelo"
TITLE = "Quelp Carvelo"
MAIN_SECTION = "[CarveloDialog]"
WM_CLOSE = 0x0010
WM_QUIT_REQUEST = 0x8001  # WM_APP + 1
FROM_SAMPLE = object()  # take the file from sample/
# Top-level windows that show over a window without taking its keys: a combo box's list, a
# tooltip, a menu.
PASSING_WINDOWS = ("ComboLBox", "tooltips_class32", "#32768")


def wine_env():
    """The environment of our Wine runs (as tools/wine-env.sh gives it)."""
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=;tapi32,rasapi32=n,b")
    env.setdefault("WINEARCH", "win64")
    if not env.get("DISPLAY"):
        session = env.get("CARVELO_SESSION_DIR", "")
        display_file = os.path.join(session, "display")
        if session and os.path.exists(display_file):
            with open(display_file) as f:
                env["DISPLAY"] = ":" + f.read().strip()
    if not env.get("WINEPREFIX"):
        raise RuntimeError("WINEPREFIX is not set: run whole-program tests through ctest")
    return env


# Every wait of the harness: one generous limit, multiplied by CARVELO_WAIT_SCALE.
WAIT_SCALE = float(os.environ.get("CARVELO_WAIT_SCALE") or 1)
LIMIT = 60
ENDING = 10  # how long each step of end_program waits


def limit(seconds=None):
    """The time a wait may take: the harness's limit, or seconds when more, scaled."""
    return max(seconds or 0, LIMIT) * WAIT_SCALE


def wait_until(predicate, timeout=None, what="the condition", interval=0.1):
    """Calls predicate until it answers something true and answers that; an error when it has not
    within the harness's limit (or timeout seconds, when more)."""
    end = time.monotonic() + limit(timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


def stays(predicate, seconds, what, interval=0.1):
    """Checks that predicate holds throughout a span of seconds, for what must not happen within a
    period of the program's own (a timer's): no event shows a thing that is not done."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not predicate():
            raise AssertionError("no longer true: " + what)
        time.sleep(interval)


def first_line(process, what):
    """The first line a process writes to its (text) standard output, within the limit."""
    if not select.select([process.stdout], [], [], limit())[0]:
        raise TimeoutError("timed out waiting for " + what)
    return process.stdout.readline()


def sample_products(count):
    """The first products of the sample file: (code, size, price, discount, description)."""
    with open(os.path.join(SAMPLE, "Database.dat"), encoding="cp1252") as f:
        fields = [line.rstrip("\n").split("\t") for line in f][:count]
    return [(code, size, price, discount, description) for code, _, size, price, discount, description in fields]


def order_line(product, quantity, tail="0"):
    """A line of Current.dat (of a history file when tail is a status text)."""
    code, size, price, discount, description = product
    return "%s\t%s\t%s\t%d\t%s\t%s\t%s\n" % (code, size, price, quantity, discount, description, tail)


class ProbeEnded(RuntimeError):
    """The probe's process ended before it answered."""


class Probe:
    """carvelo_probe.exe inside Wine: one command a line, one JSON answer a line."""

    def __init__(self, env, log):
        self.process = subprocess.Popen(["wine", PROBE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=log, env=env)
        self.buffer = b""

    def call(self, *args, timeout=None):
        line = "\t".join(str(a) for a in args) + "\n"
        try:
            self.process.stdin.write(line.encode("cp1252"))
            self.process.stdin.flush()
        except BrokenPipeError:
            raise ProbeEnded("the probe ended (exit code %s) before it was asked %s" % (self.process.wait(), args[0]))
        end = time.monotonic() + limit(timeout)
        fd = self.process.stdout.fileno()
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise TimeoutError("the probe did not answer " + args[0])
            chunk = os.read(fd, 65536)
            if not chunk:
                try:
                    code = self.process.wait(timeout=limit())
                except subprocess.TimeoutExpired:
                    code = "none yet"
                raise ProbeEnded("the probe ended (exit code %s) before it answered %s" % (code, args[0]))
            self.buffer += chunk
        answer, self.buffer = self.buffer.split(b"\n", 1)
        # Wine may put other text on the line before the answer's object.
        text = answer.decode("latin-1")
        result = json.loads(text[text.index("{"):])
        if "error" in result:
            raise RuntimeError("probe %s: %s" % (args[0], result["error"]))
        return result

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"exit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=limit())
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout):
            try:
                pipe.close()
            except OSError:
                pass


class WineDesktop:
    """What a user sees and does on the test's display, with the probe's help."""

    def __init__(self, log):
        self.env = wine_env()
        self.process = None  # the program's process, when started by us
        self._log = log
        self._probe = None
        self._elements = {}

    # Commands that do the same when given twice: the only ones given again to a new probe when the
    # probe's process ended before it answered (Wine has, rarely, ended a probe just started).
    REPEATABLE = {"windows", "children", "client", "text", "listview", "elements", "front", "xwindow", "at",
                  "regset", "regget", "regdel"}

    def probe(self, *args, timeout=None):
        if self._probe is None:
            self._probe = Probe(self.env, self._log)
        try:
            return self._probe.call(*args, timeout=timeout)
        except ProbeEnded as e:
            self.close_probe()
            if args[0] not in self.REPEATABLE:
                raise
            print("note: %s; asking a new probe" % e, file=sys.stderr, flush=True)
            self._probe = Probe(self.env, self._log)
            return self._probe.call(*args, timeout=timeout)

    def close_probe(self):
        if self._probe:
            self._probe.close()
            self._probe = None

    # ---- windows ----

    def windows(self):
        """Every top-level window: hwnd, pid, title, class, visible, iconic, enabled, owner, style, rect."""
        return self.probe("windows")["windows"]

    def foreground(self):
        return self.probe("windows")["foreground"]

    def desktop(self):
        """The desktop's rectangle [left, top, right, bottom]."""
        return self.probe("windows")["desktop"]

    def main_windows(self):
        """Top-level windows titled like the main window, of any process."""
        return [w for w in self.windows() if w["title"] == TITLE]

    def main_window(self, timeout=None):
        """The main window's handle, once it is shown and not minimised."""
        def shown():
            if self.process is not None and self.process.poll() is not None:
                raise RuntimeError("the program ended with exit code %d" % self.process.returncode)
            windows = [w for w in self.main_windows() if w["visible"] and not w["iconic"]]
            return windows[0]["hwnd"] if windows else None
        return wait_until(shown, timeout, "the main window")

    def window(self, hwnd):
        return next((w for w in self.windows() if w["hwnd"] == hwnd), None)

    def window_becomes(self, hwnd, what, **state):
        """Waits until a top-level window has the given state (e.g. enabled=True); an error with the
        window as last seen when it has not within the limit."""
        seen = {}

        def holds():
            seen["window"] = self.window(hwnd)
            return seen["window"] is not None and all(seen["window"].get(k) == v for k, v in state.items())
        try:
            wait_until(holds, None, what)
        except TimeoutError:
            raise AssertionError("%s: not %r, the window is %r" % (what, state, seen.get("window"))) from None

    def window_titled(self, title, timeout=None, in_front=False):
        """The handle of a shown top-level window whose title begins with title, once there is one
        (and, with in_front, once it is the foreground window)."""
        def shown():
            state = self.probe("windows")
            found = [w for w in state["windows"] if w["visible"] and w["title"].startswith(title)]
            if in_front:
                found = [w for w in found if w["hwnd"] == state["foreground"]]
            return found[0]["hwnd"] if found else None
        return wait_until(shown, timeout, "a window titled " + title)

    def owned_windows(self, owner=None, visible=True):
        """Top-level windows owned by a window (the main window by default): its dialogs and message boxes."""
        owner = owner or self.main_window()
        return [w for w in self.windows() if w["owner"] == owner and (w["visible"] or not visible)]

    def window_in_front(self):
        """The program's window that keys are meant for when no other is named: of the shown, enabled
        windows of the main window's process, the one in front of the others (a dialog or box over
        the main window, else the main window)."""
        windows = self.windows()  # in Z order, the front first
        main = next((w for w in windows if w["title"] == TITLE and w["visible"]), None)
        if main is None:
            raise RuntimeError("the program shows no main window: name the window the keys are for (to=)")
        for w in windows:
            if w["pid"] == main["pid"] and w["visible"] and w["enabled"] and not w["iconic"] and \
                    w["class"] not in PASSING_WINDOWS:
                return w["hwnd"]
        return main["hwnd"]

    def x_stacking(self):
        """The display's top-level X windows, the front first (as xwininfo lists the root's children)."""
        out = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, check=True, timeout=limit(),
                             capture_output=True, text=True).stdout
        return [int(x, 16) for x in re.findall(r"^\s+(0x[0-9a-fA-F]+)\s", out, re.M)]

    def in_front_of(self, hwnd, below):
        """Whether a top-level window stands in front of another both for Windows (the Z order) and on the
        display (the X stacking order)."""
        order = [w["hwnd"] for w in self.windows()]
        if hwnd not in order or below not in order or order.index(hwnd) > order.index(below):
            return False
        front, back = self.probe("xwindow", hwnd)["xwindow"], self.probe("xwindow", below)["xwindow"]
        stacking = self.x_stacking()
        return front in stacking and back in stacking and stacking.index(front) < stacking.index(back)

    def children(self, hwnd=None):
        return self.probe("children", hwnd or self.main_window())["children"]

    def control(self, control_id, hwnd=None):
        """The direct child of a window (the main window by default) with a control id."""
        parent = hwnd or self.main_window()
        found = [c for c in self.children(parent) if c["id"] == control_id and c["parent"] == parent]
        return found[0] if found else None

    def text(self, hwnd):
        return self.probe("text", hwnd)["text"]

    def list_rows(self, control_id=1000, hwnd=None):
        """A list view's cells, row by row ("rows"), with its "focused" row and "selected" rows."""
        return self.probe("listview", self.control(control_id, hwnd)["hwnd"])

    def client(self, hwnd=None):
        """Screen origin ("x", "y") and size ("width", "height") of a window's client area."""
        return self.probe("client", hwnd or self.main_window())

    def elements(self, folder, section=MAIN_SECTION, hwnd=None):
        """Element id -> hit rectangle in client coordinates, as the skin of a program folder gives
        them to the window's client size."""
        client = self.client(hwnd)
        key = (folder, section, client["width"], client["height"])
        if key not in self._elements:
            found = self.probe("elements", "Z:" + folder.replace("/", "\\"), section, client["width"],
                               client["height"])["elements"]
            self._elements[key] = {e["id"]: e["rect"] for e in found}
        return self._elements[key]

    def post(self, hwnd, message, wparam=0, lparam=0):
        self.probe("post", hwnd, message, wparam, lparam)

    def front(self):
        """Brings a window of another program (the probe's) in front of the others."""
        return self.probe("front")["hwnd"]

    # ---- keys, clicks, pictures ----

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, timeout=limit(),
                              stdout=subprocess.PIPE, text=True).stdout

    def x_focus(self):
        """The X window that has the keyboard focus of the display ("" when none)."""
        done = subprocess.run(["xdotool", "getwindowfocus"], env=self.env, timeout=limit(), capture_output=True,
                              text=True)
        return done.stdout.strip() if done.returncode == 0 else ""

    def bring_to_front(self, hwnd):
        """Makes a top-level window the foreground window with the keyboard focus of the display, and
        checks that it is; tries again until it is. Answers the window."""
        tries = [0]

        def in_front():
            state = self.probe("activate", hwnd)  # asks Wine to make it the foreground window
            if state["foreground"] != hwnd or not state["xwindow"]:
                return False
            if self.x_focus() == str(state["xwindow"]):
                return True
            # In front for Windows, and the program moves the display's focus to it; when that
            # does not come soon, the harness moves it.
            tries[0] += 1
            if tries[0] % 10 == 0:
                subprocess.run(["xdotool", "windowfocus", "--sync", str(state["xwindow"])], env=self.env,
                               timeout=limit(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return False
        wait_until(in_front, None, "window %d to come to the front" % hwnd, interval=0.05)
        return hwnd

    def has_keyboard(self, hwnd):
        """Whether a top-level window is the foreground window with the keyboard focus of the display."""
        if self.foreground() != hwnd:
            return False
        return self.x_focus() == str(self.probe("xwindow", hwnd)["xwindow"])

    def focus(self, title=TITLE):
        """Brings the shown window of a title (the main window's by default) to the front; answers it."""
        return self.bring_to_front(self.window_titled(title))

    def key(self, *keys, to=None):
        """Presses keys by their X names ("Return", "Tab", "F4", "ctrl+l"), each in the window to (by
        default the program's window in front, see window_in_front), which is brought to the front
        before each key."""
        for k in keys:
            self.bring_to_front(to or self.window_in_front())
            self.xdotool("key", k)

    def type(self, text, to=None):
        """Types text into the window to (as key does)."""
        self.bring_to_front(to or self.window_in_front())
        self.xdotool("type", "--delay", 40, text)

    def press_global(self, *keys):
        """Presses keys meant for no window, wherever the keyboard focus is: a global hot key."""
        for k in keys:
            self.xdotool("key", k)

    def click_screen(self, x, y, to=None):
        """A left click at a screen point. With to (a top-level window), the window is brought to the
        front first and must be the one under the point."""
        def ready():
            if to is None:
                return True
            self.bring_to_front(to)
            return self.probe("at", x, y)["root"] == to
        wait_until(ready, None, "window %s to be under the point (%d, %d)" % (to, x, y), interval=0.05)
        self.move_pointer(x, y)
        self.xdotool("click", 1)

    def pointer(self):
        """The screen point (x, y) the pointer is on."""
        out = self.xdotool("getmouselocation", "--shell")
        where = dict(line.split("=", 1) for line in out.split())
        return int(where["X"]), int(where["Y"])

    def move_pointer(self, x, y):
        """Puts the pointer on a screen point. No move, no wait when it is there already: xdotool's
        --sync would wait for a motion event that never comes."""
        if self.pointer() == (x, y):
            return
        self.xdotool("mousemove", x, y)
        wait_until(lambda: self.pointer() == (x, y), None, "the pointer to reach (%d, %d)" % (x, y), interval=0.02)

    def click_client(self, x, y, hwnd=None):
        """A left click at a point of a window's client area (the main window's by default)."""
        hwnd = hwnd or self.main_window()
        client = self.client(hwnd)
        self.click_screen(client["x"] + x, client["y"] + y, to=hwnd)

    def click_control(self, control_id, hwnd=None):
        """A left click on the centre of a direct child of a window (the main window by default)."""
        hwnd = hwnd or self.main_window()
        left, top, right, bottom = self.control(control_id, hwnd)["rect"]
        self.click_screen((left + right) // 2, (top + bottom) // 2, to=hwnd)

    def save_screen(self, path, settle=1.0):
        """Saves the whole display as a PNG file, after settle seconds in which the windows paint: a
        picture for people, which no check reads."""
        time.sleep(settle)
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", path], check=True,
                       timeout=limit())
        return path

    def screen_pixel(self, x, y):
        """The colour (r, g, b) the display shows at a screen point."""
        out = subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", "-crop",
                              "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"], check=True, timeout=limit(),
                             capture_output=True, text=True).stdout
        r, g, b = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1]).groups()
        return int(r), int(g), int(b)

    def screen_colors(self, rect):
        """The colours (r, g, b) the display shows in a screen rectangle [left, top, right, bottom],
        each with its number of pixels."""
        left, top, right, bottom = rect
        out = subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", "-crop",
                              "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "-depth", "8",
                              "-format", "%c", "histogram:info:-"], check=True, timeout=limit(),
                             capture_output=True, text=True).stdout
        colors = {}
        for count, r, g, b in re.findall(r"^\s*(\d+): \(\s*(\d+),\s*(\d+),\s*(\d+)", out, re.M):
            colors[(int(r), int(g), int(b))] = int(count)
        return colors

    def screenshot(self, name):
        """Saves the whole display as <build>/screenshots/<test>-<name>.png and answers the path."""
        test = os.path.splitext(os.path.basename(sys.argv[0]))[0]
        return self.save_screen(os.path.join(SCREENSHOTS, "%s-%s.png" % (test, name)))


class CarveloApp(WineDesktop):
    """The program in a program folder of the test's own, with the settings the test gives."""

    def __init__(self, name, products=FROM_SAMPLE, order=None, footer=FROM_SAMPLE, skin=FROM_SAMPLE,
                 settings=None, hive="HKLM", files=None):
        super().__init__(open(os.path.join(os.getcwd(), name + "-wine.log"), "ab"))
        self.name = name
        self.folder = os.path.join(os.getcwd(), name)
        self.ended_by = None
        self.exit_code = None
        self._layout(products, order, footer, skin, files or {})
        self.set_settings(settings, hive)

    # ---- program folder and settings ----

    def _write(self, relative, content):
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode("cp1252") if isinstance(content, str) else content)

    def _layout(self, products, order, footer, skin, files):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        shutil.copy(PROGRAM, self.folder)
        for dll in glob.glob(os.path.join(BINARY, "Platform", "*", "*.dll")):
            shutil.copy(dll, self.folder)
        shutil.copytree(os.path.join(SAMPLE, "Skin"), os.path.join(self.folder, "Skin"))
        if skin is None:
            shutil.rmtree(os.path.join(self.folder, "Skin"))
        elif skin is not FROM_SAMPLE:
            self._write(os.path.join("Skin", "skin.ini"), skin)
        for relative, content in (("Database.dat", products), ("footer.rtf", footer)):
            if content is FROM_SAMPLE:
                # A copy carries the time of now, as a fresh product file would.
                shutil.copyfile(os.path.join(SAMPLE, relative), os.path.join(self.folder, relative))
            elif content is not None:
                self._write(relative, content)
        if order is not None:
            self._write("Current.dat", order)
        for relative, content in files.items():
            self._write(relative, content)

    def path(self, relative):
        return os.path.join(self.folder, relative)

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read().decode("cp1252")

    def wait_file(self, relative, text):
        """Waits until a file of the program folder holds text (the program writes it after what the
        test saw); fails showing what it holds when it does not come to."""
        def holds():
            return os.path.exists(self.path(relative)) and self.read(relative) == text
        try:
            wait_until(holds, None, relative + " to hold the text")
        except TimeoutError:
            held = self.read(relative) if os.path.exists(self.path(relative)) else None
            raise AssertionError("%s holds %r, not %r" % (relative, held, text))

    def set_settings(self, values, hive="HKLM"):
        """Clears the settings key under both hives and writes the values under one: a text as
        REG_SZ, a (type, data) pair as that type."""
        for root in ("HKLM", "HKCU"):
            self.probe("regdel", root, SETTINGS_KEY)
        for name, value in (values or {}).items():
            if isinstance(value, tuple):
                self.probe("regset", hive, SETTINGS_KEY, name, _reg_data(*value), value[0])
            else:
                self.probe("regset", hive, SETTINGS_KEY, name, value)

    def setting(self, name, hive="HKLM"):
        """A REG_SZ value of the settings key (None when missing or of another type)."""
        return self.probe("regget", hive, SETTINGS_KEY, name)["value"]

    def stored_setting(self, name, hive="HKLM"):
        """A value of the settings key as a (type, data) pair, as set_settings takes them (None
        when missing)."""
        answer = self.probe("regget", hive, SETTINGS_KEY, name)
        if answer["type"] is None:
            return None
        data = answer["data"]
        if answer["type"] == "REG_MULTI_SZ":
            data = bytes.fromhex(data).decode("cp1252").rstrip("\0").split("\0")
        elif answer["type"] not in ("REG_SZ", "REG_EXPAND_SZ", "REG_DWORD"):
            data = bytes.fromhex(data)
        return answer["type"], data

    def elements(self, section=MAIN_SECTION, hwnd=None):
        return super().elements(self.folder, section, hwnd)

    def click_element(self, element_id, section=MAIN_SECTION, hwnd=None):
        """A left click on the centre of a skin element of a window (the main window by default)."""
        left, top, right, bottom = self.elements(section, hwnd)[element_id]
        self.click_client((left + right) // 2, (top + bottom) // 2, hwnd)

    # ---- the program ----

    def start(self, cwd=None, wait=True):
        """Starts Carvelo.exe (from cwd when given, else from its folder) and waits for its main window."""
        self.process = self.launch(cwd)
        if wait:
            self.main_window()
        return self

    def launch(self, cwd=None):
        """Starts one more copy of the program; answers its process."""
        return subprocess.Popen(["wine", self.path("Carvelo.exe")], cwd=cwd or self.folder, env=self.env,
                                stdout=self._log, stderr=self._log)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout=None):
        self.exit_code = self.process.wait(timeout=limit(timeout))
        return self.exit_code

    def quit(self, confirm=False, timeout=None):
        """Sends the quit request (wParam 10 asks no question) and answers the exit code."""
        self.post(self.main_window(), WM_QUIT_REQUEST, 0 if confirm else 10)
        code = self.wait_exit(timeout)
        self.ended_by = "quit request"
        return code

    def close(self):
        """Ends the program if it still runs, and the probe."""
        if self.running():
            self.ended_by = end_program(self, lambda t: self.wait_exit(t))
        self.close_probe()
        self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _reg_data(reg_type, data):
    """The probe's VALUE of a registry value: a text, a number, or the bytes in hex digits."""
    if reg_type in ("REG_SZ", "REG_EXPAND_SZ", "REG_DWORD"):
        return str(data)
    if reg_type == "REG_MULTI_SZ":
        data = "".join(text + "\0" for text in data).encode("cp1252") + b"\0"
    return data.hex()


def end_program(desktop, wait):
    """Ends a running program: the quit request, then the system's close request, then by force.
    wait(timeout) raises subprocess.TimeoutExpired while the program runs on. Answers how it ended.
    A program that a failed test left in a dialog may not take the requests: each is given a while
    (ENDING seconds, scaled), not the harness's limit."""
    for how, message, wparam in (("quit request", WM_QUIT_REQUEST, 10), ("close request", WM_CLOSE, 0)):
        for window in desktop.main_windows():
            desktop.post(window["hwnd"], message, wparam)
        try:
            wait(ENDING * WAIT_SCALE)
            return how
        except subprocess.TimeoutExpired:
            pass
    if desktop.process is not None:
        desktop.process.kill()
        desktop.process.wait()
    return "kill"


def main(argv):
    """For tools/run.sh, with the program started by it:
        carvelo_app.py screenshot FILE   waits for the main window and what start-up brings
                                         over it, then saves the display as FILE
        carvelo_app.py end               ends the program"""
    if len(argv) == 3 and argv[1] == "screenshot":
        desktop = WineDesktop(subprocess.DEVNULL)
        try:
            desktop.main_window(timeout=120)
            print(desktop.save_screen(argv[2], settle=2))
        finally:
            desktop.close_probe()
        return 0
    if len(argv) == 2 and argv[1] == "end":
        desktop = WineDesktop(subprocess.DEVNULL)

        def gone(timeout):
            end = time.monotonic() + timeout
            while desktop.main_windows():
                if time.monotonic() > end:
                    raise subprocess.TimeoutExpired("Carvelo.exe", timeout)
                time.sleep(0.1)
        try:
            print("Ended by the " + end_program(desktop, gone) if desktop.main_windows() else "Not running")
        finally:
            desktop.close_probe()
        return 0
    print(main.__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
