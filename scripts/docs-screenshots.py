#!/usr/bin/env python3
"""Takes the README's three screenshots of the real program on the rig's
display: at start, after Generate, and after Export WAVs (the folder dialog
answered by a stub that picks /tmp/Tarnwell-export).

usage: TARNWELL_EXE=build/release/Tarnwell scripts/docs-screenshots.py [OUT_DIR]
(needs DISPLAY from scripts/rig/display.sh; OUT_DIR defaults to docs/)
"""

import os
import shutil
import sys
import tempfile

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
        env = dict(os.environ, PATH=os.path.join(work, "bin") + os.pathsep + os.environ.get("PATH", ""))
        driver.wait_for_no_instance()
        with driver.Program(env=env) as program:
            window = driver.find_window(program)
            ui = e2e.ExportAndPlayTests()
            ui.window = window
            driver.park_pointer()

            def shot(name):
                g = driver.geometry(window)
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
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
