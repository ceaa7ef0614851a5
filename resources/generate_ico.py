#!/usr/bin/env python3
"""Writes appicon.ico beside this script from appicon.svg: 16, 32 and 48 pixels
as 32-bit bitmaps and 256 pixels as PNG, the sizes Windows picks from.

Needs rsvg-convert (librsvg2-bin). Run it again after changing the artwork and
commit the result.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

BITMAP_SIZES = (16, 32, 48)
PNG_SIZE = 256


def render_png(svg_path, size, directory):
    out = os.path.join(directory, "icon_%d.png" % size)
    subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size),
                    "--format", "png", "--output", out, svg_path], check=True)
    with open(out, "rb") as f:
        return f.read()


def decode_rgba(png):
    """The rows of an 8-bit RGBA, non-interlaced PNG, as rsvg-convert writes it."""
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        body = png[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("expected an 8-bit RGBA, non-interlaced PNG")

    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xff
            elif kind == 2:
                line[i] = (line[i] + up) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xff
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + predictor) & 0xff
            elif kind != 0:
                raise ValueError("unknown PNG filter %d" % kind)
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def bitmap_entry(png):
    """A BITMAPINFOHEADER image: BGRA rows bottom-up, then the 1-bit AND mask."""
    width, height, rows = decode_rgba(png)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return bytes(header + pixels + mask)


def ico(entries):
    """entries: (size, bits per pixel, image data) in directory order."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, bpp, data in entries:
        dimension = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
    for _, _, data in entries:
        out += data
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    svg_path = os.path.join(here, "appicon.svg")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "appicon.ico")
    with tempfile.TemporaryDirectory() as directory:
        entries = [(size, 32, bitmap_entry(render_png(svg_path, size, directory))) for size in BITMAP_SIZES]
        entries.append((PNG_SIZE, 32, render_png(svg_path, PNG_SIZE, directory)))
    with open(out, "wb") as f:
        f.write(ico(entries))


if __name__ == "__main__":
    main()
