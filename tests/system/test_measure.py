"""The real program measures as a user measures: Generate, Measure, the
Impulse Response window, its two exports; twice through the rig's known
system (scripts/rig/audio.sh, tests/rig/RigLoop.c), Stop in the middle, and
closing the window while it records. The exported files are read back by
SciPy and sox, and the window's picture is checked where its plots must be.

Needs both rigs, numpy and SciPy (run it with /usr/bin/python3), and in the
environment TARNWELL_EXE and TARNWELL_REFERENCE_SWEEP.

Run one case: /usr/bin/python3 test_measure.py MeasureTests.test_measure_twice_and_export
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import numpy
import scipy.io.wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarnwell_driver as driver  # noqa: E402
import test_export_and_play as e2e  # noqa: E402
import analyse_recording as ar  # noqa: E402

RATE = 48000
# The known system's taps on channel 1, against the wire on channel 2.
DIRECT_DELAY, DIRECT_GAIN = 240, 0.5
REFLECTION_DELAY, REFLECTION_GAIN = 720, -0.25

IR_WINDOW = "Impulse Response"
PLOT_FRAME = 0x808080
PLOT_BACKGROUND = 0x1A1A1A


def period_slip(recorded, sweep, delay):
    """Whether the wire's recording is the sweep at `delay` up to some sample
    and from there on the sweep moved by whole periods of the rig (1024
    samples): a period its unreal-time server dropped or repeated, which the
    rig's JACK log does not always show."""
    expected = numpy.zeros(len(recorded), dtype=numpy.float32)
    expected[delay:delay + len(sweep)] = sweep[:max(0, len(recorded) - delay)]
    wrong = numpy.flatnonzero(recorded != expected)
    if len(wrong) == 0:
        return False
    at = int(wrong[0])
    for periods in (-4, -3, -2, -1, 1, 2, 3, 4):
        moved = numpy.zeros(len(recorded), dtype=numpy.float32)
        start = delay + 1024 * periods
        source = sweep[max(0, -start):]
        begin = max(0, start)
        moved[begin:begin + len(source)] = source[:max(0, len(recorded) - begin)]
        window = slice(at, min(len(recorded), at + 4800))
        if numpy.array_equal(recorded[window], moved[window]):
            return True
    return False


# The sweep a measurement made with the window's default settings keeps, as
# measurement.json's "sweep" names its settings and counts.
DEFAULT_SWEEP = {"type": "exponential", "start": 20.0, "end": 20000.0, "duration": 10.0,
                 "preSilence": 0.0, "postSilence": 3.0, "fadeIn": 0.05, "fadeOut": 0.0,
                 "fadeShape": "tukey", "level": -3.0, "rate": 48000.0, "bits": 24,
                 "preSilenceSamples": 0, "activeSamples": e2e.INVERSE_FRAMES,
                 "postSilenceSamples": e2e.SWEEP_FRAMES - e2e.INVERSE_FRAMES, "trimmedSamples": 0}


class MeasureTests(e2e.ExportAndPlayTests):
    """Reuses the export-and-play driving (window, log, buttons, zenity stub)."""

    # Not its parent's cases: they run as their own tests.
    test_export_then_play = None
    test_closing_the_window_while_playing_ends_the_program_cleanly = None

    def setUp(self):
        os.environ["TARNWELL_CAPTURE_PCM"] = "tarnwell_rig_capture_system"
        self.addCleanup(os.environ.pop, "TARNWELL_CAPTURE_PCM", None)
        super().setUp()

    def button(self, name):
        g = self.g
        top = g.y + g.height - 172
        if name == "Measure":
            return (g.x + 264, top, 100, 40)
        if name == "Audio Settings...":
            return (g.x + 372, top, 130, 40)
        if name == "Open Recording...":
            return (g.x + 510, top, 140, 40)
        if name == "Open Measurement...":
            return (g.x + 658, top, 150, 40)
        return super().button(name)

    def wait_for_measure_button(self, enabled, timeout=120):
        def matches():
            self.g = driver.geometry(self.window)
            return self.enabled(driver.screenshot(), "Measure") == enabled
        driver.wait_until(matches, timeout, "Measure %s" % ("enabled" if enabled else "disabled"), interval=0.5)

    def measure(self):
        """Presses Measure and waits for the Impulse Response window to show
        the result (it was hidden before, and covers the main window)."""
        self.assertEqual(driver.visible_windows(IR_WINDOW), [])
        self.press("Measure")
        self.wait_for_measure_button(False, timeout=60)
        return driver.find_window(self.program, IR_WINDOW, timeout=e2e.SIGNAL_SECONDS + 180)

    def hide_view(self, window):
        """Its close button only hides it, until the next result. A click that
        arrives while the window manager is still busy with the window (it
        has just been raised) can go astray, so a few tries are allowed."""
        for attempt in range(4):
            x, y = driver.close_button_centre(driver.geometry(window))
            driver.click(x, y)
            driver.park_pointer()
            try:
                driver.wait_until(lambda: driver.visible_windows(IR_WINDOW) == [], 5, "the view to hide")
                return
            except driver.DriverError:
                if attempt == 3:
                    raise

    def press_in_view(self, window, name, target):
        """The view's buttons sit at its bottom left: Export IR, then Export
        Recording. A freshly shown window may still be moving under the window
        manager, so the click waits for its place to settle, and is repeated
        when neither the folder dialog nor the target file answered it."""
        asked = len(e2e.zenity_stub.calls(self.zenity_log))
        path = os.path.join(self.out_dir, target)

        def answered():
            return len(e2e.zenity_stub.calls(self.zenity_log)) > asked or os.path.exists(path)

        for attempt in range(4):
            self.wait_for_settled(window)
            g = driver.geometry(window)
            x = {"Export IR": 8 + 50, "Export Recording": 114 + 65, "Save Measurement...": 366 + 75}[name]
            driver.click(g.x + x, g.y + g.height - 8 - 16)
            driver.park_pointer()
            try:
                driver.wait_until(answered, 20, "%s to answer" % name, interval=0.25)
                return
            except driver.DriverError:
                if attempt == 3:
                    raise driver.DriverError("%s never answered; the program said:\n%s"
                                             % (name, self.program.output()[-3000:]))

    def check_sweep(self, sweep):
        self.assertEqual({k: sweep[k] for k in DEFAULT_SWEEP}, DEFAULT_SWEEP)
        # Beside them, the band as read from the sweep's samples.
        self.assertAlmostEqual(sweep["lowFrequency"], 20.0, delta=0.01)
        self.assertTrue(sweep["exponential"])
        inverse = sweep["inverse"]
        self.assertEqual((inverse["samples"], inverse["envelope"]), (e2e.INVERSE_FRAMES, "exponential"))
        # exp(-i / D) falls by ln(f2 / f1) nepers over the inverse: -60 dB for 20 Hz to 20 kHz.
        self.assertAlmostEqual(inverse["decaySamples"], e2e.INVERSE_FRAMES / numpy.log(1000.0), places=6)

    def wait_for_settled(self, window):
        seen = {"g": None}

        def settled():
            g = driver.geometry(window)
            same, seen["g"] = g == seen["g"], g
            return same

        driver.wait_until(settled, 30, "the view's place to settle", interval=0.5)

    def wait_for_file(self, name, timeout=120):
        path = os.path.join(self.out_dir, name)

        seen = {"size": -1}

        def written():
            # The exporter claims the name first and fills it afterwards, and
            # the header's sizes are right only at the end: complete once it
            # reads with samples and has stopped growing.
            size = os.path.getsize(path) if os.path.exists(path) else -1
            stable, seen["size"] = size == seen["size"], size
            if size < 44 or not stable:
                return False
            try:
                return len(scipy.io.wavfile.read(path)[1]) > 0
            except Exception:  # noqa: BLE001 - any half-written file
                return False

        try:
            driver.wait_until(written, timeout, name, interval=0.5)
        except driver.DriverError as e:
            raise driver.DriverError("%s; the program said:\n%s" % (e, self.program.output()[-3000:]))
        return path

    def read_float_wav(self, path):
        rate, data = scipy.io.wavfile.read(path)
        self.assertEqual(rate, RATE)
        self.assertEqual(data.dtype, numpy.float32, path)
        self.assertEqual(e2e.wav_header(path)[2:4], (32, "Floating Point PCM"))
        return data if data.ndim == 2 else data[:, numpy.newaxis]

    def check_picture(self, window):
        """The two plots' frames where the view's layout puts them, dark inside,
        with the green first channel drawn in the envelope and the response."""
        g = driver.geometry(window)
        shot = driver.screenshot()
        # The list of measurements on the left; the time plot over the top 42 %
        # of the rest, then a row of controls and the tabs (their bar 24 high).
        inner_top, inner_bottom = 8 + 26, g.height - 8 - 32 - 6 - 20 - 20
        plots_left = 8 + min(250, (g.width - 16) // 3) + 8
        time_height = (inner_bottom - inner_top) * 42 // 100
        tab_top = inner_top + time_height + 26 + 24
        left, right = plots_left + 48, g.width - 8 - 14
        for name, top, bottom in (("envelope", inner_top + 24, inner_top + time_height - 36),
                                  ("magnitude", tab_top + 24, inner_bottom - 36)):
            middle = (top + bottom) // 2
            self.assertEqual(shot.pixel(g.x + left, g.y + middle), PLOT_FRAME, name + " frame, left")
            self.assertEqual(shot.pixel(g.x + right - 1, g.y + middle), PLOT_FRAME, name + " frame, right")
            self.assertEqual(shot.pixel(g.x + (left + right) // 2, g.y + top), PLOT_FRAME, name + " frame, top")
            self.assertEqual(shot.pixel(g.x + (left + right) // 2, g.y + bottom - 1), PLOT_FRAME, name + " frame, bottom")
            green = 0
            for y in range(top + 2, bottom - 2):
                for x in range(left + 2, right - 2, 2):
                    p = shot.pixel(g.x + x, g.y + y)
                    r, gg, b = p >> 16, (p >> 8) & 0xFF, p & 0xFF
                    # Any curve's colour: measurements accumulate, each its own.
                    if max(r, gg, b) - min(r, gg, b) > 60:
                        green += 1
            self.assertGreater(green, (right - left) // 8, name + ": no curve drawn")
        return shot, g

    #==========================================================================
    def test_measure_twice_and_export(self):
        self.generate()
        xruns_before = ar.rig_xruns()
        delays = []
        for run in range(2):
            window = self.measure()
            name = "Tarnwell_ir.wav" if run == 0 else "Tarnwell_ir_1.wav"
            self.press_in_view(window, "Export IR", name)
            path = self.wait_for_file(name)
            ir = self.read_float_wav(path)
            self.assertEqual(ir.shape[1], 2)

            # Channel 2 is the wire: the rig's latency. Channel 1 the known
            # system on it: the direct sound at its delay and gain, the
            # reflection with its sign.
            latency = int(numpy.argmax(numpy.abs(ir[:, 1])))
            direct = int(numpy.argmax(numpy.abs(ir[:, 0])))
            self.assertGreater(latency, 0)
            self.assertEqual(direct, latency + DIRECT_DELAY)
            self.assertAlmostEqual(ir[direct, 0] / ir[latency, 1], DIRECT_GAIN, delta=0.005)
            self.assertAlmostEqual(ir[latency + REFLECTION_DELAY, 0] / ir[direct, 0],
                                   REFLECTION_GAIN / DIRECT_GAIN, delta=0.005)
            delays.append(latency)
            if run == 0:
                self.hide_view(window)
                self.assertIn("Impulse response: channel 2 peak", self.wait_for_log("Impulse response: channel 2"))
                self.wait_for_measure_button(True)

        # The stream stays open between the two, so the delay must not move;
        # unless the rig dropped a period meanwhile, which moves any device's
        # latency by that period. Its JACK server runs without real-time
        # scheduling and logs each cycle it missed; under a sanitized program
        # the latency has been seen to move with nothing logged at all.
        # Without a reference (the window's default) the delay holds only up
        # to the rig's period: its server can slip one with nothing logged.
        # The reference's own delays are compared in-process and through
        # tarnwell-cli (MeasureCommandTests), where they must be equal.
        dropped = ar.rig_xruns() - xruns_before
        slipped = delays[1] != delays[0] and (delays[1] - delays[0]) % 1024 == 0
        if dropped == 0 and not slipped and not os.environ.get("TARNWELL_SANITIZED"):
            self.assertEqual(delays[0], delays[1], "the delay changed between two measurements")
        else:
            print("the rig may have dropped a period between the measurements (%d xruns logged, delays %r); "
                  "their equality is not checked this time" % (dropped, delays), file=sys.stderr)
        shot, g = self.check_picture(window)
        if os.environ.get("TARNWELL_DOCS_SHOT"):
            shot.save(os.environ["TARNWELL_DOCS_SHOT"], crop=(g.outer_x, g.outer_y, g.outer_width, g.outer_height))

        # The raw recording: the sweep through the wire on channel 2, sample for sample.
        self.press_in_view(window, "Export Recording", "Tarnwell_recording.wav")
        recording = self.read_float_wav(self.wait_for_file("Tarnwell_recording.wav"))
        self.assertEqual(recording.shape[1], 2)
        sweep = numpy.asarray(self.reference_sweep, dtype=numpy.float32)
        self.assertGreaterEqual(len(recording), delays[1] + len(sweep))
        exact = numpy.array_equal(recording[delays[1]:delays[1] + len(sweep), 1], sweep)
        if not exact and (ar.rig_xruns() != xruns_before or os.environ.get("TARNWELL_SANITIZED")
                          or period_slip(recording[:, 1], sweep, delays[1])):
            # A period the rig really dropped mid-sweep: what the reference
            # tests (tests/ui, MeasureCommandTests) are for.
            print("the rig dropped a period during the measurement; the recording is not compared", file=sys.stderr)
        else:
            numpy.testing.assert_array_equal(recording[delays[1]:delays[1] + len(sweep), 1], sweep)
            self.assertEqual(numpy.count_nonzero(recording[:delays[1], 1]), 0)

        calls = e2e.zenity_stub.calls(self.zenity_log)
        self.assertEqual(len(calls), 1, "the exports asked for the folder more than once: %r" % calls)

        # Saved, the second measurement says how it was taken and what the
        # command line says of it; tarnwell-cli analyzes it as its exported IR.
        saved = os.path.join(self.out_dir, "seat_measurement.zip")
        self.answer_dialogs_with(saved)
        self.press_in_view(window, "Save Measurement...", "seat_measurement.zip")
        self.wait_for_log("Measurement saved:")
        with zipfile.ZipFile(saved) as z:
            description = json.loads(z.read("measurement.json"))
        device = description["device"]
        self.assertEqual(set(device), {"type", "name", "sampleRate", "bufferSize"})
        self.assertIn(device["type"], ("ALSA", "JACK"))
        self.assertNotEqual(device["name"], "")
        self.assertEqual(device["sampleRate"], RATE)
        self.assertGreater(device["bufferSize"], 0)
        self.assertEqual((description["outputChannel"], description["inputChannels"]), (1, [1, 2]))
        self.assertIsNone(description["reference"])
        self.assertEqual(description["repeats"], 1)
        # The sweep it was made with, every setting, and its inverse.
        self.check_sweep(description["sweep"])
        curves = description["analysis"]["distortionCurves"]
        self.assertEqual(len(curves), 2)
        self.assertTrue(all(len(c["points"]) > 0 for c in curves))
        report = description["analysis"]["deconvolve"]
        self.assertEqual(report["impulseResponse"], "impulse_response.wav")
        self.assertEqual([c["peakSample"] for c in report["channels"]], [delays[1] + DIRECT_DELAY, delays[1]])
        self.assertEqual(len(description["analysis"]["roomAcoustics"]["octave"]["channels"]), 2)
        self.assertEqual(len(description["analysis"]["roomAcoustics"]["third"]["channels"]), 2)
        cli = os.environ["TARNWELL_CLI"]
        analysed = [subprocess.run([cli, "analyze", path, "--json"], capture_output=True, text=True, timeout=300)
                    for path in (saved, os.path.join(self.out_dir, "Tarnwell_ir_1.wav"))]
        self.assertEqual([a.returncode for a in analysed], [0, 0], analysed[0].stderr + analysed[1].stderr)
        self.assertEqual(analysed[0].stdout, analysed[1].stdout)
        self.hide_view(window)
        self.close_window()

    def test_stop_cancels_and_closing_while_measuring_ends_cleanly(self):
        self.generate()
        self.press("Measure")
        self.wait_for_buttons(timeout=60, stop=True, play=False)
        time.sleep(1.0)
        self.press("Stop")
        self.assertIn("nothing was kept", self.wait_for_log("Measurement stopped"))
        self.wait_for_buttons(timeout=60, stop=False, play=True)
        self.assertEqual(driver.visible_windows(IR_WINDOW), [])

        # Measuring again, and closing the window half-way.
        self.press("Measure")
        self.wait_for_buttons(timeout=60, stop=True, play=False)
        time.sleep(1.0)
        self.close_window()


    #==========================================================================
    def choose_rate(self, key):
        """Focuses the Sample Rate box without its menu (a click opens it,
        Escape closes it again) and moves by one item with the key."""
        g = self.g = driver.geometry(self.window)
        width = g.width - 16
        column = width // 3
        label = min(110, (column - 40) // 3)
        control = max(10, column - 40 - label)
        x = g.x + 8 + column + 8 + label + control // 2
        y = g.y + 38 + 298 + 14
        driver.click(x, y)
        time.sleep(0.5)
        driver.run(["xdotool", "key", "Escape"])
        time.sleep(0.3)
        driver.run(["xdotool", "key", key])
        driver.park_pointer()

    def answer_dialogs_with(self, path):
        e2e.zenity_stub.install(os.path.join(self.work, "bin"), self.zenity_log, path)

    def test_a_rate_the_device_cannot_run_and_recordings_opened_from_files(self):
        sweep = numpy.asarray(self.reference_sweep, dtype=numpy.float32)

        # The room: the default sweep 10 ms late at half the level, and a
        # reflection 20 ms after it at a quarter, inverted.
        room = numpy.zeros(len(sweep) + RATE // 2, dtype=numpy.float32)
        room[480:480 + len(sweep)] += 0.5 * sweep
        room[1440:1440 + len(sweep)] -= 0.25 * sweep
        room_file = os.path.join(self.work, "room.wav")
        scipy.io.wavfile.write(room_file, RATE, room)

        # At 44100 Hz the rig's device (48000 Hz only) refuses to measure.
        self.choose_rate("Up")
        self.generate()
        self.press("Measure")
        self.assertIn("44100", self.wait_for_log("MEASURE ERROR"))
        self.wait_for_measure_button(True)
        self.assertEqual(driver.visible_windows(IR_WINDOW), [])

        # And a 48000 Hz recording does not fit a 44100 Hz sweep.
        self.answer_dialogs_with(room_file)
        self.press("Open Recording...")
        self.assertIn("nothing is resampled", self.wait_for_log("OPEN ERROR"))
        self.assertEqual(driver.visible_windows(IR_WINDOW), [])

        # Back at 48000 Hz, the room's recording gives the room's response.
        self.choose_rate("Down")
        self.generate()
        self.press("Open Recording...")
        window = driver.find_window(self.program, IR_WINDOW, timeout=120)
        self.answer_dialogs_with(self.out_dir)
        # Named after the recording, not the settings' output name.
        self.press_in_view(window, "Export IR", "room_ir.wav")
        ir = self.read_float_wav(self.wait_for_file("room_ir.wav"))
        self.assertEqual(ir.shape[1], 1)
        self.assertEqual(int(numpy.argmax(numpy.abs(ir[:, 0]))), 480)
        self.assertAlmostEqual(ir[1440, 0] / ir[480, 0], -0.5, delta=0.005)
        self.check_picture(window)
        calls = e2e.zenity_stub.calls(self.zenity_log)
        self.assertIn("--title=Open recording", calls[0])

        # Saved, opened again into the list and exported: the same IR, bit for bit.
        saved = os.path.join(self.out_dir, "room_measurement.zip")
        self.answer_dialogs_with(saved)
        self.press_in_view(window, "Save Measurement...", "room_measurement.zip")
        # The log is read off the screen: its start only, paths misread.
        self.wait_for_log("Measurement saved:")
        with zipfile.ZipFile(saved) as z:
            self.assertEqual(sorted(z.namelist()), ["impulse_response.wav", "measurement.json", "recording.wav"])
            description = json.loads(z.read("measurement.json"))
        self.assertEqual(description["format"], "Tarnwell measurement")
        # An opened recording: no device, channels or repeats to tell.
        for key in ("device", "outputChannel", "inputChannels", "reference", "repeats"):
            self.assertIsNone(description[key], key)
        self.assertEqual(description["analysis"]["deconvolve"]["channels"][0]["peakSample"], 480)
        # Deconvolved with the current sweep: its settings are the ones kept.
        self.check_sweep(description["sweep"])
        self.press("Open Measurement...")
        self.wait_for_log("Measurement opened:")
        self.answer_dialogs_with(self.out_dir)
        self.press_in_view(window, "Export IR", "Tarnwell_ir.wav")
        again = self.read_float_wav(self.wait_for_file("Tarnwell_ir.wav"))
        self.assertEqual(again.astype("<f4").tobytes(), ir.astype("<f4").tobytes())
        self.hide_view(window)
        self.close_window()


class MeasureCommandTests(unittest.TestCase):
    """`tarnwell-cli measure` and `devices` on the rig, with no display: the
    known system on input 1, a wire on input 2, the loopback reference from
    output 2 on input 3 (tarnwell_rig_capture_reference), and the rig's loop
    told to move its latency, add noise or drop a block
    ($TARNWELL_RIG_CONTROL)."""

    def setUp(self):
        self.cli = os.environ["TARNWELL_CLI"]
        self.work = tempfile.mkdtemp(prefix="tarnwell-cli-measure-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env["TARNWELL_CAPTURE_PCM"] = "tarnwell_rig_capture_reference"
        self.env["TARNWELL_RECORD_FILE"] = os.path.join(self.work, "tap.raw")
        self.control("")
        self.addCleanup(self.control, "")

    written = 0

    def control(self, text):
        """Tells the rig's loop, and returns once it has read it (it copies what
        it read to CONTROL.read); a count of its own makes the same settings
        again new contents, which arm a glitch again."""
        path = os.environ["TARNWELL_RIG_CONTROL"]
        MeasureCommandTests.written += 1
        text += "written %d %d\n" % (os.getpid(), MeasureCommandTests.written)
        with open(path + ".new", "w") as f:
            f.write(text)
        os.replace(path + ".new", path)
        deadline = time.monotonic() + 30
        while True:
            try:
                with open(path + ".read") as f:
                    if f.read() == text:
                        return
            except FileNotFoundError:
                pass
            self.assertLess(time.monotonic(), deadline, "the rig's loop did not read its control file")
            time.sleep(0.005)

    def run_cli(self, *args):
        return subprocess.run([self.cli, *args], env=self.env, capture_output=True, text=True, timeout=300)

    def measure(self, *extra):
        return self.run_cli("measure", "--duration", "1", "--post-silence", "0.5", "--folder", self.work,
                            "--name", "take", "--reference", "2:3", "--json", *extra)

    def test_measures_writes_both_files_and_reports_as_json(self):
        delays = []
        for latency in (0, 1024):
            with self.subTest(latency=latency):
                self.control("latency %d\n" % latency)
                done = self.measure("--input-channels", "1,2")
                self.assertEqual(done.returncode, 0, done.stderr)
                report = json.loads(done.stdout)
                for key in ("impulseResponse", "sampleRate", "band", "channels", "warnings", "referenceUsed", "repeats", "dropouts"):
                    self.assertIn(key, report)
                self.assertTrue(report["referenceUsed"])
                self.assertEqual(report["repeats"], 1)
                self.assertEqual(report["warnings"], [], done.stderr)
                self.assertEqual(report["dropouts"], 0)
                self.assertEqual(report["band"]["law"], "exponential")
                # Input 1 the known system, input 2 the wire: delays from the reference.
                self.assertEqual([c["peakSample"] for c in report["channels"]], [DIRECT_DELAY, 0])
                delays.append([c["peakSample"] for c in report["channels"]])
                # Both paths are linear: every harmonic has its noise floor,
                # and none stands above it, so none has a level.
                for channel in report["channels"]:
                    self.assertEqual([h["order"] for h in channel["harmonics"]], [2, 3, 4, 5])
                    for h in channel["harmonics"]:
                        self.assertEqual(set(h), {"order", "levelDb", "noiseFloorDb"})
                        self.assertIsInstance(h["noiseFloorDb"], float, h)
                        self.assertIsNone(h["levelDb"], h)

                # The files, read back by SciPy: the IR's two channels, the recording's three.
                rate, ir = scipy.io.wavfile.read(report["impulseResponse"])
                self.assertEqual(rate, RATE)
                self.assertEqual(ir.dtype, numpy.float32)
                self.assertEqual(ir.shape[1], 2)
                self.assertEqual(int(numpy.argmax(numpy.abs(ir[:, 0]))), DIRECT_DELAY)
                self.assertAlmostEqual(float(ir[REFLECTION_DELAY, 0] / ir[DIRECT_DELAY, 0]),
                                       REFLECTION_GAIN / DIRECT_GAIN, delta=0.01)
                rate, recording = scipy.io.wavfile.read(report["recording"])
                self.assertEqual(recording.shape[1], 3)

        self.assertEqual(delays[0], delays[1])
        # Under free names: the second take did not overwrite the first.
        self.assertEqual(sorted(os.listdir(self.work)),
                         sorted(["tap.raw", "take_ir.wav", "take_recording.wav", "take_ir_1.wav", "take_recording_1.wav"]))

    def test_a_dropped_block_is_flagged_and_plain_text_reports_the_figures(self):
        self.control("latency 2048\nglitch drop 1024 after 24000\n")
        done = self.measure()
        self.assertEqual(done.returncode, 0, done.stderr)
        report = json.loads(done.stdout)
        self.assertGreaterEqual(report["dropouts"], 1)
        self.assertTrue(any(w.startswith("The device dropped or repeated audio during the measurement (near ")
                            for w in report["warnings"]), report["warnings"])
        self.assertIn("Warning: The device dropped or repeated audio", done.stderr)

        self.control("")
        plain = self.run_cli("measure", "--duration", "1", "--post-silence", "0.5", "--folder", self.work,
                             "--name", "plain", "--repeats", "2")
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertIn("No reference: time zero is the moment the sweep's first sample was played", plain.stdout)
        self.assertIn("2 of 2 repeats averaged.", plain.stdout)
        self.assertRegex(plain.stdout, r"Channel 1: peak at sample \d+ \(")
        self.assertIn("Noise floor re the peak: channel 1 ", plain.stdout)
        for order in (2, 3, 4, 5):
            self.assertRegex(plain.stdout, r"Harmonic %d: below the noise floor \(-\d+\.\d\d dB\) relative to the linear response\n" % order)

    def test_the_figures_are_deconvolve_s_for_the_recording(self):
        # The sweep played from files, no reference: deconvolving the written
        # recording against them must report what measure reported.
        made = self.run_cli("generate", "--duration", "1", "--post-silence", "0.5", "--bits", "32",
                            "--folder", self.work, "--name", "s")
        self.assertEqual(made.returncode, 0, made.stderr)
        sweep, inverse = (os.path.join(self.work, "s_%s.wav" % kind) for kind in ("sweep", "inverse"))
        done = self.run_cli("measure", "--sweep", sweep, "--inverse", inverse, "--folder", self.work,
                            "--name", "take", "--input-channels", "1,2", "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        measured = json.loads(done.stdout)
        again = self.run_cli("deconvolve", measured["recording"], "--sweep", sweep, "--inverse", inverse,
                             "--out", os.path.join(self.work, "again_ir.wav"), "--json")
        self.assertEqual(again.returncode, 0, again.stderr)
        deconvolved = json.loads(again.stdout)

        self.assertEqual(set(measured) - set(deconvolved), {"recording", "referenceUsed", "repeats", "dropouts"})
        for key in ("sampleRate", "band", "channels", "warnings"):
            self.assertEqual(measured[key], deconvolved[key], key)
        self.assertEqual(len(measured["channels"]), 2)
        for channel in measured["channels"]:
            self.assertTrue(all(isinstance(h["noiseFloorDb"], float) for h in channel["harmonics"]), channel)

    def test_exit_statuses_and_the_device_list(self):
        cases = [
            (("--repeats", "0"), 2, "Repeats must be from 1 to 16."),
            (("--reference", "2"), 2, "A reference is OUT:IN"),
            (("--input-channels", "1,x"), 2, "Channels are numbers from 1"),
            (("--reference", "1:3"), 2, "The reference needs an output of its own"),
            (("--sweep", "missing.wav"), 2, "--sweep and --inverse go together."),
            (("--name", "../evil"), 2, "plain file name"),
            (("--duration", "-1"), 2, ""),
            (("--input-channels", "9"), 1, "The audio device has no input channel 9 (it offers 3)."),
            (("--device", "ALSA:no such device"), 1, "There is no audio device \"ALSA:no such device\""),
            # JACK is looked for only when named, and then found.
            (("--device", "JACK:no such device"), 1, "There is no audio device \"JACK:no such device\""),
            (("--rate", "44100"), 1, "cannot run at the sweep's 44100 Hz"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                done = self.run_cli("measure", "--duration", "0.5", "--post-silence", "0.2", "--folder", self.work, *args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(text, done.stderr)
                self.assertEqual(done.stdout, "")
        self.assertEqual(sorted(os.listdir(self.work)), ["tap.raw"])

        devices = self.run_cli("devices")
        self.assertEqual(devices.returncode, 0, devices.stderr)
        self.assertIn("Device type: ALSA", devices.stdout)
        self.assertIn("  input: ALSA:tarnwell_rig_capture_reference\n    channels: 1 channel 1, 2 channel 2, 3 channel 3\n    rates: 48000 Hz", devices.stdout)
        self.assertIn("Device type: JACK", devices.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
