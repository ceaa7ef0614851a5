"""The committed icon artwork: appicon.svg as the generator writes it, and the
Windows icon file holding the same artwork in the four sizes Windows uses.

Environment: TARNWELL_SOURCE_DIR.
"""

import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SVG_NS = "{http://www.w3.org/2000/svg}"


def resource(name):
    return os.path.join(os.environ["TARNWELL_SOURCE_DIR"], "resources", name)


def read(name):
    with open(resource(name), "rb") as f:
        return f.read()


class AppIconSvgTests(unittest.TestCase):
    def test_is_the_generators_output(self):
        with tempfile.TemporaryDirectory() as directory:
            out = os.path.join(directory, "appicon.svg")
            subprocess.run([sys.executable, resource("generate_appicon.py"), out], check=True, timeout=60)
            with open(out, "rb") as f:
                self.assertEqual(read("appicon.svg"), f.read(), "appicon.svg differs from what generate_appicon.py writes")

    def test_document(self):
        data = read("appicon.svg")
        self.assertEqual(len(data), 1038)

        lines = data.decode("utf-8").split("\n")
        self.assertEqual(lines[0], '<?xml version="1.0" encoding="UTF-8"?>')
        self.assertRegex(lines[1], r"^<!-- (?i:.*\bgenerated\b.*\bdo not edit by hand\b.*) -->$")

        root = ElementTree.fromstring(data)
        self.assertEqual(root.tag, SVG_NS + "svg")
        self.assertEqual((root.get("width"), root.get("height"), root.get("viewBox")), ("512", "512", "0 0 512 512"))

        children = list(root)
        self.assertEqual([c.tag for c in children], [SVG_NS + "circle", SVG_NS + "path"])
        circle, path = children
        self.assertEqual(dict(circle.attrib), {"cx": "256", "cy": "256", "r": "256", "fill": "#0D1117"})
        self.assertEqual({k: v for k, v in path.attrib.items() if k != "d"},
                         {"fill": "none", "stroke": "#63B3ED", "stroke-width": "28.8",
                          "stroke-linecap": "round", "stroke-linejoin": "round"})

    def test_waveform_points(self):
        d = ElementTree.fromstring(read("appicon.svg")).find(SVG_NS + "path").get("d")
        self.assertTrue(d.startswith("M 76.8 256 L 85.76 260.559 L 94.72 272.199 "), d[:60])
        self.assertTrue(d.endswith(" L 426.24 251.441 L 435.2 256"), d[-40:])

        words = d.split(" ")
        self.assertEqual(len(words), 41 * 3)
        for i in range(41):
            keyword, x, y = words[3 * i:3 * i + 3]
            self.assertEqual(keyword, "M" if i == 0 else "L")
            for text, exact in ((x, 76.8 + 8.96 * i),
                                (y, 256 + 128 * math.sin(math.pi * i / 40) * math.sin(6 * math.pi * i / 40))):
                # Three decimals at most, no trailing zeros or point.
                self.assertRegex(text, r"^-?\d+(\.\d{0,2}[1-9])?$", "point %d" % i)
                self.assertLessEqual(abs(float(text) - exact), 0.0005 + 1e-9, "point %d: %s" % (i, text))


class AppIconIcoTests(unittest.TestCase):
    """appicon.ico: 16, 32 and 48 as 32-bit bitmaps, 256 as PNG."""

    @classmethod
    def setUpClass(cls):
        data = read("appicon.ico")
        reserved, kind, count = struct.unpack("<HHH", data[:6])
        cls.header = (reserved, kind, count)
        cls.images = []
        for i in range(count):
            w, h, colours, _, planes, bpp, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
            cls.images.append(((w or 256), (h or 256), bpp, data[offset:offset + size]))

    def test_directory(self):
        self.assertEqual(self.header, (0, 1, 4))
        self.assertEqual([(w, h, bpp) for w, h, bpp, _ in self.images], [(16, 16, 32), (32, 32, 32), (48, 48, 32), (256, 256, 32)])

    def test_small_sizes_are_32_bit_bitmaps_of_the_artwork(self):
        for width, height, _, image in self.images[:3]:
            header = struct.unpack("<IiiHHI", image[:20])
            self.assertEqual(header, (40, width, 2 * height, 1, 32, 0), width)
            stride = 4 * width
            mask_stride = ((width + 31) // 32) * 4
            self.assertEqual(len(image), 40 + stride * height + mask_stride * height, width)

            def bgra(x, y):  # rows are stored bottom-up
                i = 40 + (height - 1 - y) * stride + 4 * x
                return tuple(image[i:i + 4])

            # Transparent corners around the disc, and the near-black disc
            # (0D1117) at the top centre, clear of the waveform.
            self.assertEqual(bgra(0, 0)[3], 0, width)
            self.assertEqual(bgra(width - 1, height - 1)[3], 0, width)
            self.assertEqual(bgra(width // 2, height // 8), (0x17, 0x11, 0x0D, 0xff), width)

    def test_largest_size_is_png(self):
        _, _, _, image = self.images[3]
        self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(image[12:16], b"IHDR")
        self.assertEqual(struct.unpack(">II", image[16:24]), (256, 256))


class WindowsResourceTests(unittest.TestCase):
    """The Windows resource script and manifest CMake generates: they name the
    committed icon and the generated manifest, and carry the project's version."""

    @staticmethod
    def generated(name):
        with open(os.path.join(os.environ["TARNWELL_RESOURCE_BINARY_DIR"], name), encoding="utf-8") as f:
            return f.read()

    @staticmethod
    def project_version():
        with open(os.path.join(os.environ["TARNWELL_SOURCE_DIR"], "CMakeLists.txt"), encoding="utf-8") as f:
            return re.search(r"^project\s*\(\s*Tarnwell\s+VERSION\s+([0-9]+)\.([0-9]+)\.([0-9]+)", f.read(), re.M).groups()

    def test_rc_refers_to_existing_files(self):
        rc = self.generated("Tarnwell.rc")
        self.assertNotIn("@", rc)
        files = re.findall(r'"([^"]+\.(?:ico|manifest))"', rc)
        self.assertEqual(len(files), 3, files)
        for name in files:
            self.assertTrue(os.path.isfile(name), name)
        self.assertRegex(rc, r'IDI_ICON1\s+ICON\s+"[^"]*/appicon.ico"')
        self.assertRegex(rc, r'IDI_ICON2\s+ICON\s+"[^"]*/appicon.ico"')

    def test_rc_and_manifest_carry_the_project_version(self):
        major, minor, patch = self.project_version()
        rc = self.generated("Tarnwell.rc")
        for record in ("FILEVERSION", "PRODUCTVERSION"):
            self.assertEqual(re.search(r"^%s\s+(\S+)$" % record, rc, re.M).group(1), "%s,%s,%s,0" % (major, minor, patch))
        for value in ("FileVersion", "ProductVersion"):
            self.assertEqual(re.search(r'VALUE "%s",\s*"([^"]*)"' % value, rc).group(1), "%s.%s.%s\\0" % (major, minor, patch))

        manifest = self.generated("Tarnwell.manifest")
        self.assertRegex(manifest, r'<assemblyIdentity type="win32" name="Tarnwell" version="%s\.%s\.%s\.0"/>' % (major, minor, patch))


if __name__ == "__main__":
    unittest.main(verbosity=2)
