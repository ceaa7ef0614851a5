#!/usr/bin/env python3
"""Takes the README's screenshots of the real program on the rig's display:
at start, after Generate, after Export WAVs (the folder dialog answered by a
stub that picks /tmp/Tarnwell-export), and the Impulse Response window after a
measurement through the rig's known system, and the window while it measures.

usage: TARNWELL_EXE=build/release/Tarnwell scripts/docs-screenshots.py [OUT_DIR]
(needs the whole rig, scripts/rig/all.sh, for DISPLAY and the audio device;
OUT_DIR defaults to docs/)
"""

import os
import shutil
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "system"))
import tarnwell_driver as driver  # noqa: E402
import test_export_and_play as e2e  # noqa: E402
import zenity_stub  # noqa: E402


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "docs"))
    driver.require_display()
    export_dir = "/tmp/Tarnwell-export"
    shutil.rmtree(export_dir, True)
    os.makedirs(export_dir)
    work = tempfile.mkdtemp(prefix="tarnwell-shots-")
    try:
        zenity_stub.install(os.path.join(work, "bin"), os.path.join(work, "calls"), export_dir)
        # The measurement records the rig's known system: a delay and a reflection.
        env = dict(os.environ, PATH=os.path.join(work, "bin") + os.pathsep + os.environ.get("PATH", ""),
                   TARNWELL_CAPTURE_PCM="tarnwell_rig_capture_system")
        driver.wait_for_no_instance()
        with driver.Program(env=env) as program:
            window = driver.find_window(program)
            ui = e2e.ExportAndPlayTests()
            ui.window = window
            driver.park_pointer()

            def shot(name, of=window):
                g = driver.geometry(of)
                driver.screenshot().save(os.path.join(out, name),
                                         crop=(g.outer_x, g.outer_y, g.outer_width, g.outer_height))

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
            view = driver.find_window(program, "Impulse Response", timeout=e2e.SIGNAL_SECONDS + 180)
            # Drawn once the window has its size.
            driver.wait_until(lambda: driver.geometry(view).width >= 900, 30, "the view's size")
            driver.wait_for_text("Magnitude response", (driver.geometry(view).x, driver.geometry(view).y,
                                                        driver.geometry(view).width, driver.geometry(view).height))
            shot("window-impulse-response.png", view)
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
