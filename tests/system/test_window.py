"""The real program's window on the rig's display, checked as a user sees it:
title, size and place, colours, icon, single instance, closing, resizing.

Run one case: TARNWELL_EXE=... python3 test_window.py WindowTests.test_title_size_and_place
"""

import os
import re
import tempfile
import time
import unittest

import tarnwell_driver as driver
import tarnwell_facts as facts

CONTENT_WIDTH, CONTENT_HEIGHT = facts.LAYOUT["width"], facts.LAYOUT["height"]
MIN_OUTER_WIDTH = CONTENT_WIDTH + facts.LAYOUT["minimumExtraWidth"]
MIN_OUTER_HEIGHT = CONTENT_HEIGHT + facts.LAYOUT["minimumExtraHeight"]

WINDOW_BACKGROUND = 0x212121
LOG_BACKGROUND = 0x1a1a1a
BUTTON_FACE = 0x2d2d2d
ICON_DISC = 0x0d1117
ICON_STROKE = 0x63b3ed

DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "tarnwell.desktop")


def expected_client_size(g):
    """The start-up content size, grown right and down only as far as the frame
    falls short of the minimum outer size."""
    return (max(CONTENT_WIDTH, MIN_OUTER_WIDTH - g.left - g.right),
            max(CONTENT_HEIGHT, MIN_OUTER_HEIGHT - g.top - g.bottom))


def artifact(name):
    """Where a failing test leaves its screenshot for a person to look at."""
    return os.path.join(os.environ.get("TARNWELL_TEST_ARTIFACTS", tempfile.gettempdir()), name)


class WindowTests(unittest.TestCase):
    def setUp(self):
        driver.require_display()
        driver.wait_for_no_instance()
        self.program = driver.Program().start()
        self.addCleanup(self.program.stop)
        self.window = driver.find_window(self.program)
        # The window can show before its content: the program opens the audio
        # device first, which waits while other clients keep the server busy.
        def has_content():
            g = driver.geometry(self.window)
            return g.width >= CONTENT_WIDTH and g.height >= CONTENT_HEIGHT

        driver.wait_until(has_content, 120, "the window to get its content")

    def settled_geometry(self):
        """The geometry once the window has taken its final start-up size."""
        def settled():
            g = driver.geometry(self.window)
            return g if (g.width, g.height) == expected_client_size(g) else None

        try:
            return driver.wait_until(settled, 30, "the window to reach its start-up size")
        except driver.DriverError:
            return driver.geometry(self.window)

    #==========================================================================
    def test_title_size_and_place(self):
        self.assertEqual(driver.window_title(self.window), "Tarnwell")
        # Docks match the running window to the desktop entry by its class.
        with open(DESKTOP_ENTRY, encoding="utf-8") as f:
            wm_class = re.search(r"^StartupWMClass=(.*)$", f.read(), re.M).group(1)
        self.assertIn('"%s"' % wm_class, driver.window_property(self.window, "WM_CLASS"))

        g = self.settled_geometry()
        self.assertEqual((g.width, g.height), expected_client_size(g), g)
        self.assertGreaterEqual(g.outer_width, MIN_OUTER_WIDTH, g)
        self.assertGreaterEqual(g.outer_height, MIN_OUTER_HEIGHT, g)

        # The start-up client area is centred on the screen; any growth goes
        # to the right and downwards.
        x, y, width, height = driver.work_area()
        self.assertEqual((g.x, g.y), (x + width // 2 - CONTENT_WIDTH // 2, y + height // 2 - CONTENT_HEIGHT // 2), g)

    def test_dark_background_log_and_buttons(self):
        g = self.settled_geometry()
        driver.park_pointer()

        # Client-area points, in the layout anchored to the client's edges.
        buttons_y = g.height - facts.buttons_top_from_bottom()
        log_y = g.height - facts.log_top_from_bottom()
        generate_x = facts.button_left("Generate", g.width)
        export_x = facts.button_left("Export WAVs", g.width)
        points = {
            "settings area right of the sweep type": (700, 104, WINDOW_BACKGROUND),
            "settings area right of the output name": (900, 420, WINDOW_BACKGROUND),
            "between Open Recording... and Play": (g.width * 3 // 4 - 20, buttons_y + 20, WINDOW_BACKGROUND),
            "log, bottom left": (20, log_y + 80, LOG_BACKGROUND),
            "log, middle": (g.width // 2, log_y + 60, LOG_BACKGROUND),
            "log, right": (g.width - 40, log_y + 45, LOG_BACKGROUND),
            "Generate, left of the text": (generate_x + 12, buttons_y + 20, BUTTON_FACE),
            "Generate, right of the text": (generate_x + 108, buttons_y + 20, BUTTON_FACE),
            "Generate, above the text": (generate_x + 60, buttons_y + 6, BUTTON_FACE),
            "Export WAVs (disabled), left of the text": (export_x + 12, buttons_y + 20, BUTTON_FACE),
        }

        def colours():
            shot = driver.screenshot()
            return shot, {name: shot.pixel(g.x + x, g.y + y) for name, (x, y, _) in points.items()}

        def painted():
            shot, seen = colours()
            return (shot, seen) if all(seen[name] == p[2] for name, p in points.items()) else None

        try:
            driver.wait_until(painted, 30, "the window's colours")
        except driver.DriverError:
            shot, seen = colours()
            shot.save(artifact("window-colours.png"), crop=(g.outer_x, g.outer_y, g.outer_width, g.outer_height))
            for name, (_, _, expected) in points.items():
                self.assertEqual("%06x" % seen[name], "%06x" % expected, name)

    def test_window_icon_is_the_artwork(self):
        # Until the program sets its own, the window manager may show one of its own.
        def own_icon():
            icon = driver.window_icon(self.window)
            return icon if icon and icon[:2] == (32, 32) else None

        width, height, pixels = driver.wait_until(own_icon, 30, "a 32 x 32 window icon")

        def at(x, y):
            return pixels[y * width + x]

        # The disc fills the square, so its corners stay transparent.
        for x, y in ((0, 0), (31, 0), (0, 31), (31, 31)):
            self.assertEqual(at(x, y) >> 24, 0, (x, y))
        # Near-black disc at the top, clear of the waveform.
        self.assertEqual(at(16, 3), 0xff000000 | ICON_DISC)
        # The light-blue line, fully covering the pixels of the upper and lower
        # turning points (points 10 and 30 of the 41, at (166.4, 165.49) and
        # (345.6, 346.51) on the 512-pixel artwork).
        self.assertEqual(at(10, 10), 0xff000000 | ICON_STROKE)
        self.assertEqual(at(21, 21), 0xff000000 | ICON_STROKE)

    def test_second_launch_opens_no_window_and_exits(self):
        before = self.settled_geometry()
        second = driver.Program().start()
        self.addCleanup(second.stop)

        # Watch for a second window for as long as the second copy runs.
        seen = set()

        def ended():
            seen.update(driver.visible_windows())
            return not second.running()

        driver.wait_until(ended, 60, "the second copy to exit by itself")
        seen.update(driver.visible_windows())

        self.assertEqual(second.wait(0), 0, second.output())
        self.assertEqual(seen, {self.window})
        self.assertTrue(self.program.running())
        self.assertEqual(driver.geometry(self.window), before)

    def test_close_button_ends_the_program(self):
        g = self.settled_geometry()
        x, y = driver.close_button_centre(g)
        driver.click(x, y)

        try:
            # Generous: under the sanitizers the exit's own checks take a while.
            status = self.program.wait(60)
        except driver.DriverError as e:
            still = "still shown" if driver.visible_windows() else "gone"
            raise driver.DriverError("%s; clicked (%d, %d) on %s; window %s" % (e, x, y, g, still))
        output = self.program.output()
        self.assertEqual(status, 0, output)
        self.assertEqual(driver.visible_windows(), [])
        # A debug build reports objects left alive and failed checks on the way out.
        self.assertNotIn("Leaked objects", output)
        self.assertNotIn("JUCE Assertion failure", output)

    def test_a_user_resize_keeps_the_minimum_size(self):
        # The gesture does resize an ordinary window on this desktop, so a
        # window without limits would shrink under it too.
        with driver.Program(args=["-geometry", "600x400+50+50", "resize probe"], program="xmessage"):
            other = driver.wait_until(lambda: (driver.visible_windows("xmessage") or [None])[0],
                                      30, "the probe window")
            before = driver.geometry(other)
            driver.resize_by_dragging(before.x + before.width - 20, before.y + before.height - 20, -150, -150)

            def shrunk():
                g = driver.geometry(other)
                return g if g.height < before.height else None

            driver.wait_until(shrunk, 10, "the probe window to shrink under the gesture")

        g = self.settled_geometry()
        # From near the bottom-right corner, so the window manager takes that corner.
        driver.resize_by_dragging(g.x + g.width - 20, g.y + g.height - 20, -400, -400)
        driver.park_pointer()
        time.sleep(0.5)

        now = driver.geometry(self.window)
        self.assertGreaterEqual(now.outer_width, MIN_OUTER_WIDTH, now)
        self.assertGreaterEqual(now.outer_height, MIN_OUTER_HEIGHT, now)
        self.assertTrue(self.program.running(), self.program.output())
        self.assertEqual(driver.visible_windows(), [self.window])


if __name__ == "__main__":
    unittest.main(verbosity=2)
