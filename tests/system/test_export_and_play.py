"""The real program, used as a user uses it: Generate, Export WAVs (answering
the folder dialog), Play, and closing the window, on the rig's display and its
recording audio output. What it wrote and what it played are compared with what
the engine makes for the same (default) settings.

Needs both rigs (scripts/rig/display.sh, scripts/rig/audio.sh) and, in the
environment, TARNWELL_EXE (the program) and TARNWELL_REFERENCE_SWEEP (the
tarnwell_reference_sweep tool).

Run one case: python3 test_export_and_play.py ExportAndPlayTests.test_export_then_play
"""

import array
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse_recording as recording  # noqa: E402
import tarnwell_driver as driver  # noqa: E402
import tarnwell_facts as facts  # noqa: E402
import zenity_stub  # noqa: E402

# The default settings: 10 s exponential sweep and 3 s of silence at 48000 Hz,
# exported as 24-bit PCM.
RATE = 48000
SWEEP_FRAMES = 624000
INVERSE_FRAMES = 480000
SIGNAL_SECONDS = SWEEP_FRAMES / RATE

BRIGHT_TEXT = 0xC0  # enabled button text is near white, disabled text is grey

# What OCR reads reliably of the ready line: its first words.
READY_WORDS = facts.log_text("ready").split(".")[0]

TROUBLE = ("JUCE Assertion failure", "Leaked objects detected")


def read_float32(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def int24_as_written(sample):
    """A float sample as the WAV writer codes it in 24 bits: scaled to 32-bit
    integers (clipped at full scale, rounded to nearest, halves to even), of
    which the top 24 bits are kept."""
    if sample <= -1.0:
        value = -(2 ** 31)
    elif sample >= 1.0:
        value = 2 ** 31 - 1
    else:
        value = round(2147483647.0 * sample)
    return value >> 8


def wav_header(path):
    """(channels, rate, bits, encoding, frames) as soxi reads them."""
    def ask(flag):
        return driver.run(["soxi", flag, path]).stdout.decode().strip()
    return int(ask("-c")), int(ask("-r")), int(ask("-b")), ask("-e"), int(ask("-s"))


def wav_int24_samples(path):
    """The samples of a 24-bit file, read by sox (which widens them to 32 bits)."""
    data = driver.run(["sox", path, "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", "-"], timeout=120).stdout
    samples = array.array("i")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    return [s >> 8 for s in samples]


def first_difference(expected, actual):
    for i, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            return i, a, b
    return None


class ExportAndPlayTests(unittest.TestCase):
    def setUp(self):
        driver.require_display()
        self.assertTrue(os.environ.get("TARNWELL_AUDIO_RIG"),
                        "the recording audio rig is not running (scripts/rig/audio.sh start, then source its env)")
        tool = os.environ.get("TARNWELL_REFERENCE_SWEEP", "")
        self.assertTrue(os.access(tool, os.X_OK), "TARNWELL_REFERENCE_SWEEP does not name the tool: %r" % tool)

        self.work = tempfile.mkdtemp(prefix="tarnwell-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.out_dir = os.path.join(self.work, "exported")
        os.mkdir(self.out_dir)
        self.zenity_log = os.path.join(self.work, "zenity-calls")
        zenity_stub.install(os.path.join(self.work, "bin"), self.zenity_log, self.out_dir)
        self.record_file = os.path.join(self.work, "recording.raw")

        sweep_file, inverse_file = os.path.join(self.work, "sweep.raw"), os.path.join(self.work, "inverse.raw")
        counts = driver.run([tool, sweep_file, inverse_file], timeout=120)
        self.assertEqual(counts.stdout.decode().split(), ["0", str(INVERSE_FRAMES), "144000"])
        self.reference_sweep = read_float32(sweep_file)
        self.reference_inverse = read_float32(inverse_file)

        env = dict(os.environ,
                   PATH=os.path.join(self.work, "bin") + os.pathsep + os.environ.get("PATH", ""),
                   TARNWELL_RECORD_FILE=self.record_file)
        driver.wait_for_no_instance()
        self.program = driver.Program(env=env).start()
        self.addCleanup(self.program.stop)
        self.window = driver.find_window(self.program)
        self.wait_for_log(READY_WORDS)

    #==========================================================================
    # Where things are, in screen coordinates, from the window's layout.
    def log_region(self):
        self.g = driver.geometry(self.window)
        g = self.g
        margin = facts.LAYOUT["margin"]
        return (g.x + margin, g.y + g.height - facts.log_top_from_bottom(), g.width - 2 * margin, facts.LAYOUT["logHeight"])

    def wait_for_log(self, text, timeout=120):
        """Waits until the log shows text; returns what was read. The window's
        place is looked up afresh each time, as it may still be settling."""
        seen = {"text": ""}

        def shown():
            seen["text"] = driver.read_text(self.log_region())
            return text in seen["text"]

        try:
            driver.wait_until(shown, timeout, "%r in the log" % text, interval=0.5)
        except driver.DriverError as e:
            raise driver.DriverError("%s; last read: %r" % (e, seen["text"]))
        return seen["text"]

    def button(self, name):
        g = self.g
        top = g.y + g.height - facts.buttons_top_from_bottom()
        return (g.x + facts.button_left(name, g.width), top, facts.button_width(name), facts.LAYOUT["buttonRowHeight"])

    def press(self, name):
        self.g = driver.geometry(self.window)
        x, y, width, height = self.button(name)
        driver.click(x + width // 2, y + height // 2)
        driver.park_pointer()

    def enabled(self, shot, name):
        """Whether the button's caption is drawn bright (enabled) or dimmed."""
        x, y, width, height = self.button(name)
        # Caption and face are grey, so the brightest channel value will do.
        brightest = 0
        for row in range(y + 6, y + height - 6):
            start = 3 * (row * shot.width + x + 6)
            brightest = max(brightest, max(shot.data[start:start + 3 * (width - 12)]))
        return brightest >= BRIGHT_TEXT

    def wait_for_buttons(self, timeout=120, **wanted):
        """Waits until each named button (Generate, Export, Play, Stop) is
        enabled or not as asked."""
        names = {"generate": "Generate", "export": "Export WAVs", "play": "Play", "stop": "Stop"}

        def matches():
            self.g = driver.geometry(self.window)
            shot = driver.screenshot()
            return all(self.enabled(shot, names[k]) == v for k, v in wanted.items())

        driver.wait_until(matches, timeout, "buttons %s" % wanted, interval=0.5)

    def generate(self):
        self.press("Generate")
        self.wait_for_buttons(play=True, export=True, stop=False)

    def close_window(self):
        driver.request_close(self.window)
        status = self.program.wait(60)
        output = self.program.output()
        self.assertEqual(status, 0, output)
        for trouble in TROUBLE:
            self.assertNotIn(trouble, output)

    def recorded(self):
        return recording.read_raw_float32(self.record_file)

    #==========================================================================
    def test_export_then_play(self):
        self.generate()

        # The first export asks for a folder, once; the stub chooses ours.
        self.press("Export WAVs")
        log = self.wait_for_log(facts.log_text("exportComplete"))
        self.assertIn(facts.log_text_before_fields("exportCompleteSweep").strip(), log)
        self.assertIn(facts.log_text_before_fields("exportCompleteInverse").strip(), log)
        self.wait_for_buttons(export=True, play=True, stop=False)
        calls = zenity_stub.calls(self.zenity_log)
        self.assertEqual(len(calls), 1, calls)
        self.assertIn("--title=Choose output folder", calls[0])
        self.assertIn("--directory", calls[0])

        self.assertEqual(sorted(os.listdir(self.out_dir)), ["Tarnwell_inverse.wav", "Tarnwell_sweep.wav"])
        for name, frames, reference in (("Tarnwell_sweep.wav", SWEEP_FRAMES, self.reference_sweep),
                                        ("Tarnwell_inverse.wav", INVERSE_FRAMES, self.reference_inverse)):
            path = os.path.join(self.out_dir, name)
            self.assertEqual(wav_header(path), (1, RATE, 24, "Signed Integer PCM", frames), name)
            expected = [int24_as_written(s) for s in reference]
            written = wav_int24_samples(path)
            self.assertEqual(len(written), len(expected), name)
            self.assertIsNone(first_difference(expected, written), name + ": (index, expected, written)")

        # Play: the sweep reaches the device's first channel sample for sample
        # (the device runs at the sweep's own rate), and the end is noticed only
        # after the trailing silence.
        started = time.monotonic()
        self.press("Play")
        self.wait_for_buttons(timeout=60, play=False, stop=True)
        self.wait_for_buttons(timeout=SIGNAL_SECONDS + 120, play=True, stop=False, export=True)
        elapsed = time.monotonic() - started
        self.assertGreaterEqual(elapsed, SIGNAL_SECONDS - 0.1)
        self.assertIn(facts.log_text("playbackFinished"), driver.read_text(self.log_region()))

        # Closing the device completes the recording.
        self.close_window()
        left, right = self.recorded()
        self.assertEqual(sum(1 for x in right if x != 0.0), 0, "the second channel is not silent")

        span = recording.non_zero_span(left)
        self.assertIsNotNone(span, "nothing was played")
        reference_first, _ = recording.non_zero_span(self.reference_sweep)
        offset = span[0] - reference_first
        played = left[offset:offset + SWEEP_FRAMES]
        self.assertEqual(len(played), SWEEP_FRAMES, "the recording ends inside the sweep")
        if played != self.reference_sweep:
            self.fail("played sweep differs: (index, expected, played) %r"
                      % (first_difference(self.reference_sweep, played),))
        self.assertLess(span[1], offset + SWEEP_FRAMES, "sound after the end of the sweep")

    def test_closing_the_window_while_playing_ends_the_program_cleanly(self):
        self.generate()
        self.press("Play")
        self.wait_for_buttons(timeout=60, play=False, stop=True)

        # Wait until the sweep is really sounding at the device.
        def sounding():
            try:
                left, _ = self.recorded()
            except OSError:
                return False
            return recording.non_zero_span(left) is not None

        driver.wait_until(sounding, 60, "the sweep to reach the output", interval=0.2)
        # What had sounded when the close was asked for (the tap may hold back
        # one buffer of it).
        before, _ = self.recorded()
        self.close_window()

        left, right = self.recorded()
        self.assertEqual(sum(1 for x in right if x != 0.0), 0, "the second channel is not silent")
        first, last = recording.non_zero_span(left)
        # Cut short: nowhere near the 10 s of the active sweep sounded.
        self.assertLess((last - first + 1) / RATE, 8.0)
        # And at once: a closed window falls silent within a second.
        after_close = (last + 1 - len(before)) / RATE
        self.assertLess(after_close, 1.0, "%.2f s sounded after the close was asked for" % after_close)


if __name__ == "__main__":
    unittest.main(verbosity=2)
