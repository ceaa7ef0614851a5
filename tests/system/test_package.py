"""`cpack -G DEB` on the built tree makes tarnwell_<version>_<arch>.deb; the
package, unpacked into a scratch folder (never installed), holds the programs,
the desktop entry and the icons, depends on the libraries its binaries load,
and its command-line tool runs from there.

Environment: TARNWELL_BUILD_DIR (a built tree), TARNWELL_SOURCE_DIR,
TARNWELL_ICON_SIZES (the rendered icon sizes; empty when they were skipped).
"""

import glob
import os
import re
import subprocess
import tempfile
import unittest

CLI = "tarnwell-cli"


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300, **kwargs)


def project_version():
    """The version in the project's CMakeLists.txt, read independently of CMake."""
    with open(os.path.join(os.environ["TARNWELL_SOURCE_DIR"], "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"^project\s*\(\s*Tarnwell\s+VERSION\s+([0-9.]+)", f.read(), re.M).group(1)


def cli_is_installed():
    """Whether the build tree has an install rule for the command-line tool."""
    for script in glob.glob(os.path.join(os.environ["TARNWELL_BUILD_DIR"], "**", "cmake_install.cmake"),
                            recursive=True):
        with open(script, encoding="utf-8", errors="replace") as f:
            if re.search(r"/%s\"" % re.escape(CLI), f.read()):
                return True
    return False


def needed_libraries(binary):
    text = run(["readelf", "-d", binary]).stdout.decode(errors="replace")
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", text)


def package_of_library(soname):
    """The Debian package that provides this machine's copy of a library."""
    cache = run(["ldconfig", "-p"]).stdout.decode(errors="replace")
    paths = re.findall(r"^\s*%s \([^)]*\) => (\S+)" % re.escape(soname), cache, re.M)
    for path in paths:
        owner = run(["dpkg", "-S", os.path.realpath(path)])
        if owner.returncode == 0:
            return owner.stdout.decode().split(":")[0]
        owner = run(["dpkg", "-S", path])
        if owner.returncode == 0:
            return owner.stdout.decode().split(":")[0]
    return None


class DebianPackageTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tarnwell-package-")
        work = cls.scratch.name
        cls.cpack = run(["cpack", "-G", "DEB", "--config", os.path.join(os.environ["TARNWELL_BUILD_DIR"], "CPackConfig.cmake"),
                         "-B", work], cwd=work)
        cls.architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        cls.deb = os.path.join(work, "tarnwell_%s_%s.deb" % (project_version(), cls.architecture))
        cls.root = os.path.join(work, "unpacked")
        if os.path.isfile(cls.deb):
            run(["dpkg-deb", "-x", cls.deb, cls.root])

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.assertEqual(self.cpack.returncode, 0, self.cpack.stdout.decode(errors="replace"))
        self.assertTrue(os.path.isfile(self.deb), "no %s among %s" % (
            os.path.basename(self.deb), os.listdir(os.path.dirname(self.deb))))

    def path(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def depends(self):
        """Package names in Depends, alternatives included, versions dropped."""
        return {alternative.strip().split(" ")[0]
                for group in self.field("Depends").split(",") for alternative in group.split("|")}

    #==========================================================================
    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "tarnwell")
        self.assertEqual(self.field("Version"), project_version())
        self.assertEqual(self.field("Architecture"), self.architecture)
        self.assertEqual(self.field("Section"), "sound")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        description = self.field("Description").split("\n")
        self.assertGreater(len(description[0].strip()), 0)
        self.assertGreater(len(description), 1, "no long description")

    def test_holds_the_program_desktop_entry_and_icons(self):
        program = self.path("bin", "Tarnwell")
        self.assertTrue(os.path.isfile(program) and os.access(program, os.X_OK), program)

        with open(self.path("share", "applications", "tarnwell.desktop"), encoding="utf-8") as f:
            entry = f.read()
        self.assertTrue(os.path.isfile(self.path("bin", re.search(r"^Exec=(\S+)", entry, re.M).group(1))))
        icon = re.search(r"^Icon=(\S+)", entry, re.M).group(1)

        with open(self.path("share", "icons", "hicolor", "scalable", "apps", icon + ".svg"), "rb") as f:
            scalable = f.read()
        with open(os.path.join(os.environ["TARNWELL_SOURCE_DIR"], "resources", "appicon.svg"), "rb") as f:
            self.assertEqual(scalable, f.read())

        for size in os.environ.get("TARNWELL_ICON_SIZES", "").split(";"):
            if size:
                png = self.path("share", "icons", "hicolor", "%sx%s" % (size, size), "apps", icon + ".png")
                self.assertTrue(os.path.isfile(png), png)

        # Nothing of the build or the tests comes along.
        everything = [os.path.relpath(os.path.join(d, f), self.root)
                      for d, _, files in os.walk(self.root) for f in files]
        strays = [p for p in everything if not p.startswith(("usr/bin/", "usr/share/applications/", "usr/share/icons/"))]
        self.assertEqual(strays, [])

    def test_depends_on_what_the_binaries_load(self):
        depends = self.depends()
        binaries = [os.path.join(self.path("bin"), name) for name in os.listdir(self.path("bin"))]
        self.assertIn(self.path("bin", "Tarnwell"), binaries)

        for binary in binaries:
            for soname in needed_libraries(binary):
                package = package_of_library(soname)
                self.assertIsNotNone(package, "%s needs %s, which no package here provides" % (binary, soname))
                # Multi-arch names carry no ":amd64" in Depends.
                self.assertIn(package.split(":")[0], depends, "%s needs %s (%s)" % (os.path.basename(binary), soname, package))

        # Opened at run time by JUCE, so invisible to dpkg-shlibdeps.
        for package in ("libx11-6", "libxext6"):
            self.assertIn(package, depends)

    def test_the_command_line_tool_runs_from_the_unpacked_tree(self):
        cli = self.path("bin", CLI)
        if not cli_is_installed():
            self.assertFalse(os.path.exists(cli))
            self.skipTest("SKIPPED: %s has no install rule in this build tree yet; once it has one, "
                          "this check is mandatory" % CLI)

        self.assertTrue(os.path.isfile(cli) and os.access(cli, os.X_OK), "%s missing from the package" % CLI)
        result = run([cli, "--version"], cwd=self.scratch.name, env={"PATH": "/usr/bin:/bin"})
        output = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 0, output)
        self.assertIn(project_version(), output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
