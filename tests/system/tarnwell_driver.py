"""Drives the real Tarnwell program on the test rig's display, as a user would.

Shared by the tests of the real program: start it, find its window, read the
window's geometry and properties, take screenshots, click, read text off the
screen. Every wait has a deadline and polls for its condition; nothing sleeps in
place of checking.

The program allows one instance per machine, so every test that starts it must
be registered with RESOURCE_LOCK "tarnwell_app", and must stop it again
(Program is a context manager; Program.stop is safe to call twice).

Environment: DISPLAY (from scripts/rig/display.sh) and TARNWELL_EXE, the path of
the built program.

Run directly, it saves a cropped screenshot of the window at start-up:
    python3 tarnwell_driver.py window-shot OUT.png
"""

import collections
import fcntl
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import tarnwell_facts as facts

APP_NAME = "Tarnwell"

# Where JUCE keeps the lock that makes the program single-instance.
INSTANCE_LOCK = os.path.join("/var/tmp" if os.path.isdir("/var/tmp") else "/tmp", "juceAppLock_" + APP_NAME)

IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"


class DriverError(AssertionError):
    """A wait ran out or the rig is not usable; fails the test that hit it."""


def wait_until(condition, timeout, what, interval=0.1):
    """Polls condition() until it returns something truthy, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise DriverError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def require_display():
    if not os.environ.get("DISPLAY"):
        raise DriverError("DISPLAY is not set: start the display rig (scripts/rig/display.sh start DIR)")


def executable():
    path = os.environ.get("TARNWELL_EXE", "")
    if not path or not os.access(path, os.X_OK):
        raise DriverError("TARNWELL_EXE does not name the built program: %r" % path)
    return path


def run(args, timeout=30, check=True):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if check and result.returncode != 0:
        raise DriverError("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                                 result.stderr.decode(errors="replace").strip()))
    return result


#==============================================================================
def instance_running():
    """True while some process holds the program's single-instance lock."""
    try:
        with open(INSTANCE_LOCK, "a") as f:
            try:
                fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                return True
            fcntl.lockf(f, fcntl.LOCK_UN)
            return False
    except OSError:
        return False


def wait_for_no_instance(timeout=60):
    """Waits until no copy of the program runs, so that a new one really starts."""
    wait_until(lambda: not instance_running(), timeout, "other copies of %s to exit" % APP_NAME)


class Program:
    """One run of the program; its output goes to a log file."""

    def __init__(self, args=(), env=None, program=None):
        self.args = [program or executable()] + list(args)
        self.env = dict(os.environ if env is None else env)
        self.process = None
        self.log = tempfile.NamedTemporaryFile(prefix="tarnwell-", suffix=".log", delete=False)

    def start(self):
        require_display()
        self.process = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, env=self.env)
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait(self, timeout):
        """The exit status, once the program has ended by itself within timeout."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DriverError("%s (pid %d) still running after %.0f s; %s"
                              % (APP_NAME, self.pid, timeout, self.describe()))

    def describe(self):
        """What a hung run shows from outside: its windows still shown, and
        where each of its threads waits in the kernel."""
        windows = [w for w in visible_windows_of_any_title() if window_pid(w) == self.pid]
        threads = []
        for task in sorted(os.listdir("/proc/%d/task" % self.pid)) if self.running() else []:
            def read(name):
                try:
                    with open("/proc/%d/task/%s/%s" % (self.pid, task, name)) as f:
                        return f.read().strip()
                except OSError:
                    return "?"
            threads.append("%s(%s)" % (read("comm"), read("wchan")))
        return "windows still shown: %s; threads: %s" % (
            ", ".join(repr(window_title(w)) for w in windows) or "none", " ".join(threads) or "none")

    def output(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def stop(self):
        """Ends the program if it still runs: politely first, then by force."""
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        if not self.log.closed:
            self.log.close()
            os.unlink(self.log.name)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


#==============================================================================
def visible_windows(name=APP_NAME):
    """Ids of the mapped windows whose title is exactly name."""
    result = run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)], check=False)
    return [int(w) for w in result.stdout.split()]


def visible_windows_of_any_title():
    result = run(["xdotool", "search", "--onlyvisible", "--name", "."], check=False)
    return [int(w) for w in result.stdout.split()]


def named_windows():
    """Every window with a title, mapped or not, with its program's pid: what
    a test that lost its window reports, so that a window made anew, or a
    program that ended, shows."""
    result = run(["xdotool", "search", "--name", "."], check=False)
    described = []
    for window in (int(w) for w in result.stdout.split()):
        info = run(["xwininfo", "-id", str(window)], check=False).stdout.decode(errors="replace")
        state = re.search(r"Map State:\s+(\S+)", info)
        described.append("0x%x %r pid %s %s" % (window, window_title(window), window_pid(window),
                                               state.group(1) if state else "gone"))
    return "; ".join(described) or "none"


def window_pid(window):
    match = re.search(r"= (\d+)", window_property(window, "_NET_WM_PID"))
    return int(match.group(1)) if match else None


def find_window(program, name=APP_NAME, timeout=60):
    """The visible window of that program run with that exact title."""
    deadline = time.monotonic() + timeout
    while True:
        if not program.running():
            raise DriverError("%s exited (%s) before showing a window:\n%s"
                              % (APP_NAME, program.process.returncode, program.output()))
        remaining = max(1.0, deadline - time.monotonic())
        try:
            found = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % re.escape(name)],
                        timeout=remaining, check=False)
            windows = [int(w) for w in found.stdout.split()]
        except subprocess.TimeoutExpired:
            windows = []
        for window in windows:
            if window_pid(window) == program.pid:
                return window
        if time.monotonic() >= deadline:
            raise DriverError("no window titled %r from pid %d within %.0f s" % (name, program.pid, timeout))
        time.sleep(0.1)


def window_property(window, name):
    """xprop's text for one property ("... not found." when absent)."""
    return run(["xprop", "-id", str(window), name], check=False).stdout.decode(errors="replace").strip()


def cardinals(window, name):
    """A CARDINAL property's numbers, or None when absent."""
    text = run(["xprop", "-id", str(window), "-notype", "32c", name], check=False).stdout.decode()
    if "=" not in text:
        return None
    return [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]


def window_title(window):
    """The title the window asks for (WM_NAME), as the window manager shows it."""
    match = re.search(r'= "(.*)"', window_property(window, "WM_NAME"))
    return match.group(1) if match else None


Geometry = collections.namedtuple("Geometry", "x y width height left right top bottom")
Geometry.outer_x = property(lambda g: g.x - g.left)
Geometry.outer_y = property(lambda g: g.y - g.top)
Geometry.outer_width = property(lambda g: g.left + g.width + g.right)
Geometry.outer_height = property(lambda g: g.top + g.height + g.bottom)


def geometry(window, timeout=30):
    """Client area in screen coordinates, and the frame the window manager adds."""
    try:
        extents = wait_until(lambda: cardinals(window, "_NET_FRAME_EXTENTS"), timeout, "the window's frame extents")
    except DriverError as e:
        # Whether the window is still there, mapped and framed says which of
        # the program and the window manager let the wait run out.
        seen = run(["xwininfo", "-tree", "-id", str(window)], check=False)
        raise DriverError("%s; window %d: %s\n%s\nnamed windows now: %s"
                          % (e, window, seen.stderr.decode(errors="replace").strip(),
                             seen.stdout.decode(errors="replace").strip(), named_windows())) from e
    info = run(["xwininfo", "-id", str(window)]).stdout.decode()

    def field(label):
        return int(re.search(label + r":\s+(-?\d+)", info).group(1))

    left, right, top, bottom = extents
    return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                    field("Width"), field("Height"), left, right, top, bottom)


def work_area():
    """(x, y, width, height) of the screen area that windows may use."""
    area = None
    text = run(["xprop", "-root", "-notype", "32c", "_NET_WORKAREA"], check=False).stdout.decode()
    if "=" in text:
        area = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()][:4]
    if not area:
        info = run(["xwininfo", "-root"]).stdout.decode()
        area = [0, 0, int(re.search(r"Width:\s+(\d+)", info).group(1)), int(re.search(r"Height:\s+(\d+)", info).group(1))]
    return tuple(area)


def window_icon(window):
    """(width, height, ARGB pixels row by row) of the first _NET_WM_ICON image."""
    values = cardinals(window, "_NET_WM_ICON")
    if not values:
        return None
    width, height = values[0], values[1]
    return width, height, values[2:2 + width * height]


def close_button_centre(g):
    """Where the close button of the rig's window manager sits: the last of the
    square title-bar buttons, at the right end of a title bar g.top high."""
    return g.outer_x + g.outer_width - g.right - g.top // 2, g.outer_y + g.top // 2


Rect = collections.namedtuple("Rect", "x y width height")
Rect.contains = lambda r, x, y: r.x <= x < r.x + r.width and r.y <= y < r.y + r.height


def title_bar_buttons(window, g):
    """The window manager's title-bar buttons of the window, left to right, in
    screen coordinates. openbox draws each button as an X window of its own
    inside the frame: the square ones in the title bar's band."""
    frame = window
    root = re.search(r"Window id: (0x[0-9a-f]+)", run(["xwininfo", "-root"]).stdout.decode()).group(1)
    while True:
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)",
                           run(["xwininfo", "-children", "-id", str(frame)]).stdout.decode()).group(1)
        if parent == root:
            break
        frame = int(parent, 16)
    tree = run(["xwininfo", "-tree", "-id", str(frame)]).stdout.decode()
    buttons = set()
    for m in re.finditer(r"\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)", tree):
        width, height, x, y = (int(v) for v in m.groups())
        if width == height and width >= 8 and y >= g.outer_y and y + height <= g.outer_y + g.top:
            buttons.add(Rect(x, y, width, height))
    return sorted(buttons)


def request_close(window):
    """Asks the window manager to close the window, as its close button or its
    key binding does: it sends the program WM_DELETE_WINDOW. Unlike a click on
    the decoration, this cannot land beside the button or in a frame the
    window manager is still moving."""
    run(["wmctrl", "-i", "-c", "0x%x" % window])


#==============================================================================
def pointer():
    text = run(["xdotool", "getmouselocation"]).stdout.decode()
    return int(re.search(r"x:(-?\d+)", text).group(1)), int(re.search(r"y:(-?\d+)", text).group(1))


def move_pointer(x, y):
    # xdotool's --sync waits about 15 s when the pointer is already there.
    if pointer() != (x, y):
        run(["xdotool", "mousemove", "--sync", str(x), str(y)])


def click(x, y, button=1):
    move_pointer(x, y)
    run(["xdotool", "click", str(button)])


def resize_by_dragging(x, y, dx, dy):
    """The rig window manager's resize gesture (Alt and the right button
    dragged from (x, y) by (dx, dy)), in steps as a hand moves."""
    move_pointer(x, y)
    run(["xdotool", "keydown", "alt", "mousedown", "3"])
    time.sleep(0.3)
    try:
        steps = 8
        for i in range(1, steps + 1):
            run(["xdotool", "mousemove", str(x + dx * i // steps), str(y + dy * i // steps)])
            time.sleep(0.05)
    finally:
        run(["xdotool", "mouseup", "3", "keyup", "alt"])


def park_pointer():
    """Moves the pointer to the screen's top-left corner, off every window, so
    that nothing is drawn hovered."""
    move_pointer(0, 0)


class Screenshot:
    """The whole screen as 24-bit RGB."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not match or match.group(3) != b"255":
            raise DriverError("unexpected screenshot format")
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.data = ppm[match.end():]
        self.ppm = ppm

    def pixel(self, x, y):
        """0xRRGGBB at screen position (x, y)."""
        i = 3 * (y * self.width + x)
        r, g, b = self.data[i:i + 3]
        return (r << 16) | (g << 8) | b

    def save(self, path, crop=None):
        """Writes a PNG, optionally cropped to (x, y, width, height)."""
        args = [CONVERT, "ppm:-"]
        if crop:
            args += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]), "+repage"]
        subprocess.run(args + ["png:" + path], input=self.ppm, check=True, timeout=60)


def screenshot():
    return Screenshot(run([IMPORT, "-window", "root", "-depth", "8", "ppm:-"], timeout=60).stdout)


def read_text(region, shot=None):
    """What tesseract reads in (x, y, width, height) of the screen."""
    shot = shot or screenshot()
    with tempfile.TemporaryDirectory() as directory:
        image = os.path.join(directory, "region.png")
        x, y, width, height = region
        subprocess.run([CONVERT, "ppm:-", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                        "-colorspace", "Gray", "-negate", "-resize", "300%", "png:" + image],
                       input=shot.ppm, check=True, timeout=60)
        result = run(["tesseract", image, "stdout", "--psm", "6"], timeout=120)
    return result.stdout.decode(errors="replace")


def wait_for_text(text, region, timeout=60):
    """Waits until text appears in that screen region; returns all that was read."""
    seen = {"text": ""}

    def found():
        seen["text"] = read_text(region)
        return text in seen["text"]

    try:
        wait_until(found, timeout, "%r on screen" % text, interval=0.5)
    except DriverError as e:
        raise DriverError("%s; last read: %r" % (e, seen["text"]))
    return seen["text"]


#==============================================================================
def save_window_shot(path):
    """Starts the program, waits for its ready line and saves its framed window."""
    wait_for_no_instance()
    with Program() as program:
        window = find_window(program)
        park_pointer()
        g = geometry(window)
        # The log's first line, once the component is painted.
        margin = facts.LAYOUT["margin"]
        wait_for_text(facts.log_text("ready").split(".")[0],
                      (g.x + margin, g.y + g.height - facts.log_top_from_bottom(), g.width - 2 * margin, 40))
        screenshot().save(path, crop=(g.outer_x, g.outer_y, g.outer_width, g.outer_height))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "window-shot":
        save_window_shot(sys.argv[2])
    else:
        sys.exit(__doc__)
