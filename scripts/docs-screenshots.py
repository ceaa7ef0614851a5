#!/usr/bin/env python3
"""Takes the README's screenshots of the real program on the rig's display:
at start, after Generate, after Export WAVs (the folder dialog answered by a
stub that picks /tmp/Tarnwell-export), the window while it measures, and the
Impulse Response window after a measurement through the rig's known system.

Then the Impulse Response window's views (docs/ir-*.png), of recordings made
here from the exported sweep with fixed seeds and opened with Open
Recording...: two seats in one room ("Seat 1" and "Seat 2": a loudspeaker
with a little distortion in the bass, early reflections and a reverberant
tail) and the loudspeaker close up ("Near field"). The two seats overlaid in
the envelope (zoomed in on the start, the direct sound marked, the pointer's
readout) and the magnitude response; Seat 1's room acoustics, distortion and
gated response and spectrogram; the near field's phase and group delay.

usage: TARNWELL_EXE=build/release/Tarnwell /usr/bin/python3 scripts/docs-screenshots.py [OUT_DIR]
(needs the whole rig, scripts/rig/all.sh, for DISPLAY and the audio device,
and a private /var/tmp: see the README; numpy and SciPy; OUT_DIR defaults to
docs/; on a failure the screen is saved as tarnwell-shots-failed.png in the
temporary folder)
"""

import os
import shutil
import sys
import tempfile
import time

import numpy
import scipy.io.wavfile
import scipy.signal

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "system"))
import tarnwell_driver as driver  # noqa: E402
import test_export_and_play as e2e  # noqa: E402
import zenity_stub  # noqa: E402

RATE = 48000
IR_WINDOW = "Impulse Response"

# The measurement list's rows: the name's line (its box beside it), then the
# settings' lines (MeasurementList::rowHeight, nameHeight).
LIST_ROW_HEIGHT, LIST_NAME_HEIGHT = 72, 18

# The views' shots are taken at this size of the window's client area.
VIEW_WIDTH, VIEW_HEIGHT = 1200, 1000

# The tabs under the time plot, by the middle of each tab's button, from the
# bar's left edge (the tab bar's default look at the view's font).
TABS = {"Magnitude": 33, "Phase": 95, "Group delay": 158, "Gated": 220,
        "Room acoustics": 292, "Distortion": 372, "Spectrogram": 434}


#==============================================================================
def room_impulse_response(direct_ms, gain, reflections, seed, tail=0.03):
    """A loudspeaker in a room: the direct sound at its delay and gain, early
    reflections (ms after the direct sound, gain re it), and a diffuse tail,
    as loud at every seat, that decays by 60 dB in 0.9 s in the bass, 0.6 s in the mid and 0.4 s in
    the treble, all through the loudspeaker's own band (40 Hz to 18 kHz)."""
    rng = numpy.random.default_rng(seed)
    length = int(1.6 * RATE)
    h = numpy.zeros(length)
    direct = int(round(direct_ms * RATE / 1000.0))
    h[direct] = gain
    for after_ms, relative in reflections:
        h[direct + int(round(after_ms * RATE / 1000.0))] += gain * relative

    t = numpy.arange(length - direct) / RATE
    onset = numpy.clip(t / 0.02, 0.0, 1.0)  # the tail builds up over its first 20 ms
    for (low, high), rt60 in (((None, 250.0), 0.9), ((250.0, 4000.0), 0.6), ((4000.0, None), 0.4)):
        noise = rng.standard_normal(len(t))
        if low is None:
            sos = scipy.signal.butter(4, high, "lowpass", fs=RATE, output="sos")
        elif high is None:
            sos = scipy.signal.butter(4, low, "highpass", fs=RATE, output="sos")
        else:
            sos = scipy.signal.butter(4, (low, high), "bandpass", fs=RATE, output="sos")
        band = scipy.signal.sosfilt(sos, noise)
        h[direct:] += tail * onset * band * 10.0 ** (-3.0 * t / rt60)

    loudspeaker = numpy.vstack([scipy.signal.butter(2, 40.0, "highpass", fs=RATE, output="sos"),
                                scipy.signal.butter(2, 18000.0, "lowpass", fs=RATE, output="sos")])
    return scipy.signal.sosfilt(loudspeaker, h)


def loudspeaker_drive(sweep):
    """The sweep as a loudspeaker's cone moves to it: its excursion (the
    signal below 80 Hz, where the cone moves most) bent by a small second and
    third order term, so that the distortion rises towards the bass."""
    excursion = scipy.signal.sosfilt(scipy.signal.butter(1, 80.0, "lowpass", fs=RATE, output="sos"), sweep)
    return sweep + 0.06 * excursion ** 2 + 0.08 * excursion ** 3


def write_room_recordings(sweep_file, folder):
    """Two seats in one room and the loudspeaker close up (its direct sound
    far above the room's), recorded with the exported sweep (24-bit, read
    back as floats): 32-bit float WAVs, with a little noise. Returns the
    three paths."""
    rate, data = scipy.io.wavfile.read(sweep_file)
    if rate != RATE:
        raise driver.DriverError("the exported sweep is at %d Hz" % rate)
    sweep = data.astype(numpy.float64) / 2.0 ** 31 if data.dtype == numpy.int32 else data.astype(numpy.float64)
    drive = loudspeaker_drive(sweep)
    rng = numpy.random.default_rng(7)
    takes = ((("seat_1.wav", room_impulse_response(4.0, 0.5, ((7.0, 0.45), (11.5, -0.3), (16.0, 0.25)), 1)),
              ("seat_2.wav", room_impulse_response(9.0, 0.3, ((3.5, 0.6), (8.0, 0.4), (13.0, -0.35)), 2))),
             (("near_field.wav", room_impulse_response(1.0, 1.0, (), 3, tail=0.00005)),))
    paths = []
    for seats in takes:
        recordings = [scipy.signal.fftconvolve(drive, h)[:len(sweep)] for _, h in seats]
        # One gain for a microphone's seats: the louder at -6 dBFS.
        scale = 0.5 / max(numpy.max(numpy.abs(r)) for r in recordings)
        for (name, _), recorded in zip(seats, recordings):
            recorded = scale * recorded + 10.0 ** (-115.0 / 20.0) * rng.standard_normal(len(recorded))
            path = os.path.join(folder, name)
            scipy.io.wavfile.write(path, RATE, recorded.astype(numpy.float32))
            paths.append(path)
    return paths


#==============================================================================
class ViewDriver:
    """Where the Impulse Response window's parts are, from its layout: the
    list on the left, the time plot over the top 42 % of the rest, a row of
    controls, then the tabs."""

    def __init__(self, view):
        self.view = view

    def layout(self):
        g = driver.geometry(self.view)
        inner_top, inner_bottom = 8 + 26, g.height - 8 - 32 - 6 - 20 - 20
        list_width = min(250, (g.width - 16) // 3)
        plots_left = 8 + list_width + 8
        time_height = (inner_bottom - inner_top) * 42 // 100
        return {"g": g, "inner_top": inner_top, "inner_bottom": inner_bottom, "list_width": list_width,
                "plots_left": plots_left, "time_height": time_height,
                "tab_top": inner_top + time_height + 26}

    def region(self, left, top, width, height):
        g = driver.geometry(self.view)
        return (g.x + left, g.y + top, width, height)

    def click(self, x, y):
        g = driver.geometry(self.view)
        driver.click(g.x + x, g.y + y)

    def wait_for(self, text, region, timeout=60):
        """Waits for text in the region, with OCR's usual misreadings of a
        1 (l, I, |) forgiven."""
        seen = {"text": ""}

        def ones(words):
            return words.replace("l", "1").replace("I", "1").replace("|", "1")

        def found():
            seen["text"] = driver.read_text(self.region(*region))
            return ones(text) in ones(seen["text"])

        try:
            driver.wait_until(found, timeout, "%r on screen" % text, interval=0.5)
        except driver.DriverError as e:
            raise driver.DriverError("%s; last read: %r" % (e, seen["text"]))

    def open_tab(self, name, title):
        """Clicks the tab and waits for its content's title (or a word of it)."""
        at = self.layout()
        self.click(at["plots_left"] + TABS[name], at["tab_top"] + 12)
        driver.park_pointer()
        width = at["g"].width - at["plots_left"] - 8
        self.wait_for(title, (at["plots_left"], at["tab_top"] + 24, width, 60))

    def wait_for_spectrogram(self, timeout=60):
        """Waits for the spectrogram's image: its message gone, and along the
        image's middle row a column (the direct sound's) near the top of the
        colour scale."""
        at = self.layout()
        right = at["g"].width - 8
        top = at["tab_top"] + 24 + 24
        left, bottom = at["plots_left"] + 48, at["inner_bottom"] - 36
        image = (left, top, right - 58 - left, bottom - top)

        def brightest(shot):
            g = driver.geometry(self.view)
            y = g.y + (top + bottom) // 2
            return max(0.299 * (p >> 16) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF)
                       for p in (shot.pixel(g.x + x, y) for x in range(left + 1, right - 58 - 1)))

        def drawn():
            shot = driver.screenshot()
            return brightest(shot) > 200 and "Computing" not in driver.read_text(self.region(*image), shot)

        driver.wait_until(drawn, timeout, "the spectrogram's image", interval=0.5)

    def rename_selected(self, name):
        at = self.layout()
        self.click(8 + (at["list_width"] - 86) // 2, at["inner_bottom"] - 14)
        driver.run(["xdotool", "key", "ctrl+a"])
        driver.run(["xdotool", "type", "--delay", "30", name])
        driver.run(["xdotool", "key", "Return"])
        driver.park_pointer()
        self.wait_for(name + " 48000 Hz", (0, 0, at["g"].width, at["inner_top"]))

    def select_row(self, row, name):
        at = self.layout()
        self.click(8 + 22 + 60, at["inner_top"] + LIST_ROW_HEIGHT * row + LIST_NAME_HEIGHT // 2)
        driver.park_pointer()
        self.wait_for(name + " 48000 Hz", (0, 0, at["g"].width, at["inner_top"]))

    def toggle_shown(self, row):
        """Clicks the row's box: shown in the plots, or not."""
        at = self.layout()
        self.click(8 + 11, at["inner_top"] + LIST_ROW_HEIGHT * row + 1 + LIST_NAME_HEIGHT // 2)
        driver.park_pointer()
        time.sleep(0.5)

    def set_gate(self, start_ms, end_ms):
        """Types the gate's start and end into its fields (the two bars left of
        the shape's box, right-aligned in the row of controls)."""
        at = self.layout()
        right = at["g"].width - 8
        y = at["inner_top"] + at["time_height"] + 13
        for value, middle in ((start_ms, right - 110 - 4 - 70 - 4 - 35), (end_ms, right - 110 - 4 - 35)):
            self.click(middle, y)
            driver.run(["xdotool", "key", "ctrl+a"])
            driver.run(["xdotool", "type", "--delay", "30", "%.2f" % value])
            driver.run(["xdotool", "key", "Return"])
            driver.park_pointer()


def shoot(of, out, name):
    g = driver.geometry(of)
    driver.screenshot().save(os.path.join(out, name), crop=(g.outer_x, g.outer_y, g.outer_width, g.outer_height))


def place(window, width, height):
    """Brings the window to the front, sized and near the screen's top left."""
    driver.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
    driver.run(["xdotool", "windowsize", "--sync", str(window), str(width), str(height)], check=False)
    driver.run(["xdotool", "windowmove", "--sync", str(window), "20", "20"], check=False)
    driver.wait_until(lambda: driver.geometry(window)[2:4] == (width, height), 30, "the window's new size")
    wait_for_settled(window)


def wait_for_settled(window):
    seen = {"g": None}

    def settled():
        g = driver.geometry(window)
        same, seen["g"] = g == seen["g"], g
        return same

    driver.wait_until(settled, 30, "the window's place to settle", interval=0.5)


#==============================================================================
def main_window_shots(program, out):
    """The main window from start to a measurement, and the measurement's
    view; returns both windows."""
    window = driver.find_window(program)
    ui = e2e.ExportAndPlayTests()
    ui.window = window
    driver.park_pointer()

    def shot(name, of=window):
        shoot(of, out, name)

    ui.wait_for_log("Tarnwell ready")
    shot("window-start.png")
    ui.generate()
    ui.wait_for_log("Zero-cross trim")
    shot("window-generated.png")
    ui.press("Export WAVs")
    ui.wait_for_log("Export complete:")
    ui.wait_for_buttons(export=True)
    shot("window-exported.png")

    # Measure, at the button's place in the row's middle.
    g = driver.geometry(window)
    driver.click(g.x + 264 + 50, g.y + g.height - 172 + 20)
    driver.park_pointer()
    # Some way in: the progress bar and the input meter under way.
    driver.wait_for_text("s left", (g.x + 520, g.y + g.height - 172, g.width - 700, 40))
    time.sleep(2.0)
    shot("window-measuring.png")
    view = driver.find_window(program, IR_WINDOW, timeout=e2e.SIGNAL_SECONDS + 180)
    # Beside the main window there is no room for it on the rig's
    # screen: shown at its own default size instead.
    wait_for_settled(view)
    place(view, 1060, 700)
    g = driver.geometry(view)
    driver.wait_for_text("Magnitude response", (g.x, g.y, g.width, g.height))
    shot("window-impulse-response.png", view)
    return window, view


def view_shots(window, view, out, export_dir, work, bin_dir, calls):
    """The Impulse Response window's views, of the recordings made here
    (written into work, opened by the stub in bin_dir that logs to calls)."""
    # The rig's measurement taken out of the list first (it is selected,
    # and Remove sits under the list).
    ir = ViewDriver(view)
    at = ir.layout()
    ir.click(8 + at["list_width"] - 40, at["inner_bottom"] - 14)
    driver.park_pointer()
    ir.wait_for("No impulse response yet", (0, 0, at["g"].width, 34))
    takes = write_room_recordings(os.path.join(export_dir, "Tarnwell_sweep.wav"), work)
    for path, heading, name in zip(takes, ("Recording seat_1", "Recording seat_2", "Recording near_field"),
                                   ("Seat 1", "Seat 2", "Near field")):
        # The main window's button, with the main window in front.
        zenity_stub.install(bin_dir, calls, path)
        driver.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
        main = driver.geometry(window)
        driver.click(main.x + 510 + 70, main.y + main.height - 172 + 20)
        driver.park_pointer()
        ir.wait_for(heading, (0, 0, driver.geometry(view).width, 34), timeout=120)
        driver.run(["xdotool", "windowactivate", "--sync", str(view)], check=False)
        ir.rename_selected(name)

    # Larger than its default, for plots that read well on a page;
    # the two seats overlaid, the first selected.
    place(view, VIEW_WIDTH, VIEW_HEIGHT)
    ir.toggle_shown(2)
    ir.select_row(0, "Seat 1")
    at = ir.layout()
    g = driver.geometry(view)

    def view_shot(name):
        shoot(view, out, name)

    # The envelope zoomed in on its first 70 ms or so (the wheel,
    # horizontally, about the plot's left edge), the pointer on
    # the early reflections for the readout.
    left, right = at["plots_left"] + 48, g.width - 8 - 14
    middle = at["inner_top"] + at["time_height"] // 2
    ir.open_tab("Magnitude", "Magnitude")

    def zoom_in_on_the_start():
        driver.move_pointer(g.x + left + 2, g.y + middle)
        driver.run(["xdotool", "keydown", "shift"])
        try:
            for _ in range(14):
                driver.run(["xdotool", "click", "4"])
                time.sleep(0.05)
        finally:
            driver.run(["xdotool", "keyup", "shift"])
        driver.park_pointer()
        time.sleep(0.5)

    def show_the_whole_envelope():
        # The plot keeps its zoom from tab to tab; a double-click shows the whole.
        driver.move_pointer(g.x + (left + right) // 2, g.y + middle)
        driver.run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"])
        driver.park_pointer()
        time.sleep(0.5)

    zoom_in_on_the_start()
    driver.move_pointer(g.x + left + (right - left) * 17 // 100, g.y + middle - at["time_height"] // 6)
    time.sleep(1.0)
    view_shot("ir-envelope.png")
    driver.park_pointer()
    time.sleep(0.5)
    view_shot("ir-magnitude.png")
    show_the_whole_envelope()
    ir.open_tab("Room acoustics", "Octave bands")
    view_shot("ir-room-acoustics.png")
    ir.open_tab("Distortion", "Channel")
    view_shot("ir-distortion.png")

    # Seat 1 alone, gated between its direct sound and its first
    # reflection (11 ms).
    ir.toggle_shown(1)
    ir.set_gate(3.0, 10.5)
    ir.open_tab("Gated", "3.00 to 10.50 ms")
    zoom_in_on_the_start()
    view_shot("ir-gated.png")

    # Seat 1's spectrogram under its whole envelope: the direct sound, the
    # early reflections and the decay, longer in the bass.
    show_the_whole_envelope()
    ir.open_tab("Spectrogram", "Spectrogram")
    ir.wait_for_spectrogram()
    view_shot("ir-time-frequency.png")

    # The loudspeaker close up alone: its phase and group delay.
    ir.toggle_shown(0)
    ir.toggle_shown(2)
    ir.select_row(2, "Near field")
    ir.open_tab("Phase", "Phase")
    view_shot("ir-phase.png")
    ir.open_tab("Group delay", "Group delay")
    view_shot("ir-group-delay.png")


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "docs"))
    driver.require_display()
    export_dir = "/tmp/Tarnwell-export"
    shutil.rmtree(export_dir, True)
    os.makedirs(export_dir)
    work = tempfile.mkdtemp(prefix="tarnwell-shots-")
    try:
        bin_dir, calls = os.path.join(work, "bin"), os.path.join(work, "calls")
        zenity_stub.install(bin_dir, calls, export_dir)
        # The measurement records the rig's known system: a delay and a reflection.
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                   TARNWELL_CAPTURE_PCM="tarnwell_rig_capture_system")
        driver.wait_for_no_instance()
        with driver.Program(env=env) as program:
            try:
                window, view = main_window_shots(program, out)
                view_shots(window, view, out, export_dir, work, bin_dir, calls)
            except Exception:
                # What the screen showed when a step failed, to see why.
                failed = os.path.join(tempfile.gettempdir(), "tarnwell-shots-failed.png")
                driver.screenshot().save(failed)
                print("the screen at the failure: " + failed, file=sys.stderr)
                raise
    finally:
        shutil.rmtree(work, True)

if __name__ == "__main__":
    main()
