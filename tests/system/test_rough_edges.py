"""The main window's rough edges in the real program, as a new user meets
them: Measure waits while Play runs; an output name that would leave the
output folder is refused on the validation line before any work, and the
command-line tool refuses it with exit status 2, writing nothing.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tarnwell_driver as driver  # noqa: E402
import tarnwell_facts as facts  # noqa: E402
import test_export_and_play as base  # noqa: E402

SEPARATOR_MESSAGE = "Output name cannot contain / or \\: it names files inside the output folder."


class RoughEdgesTests(base.ExportAndPlayTests):
    # The base's own cases run from their own module.
    test_export_then_play = None
    test_closing_the_window_while_playing_ends_the_program_cleanly = None

    def wait_for_button(self, name, enabled, timeout=60):
        def matches():
            self.g = driver.geometry(self.window)
            return self.enabled(driver.screenshot(), name) == enabled

        driver.wait_until(matches, timeout, "%s %s" % (name, "enabled" if enabled else "disabled"), interval=0.3)

    def test_measure_waits_while_play_runs(self):
        self.generate()
        self.wait_for_button("Measure", True)

        self.press("Play")
        self.wait_for_buttons(play=False, stop=True)
        self.wait_for_button("Measure", False)

        self.press("Stop")
        self.wait_for_buttons(play=True, stop=False)
        self.wait_for_button("Measure", True)
        self.close_window()

    def test_a_name_that_leaves_the_folder_is_refused_on_the_validation_line(self):
        self.generate()
        self.g = driver.geometry(self.window)
        x, y = facts.output_name_centre(self.g.width)
        driver.click(self.g.x + x, self.g.y + y)
        driver.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
        driver.run(["xdotool", "type", "--delay", "20", "../evil"])
        driver.park_pointer()

        margin = facts.LAYOUT["margin"]
        region = (self.g.x + margin, self.g.y + self.g.height - facts.validation_top_from_bottom(),
                  self.g.width - 2 * margin, facts.LAYOUT["validationHeight"])
        driver.wait_for_text("Output name cannot contain", region)
        self.wait_for_buttons(generate=False, export=False)
        self.close_window()
        self.assertEqual(os.listdir(self.out_dir), [])


class CommandLineNameTests(unittest.TestCase):
    def test_a_name_that_leaves_the_folder_is_refused_before_any_work(self):
        cli = os.environ.get("TARNWELL_CLI", "")
        self.assertTrue(os.access(cli, os.X_OK), "TARNWELL_CLI does not name the tool: %r" % cli)

        for name in ("../evil", "/tmp/evil", "takes/one", ""):
            with self.subTest(name=name), tempfile.TemporaryDirectory() as folder:
                done = subprocess.run([cli, "generate", "--duration", "1", "--name", name], cwd=folder,
                                      capture_output=True, text=True, timeout=120)
                message = "Output name cannot be empty." if name == "" else SEPARATOR_MESSAGE
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                # Refused before the generation starts: nothing said, nothing written.
                self.assertEqual(done.stdout, "")
                self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
