"""`cmake --install` into a scratch prefix puts the program, its desktop entry
and its icons where a Linux desktop finds them.

Environment: TARNWELL_BUILD_DIR (a built tree), TARNWELL_SOURCE_DIR,
TARNWELL_ICON_SIZES (the rendered icon sizes; empty when they were skipped).
"""

import configparser
import os
import shlex
import struct
import subprocess
import tempfile
import unittest

ICON_SIZES = [int(size) for size in os.environ.get("TARNWELL_ICON_SIZES", "").split(";") if size]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class InstallTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tarnwell-install-")
        cls.prefix = cls.scratch.name
        cls.install = subprocess.run(["cmake", "--install", os.environ["TARNWELL_BUILD_DIR"], "--prefix", cls.prefix],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def desktop_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.path("share", "applications", "tarnwell.desktop"), encoding="utf-8")
        return entry["Desktop Entry"]

    def test_installs_the_program_entry_and_icons(self):
        self.assertEqual(self.install.returncode, 0, self.install.stdout.decode(errors="replace"))

        program = self.path("bin", "Tarnwell")
        self.assertTrue(os.path.isfile(program) and os.access(program, os.X_OK), program)

        # The command-line tool beside it, runnable from there.
        cli = self.path("bin", "tarnwell-cli")
        self.assertTrue(os.path.isfile(cli) and os.access(cli, os.X_OK), cli)
        version = subprocess.run([cli, "--version"], stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(version.returncode, 0)
        self.assertTrue(version.stdout.decode().startswith("tarnwell-cli "), version.stdout)

        for size in ICON_SIZES:
            icon = self.path("share", "icons", "hicolor", "%dx%d" % (size, size), "apps", "tarnwell.png")
            self.assertEqual(png_size(icon) if os.path.isfile(icon) else None, (size, size), icon)

        with open(self.path("share", "icons", "hicolor", "scalable", "apps", "tarnwell.svg"), "rb") as f:
            scalable = f.read()
        with open(os.path.join(os.environ["TARNWELL_SOURCE_DIR"], "resources", "appicon.svg"), "rb") as f:
            self.assertEqual(scalable, f.read())

    def test_desktop_entry_is_valid_and_names_what_was_installed(self):
        entry_file = self.path("share", "applications", "tarnwell.desktop")
        validate = subprocess.run(["desktop-file-validate", entry_file], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(validate.returncode, 0, validate.stdout.decode(errors="replace"))
        # Warnings and hints come back with status 0 too.
        self.assertEqual(validate.stdout.decode(errors="replace").strip(), "")

        entry = self.desktop_entry()
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Tarnwell")
        self.assertEqual(shlex.split(entry["Exec"])[0], "Tarnwell")
        self.assertTrue(os.path.isfile(self.path("bin", shlex.split(entry["Exec"])[0])))
        self.assertTrue(os.path.isfile(self.path("share", "icons", "hicolor", "scalable", "apps", entry["Icon"] + ".svg")))
        if 48 in ICON_SIZES:
            self.assertTrue(os.path.isfile(self.path("share", "icons", "hicolor", "48x48", "apps", entry["Icon"] + ".png")))
        # The window's class, so that docks group the running window with the entry.
        self.assertEqual(entry["StartupWMClass"], "Tarnwell")


if __name__ == "__main__":
    unittest.main(verbosity=2)
