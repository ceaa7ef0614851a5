"""The real program's spectrogram, as a user reads it: a recording of a known
room opened, the Spectrogram tab chosen, the direct sound the brightest
column of the image, and the pointer's readout over it giving its time and
level. The window's picture is left in TARNWELL_TEST_ARTIFACTS.

Needs both rigs, numpy and SciPy (run it with /usr/bin/python3), and in the
environment TARNWELL_EXE and TARNWELL_REFERENCE_SWEEP.
"""

import os
import re
import sys
import unittest

import numpy
import scipy.io.wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarnwell_driver as driver  # noqa: E402
import test_measure  # noqa: E402

RATE = test_measure.RATE
DIRECT_MS, REFLECTION_MS = 10.0, 30.0

# The colour scale's ends (the look-and-feel's level map at 1 and at 0).
SCALE_TOP, SCALE_BOTTOM = 0xFCFFA4, 0x000004


def near(pixel, colour, tolerance=24):
    return all(abs(((pixel >> s) & 0xFF) - ((colour >> s) & 0xFF)) <= tolerance for s in (16, 8, 0))


def brightness(pixel):
    return 0.299 * (pixel >> 16) + 0.587 * ((pixel >> 8) & 0xFF) + 0.114 * (pixel & 0xFF)


class SpectrogramTests(test_measure.MeasureTests):
    """Reuses the measuring window's driving (log, buttons, zenity stub)."""

    test_measure_twice_and_export = None
    test_stop_cancels_and_closing_while_measuring_ends_cleanly = None
    test_a_rate_the_device_cannot_run_and_recordings_opened_from_files = None

    def layout(self, g):
        """The tab bar's row and the spectrogram's image and scale, in the
        window, as the view lays them out (see check_picture)."""
        inner_top, inner_bottom = 8 + 26, g.height - 8 - 32 - 6 - 20 - 20
        plots_left = 8 + min(250, (g.width - 16) // 3) + 8
        time_height = (inner_bottom - inner_top) * 42 // 100
        tab_top = inner_top + time_height + 26 + 24
        right = g.width - 8
        image = (plots_left + 48, tab_top + 24, right - 58, inner_bottom - 36)
        scale = (right - 58 + 10, tab_top + 24, right - 58 + 22, inner_bottom - 36)
        return tab_top - 12, plots_left, right, image, scale

    def showing_spectrogram(self, window):
        g = driver.geometry(window)
        _, _, _, _, (left, top, right, bottom) = self.layout(g)
        shot = driver.screenshot()
        x = g.x + (left + right) // 2
        return near(shot.pixel(x, g.y + top + 2), SCALE_TOP) and near(shot.pixel(x, g.y + bottom - 3), SCALE_BOTTOM)

    def choose_spectrogram_tab(self, window):
        """The last tab: tried from the bar's right end leftwards, as its
        width follows its font."""
        self.wait_for_settled(window)
        g = driver.geometry(window)
        row, plots_left, right, _, _ = self.layout(g)
        for x in range(right - 6, plots_left + 200, -30):
            driver.click(g.x + x, g.y + row)
            driver.park_pointer()
            try:
                driver.wait_until(lambda: self.showing_spectrogram(window), 3, "the spectrogram", interval=0.25)
                return
            except driver.DriverError:
                continue
        self.fail("no tab showed the spectrogram")

    def test_the_direct_sound_is_bright_and_read_out_at_its_time(self):
        sweep = numpy.asarray(self.reference_sweep, dtype=numpy.float32)
        room = numpy.zeros(len(sweep) + RATE // 2, dtype=numpy.float32)
        direct, reflection = int(DIRECT_MS * RATE / 1000), int(REFLECTION_MS * RATE / 1000)
        room[direct:direct + len(sweep)] += 0.5 * sweep
        room[reflection:reflection + len(sweep)] -= 0.25 * sweep
        room_file = os.path.join(self.work, "room.wav")
        scipy.io.wavfile.write(room_file, RATE, room)

        self.generate()
        self.answer_dialogs_with(room_file)
        self.press("Open Recording...")
        window = driver.find_window(self.program, test_measure.IR_WINDOW, timeout=120)
        self.choose_spectrogram_tab(window)

        g = driver.geometry(window)
        _, _, _, (left, top, right, bottom), _ = self.layout(g)
        shot = driver.screenshot()
        folder = os.environ.get("TARNWELL_TEST_ARTIFACTS")
        if folder:
            shot.save(os.path.join(folder, "spectrogram-window.png"), crop=(g.outer_x, g.outer_y, g.outer_width, g.outer_height))

        # Along the image's middle row (about 630 Hz, well inside the band):
        # the direct sound the brightest, the reflection (6 dB down, 20 ms
        # later) the next, the silence between them dark.
        middle = (top + bottom) // 2
        row = numpy.array([brightness(shot.pixel(g.x + x, g.y + middle)) for x in range(left + 1, right - 1)])
        brightest = int(numpy.argmax(row))
        self.assertGreater(row[brightest], 200)
        self.assertLess(float(numpy.median(row)), 60)

        # The readout where the brightest column is: its time and level.
        x, y = g.x + left + 1 + brightest, g.y + middle
        driver.move_pointer(x, y)
        text = driver.wait_for_text("dB", (x + 6, y + 6, 220, 60), timeout=30)
        driver.park_pointer()
        ms = float(re.search(r"(-?\d+\.\d+)\s*ms", text).group(1))
        db = float(re.search(r"(-?\d+\.\d)\s*dB", text).group(1))
        hz = float(re.search(r"(\d+)\s*Hz", text).group(1))
        # Within a frame's step and a pixel of the direct sound; at the top of the scale.
        self.assertAlmostEqual(ms, DIRECT_MS, delta=1.5)
        self.assertGreater(db, -3.0)
        self.assertGreater(hz, 300)
        self.assertLess(hz, 1300)
        self.hide_view(window)
        self.close_window()


if __name__ == "__main__":
    unittest.main()
