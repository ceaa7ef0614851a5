#!/usr/bin/env python3
"""Reads a WAV file on its own terms (RIFF chunks parsed with struct, no audio
library) and prints what it holds as one JSON object.

Usage: wav_probe.py FILE [--samples]

With --samples, "samples" lists the data: signed integers for integer PCM,
the raw 32-bit patterns (unsigned) for IEEE float, so that float data can be
compared bit for bit.
"""

import json
import struct
import sys

FLOAT_GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


def probe(path, with_samples):
    with open(path, "rb") as f:
        blob = f.read()

    out = {"fileSize": len(blob)}
    if len(blob) < 12 or blob[0:4] != b"RIFF" or blob[8:12] != b"WAVE":
        out["riff"] = False
        return out

    out["riff"] = True
    out["riffSizeMatches"] = struct.unpack_from("<I", blob, 4)[0] == len(blob) - 8
    chunks = []
    fmt = None
    data = None
    pos = 12
    while pos + 8 <= len(blob):
        cid = blob[pos:pos + 4].decode("latin-1")
        size = struct.unpack_from("<I", blob, pos + 4)[0]
        body = blob[pos + 8:pos + 8 + size]
        chunks.append(cid)
        if cid == "fmt ":
            fmt = body
        elif cid == "fact" and size >= 4:
            out["factFrames"] = struct.unpack_from("<I", body, 0)[0]
        elif cid == "data":
            data = body
            out["dataComplete"] = pos + 8 + size <= len(blob)
        pos += 8 + size + (size & 1)

    out["chunks"] = chunks
    if fmt is None or data is None:
        return out

    tag, channels, rate, byte_rate, block_align, bits = struct.unpack_from("<HHIIHH", fmt, 0)
    out.update(formatTag=tag, channels=channels, sampleRate=rate, byteRate=byte_rate,
               blockAlign=block_align, bitsPerSample=bits, fmtSize=len(fmt))
    if len(fmt) >= 18:
        out["cbSize"] = struct.unpack_from("<H", fmt, 16)[0]
    if tag == 0xFFFE and len(fmt) >= 40:
        sub = struct.unpack_from("<H", fmt, 24)[0]
        out["subFormat"] = sub if fmt[26:40] == FLOAT_GUID_TAIL else -1

    out["frames"] = len(data) // block_align if block_align else 0
    is_float = tag == 3 or out.get("subFormat") == 3

    if with_samples:
        width = bits // 8
        count = len(data) // width
        if is_float and bits == 32:
            samples = list(struct.unpack_from("<%dI" % count, data, 0))
        elif bits == 16:
            samples = list(struct.unpack_from("<%dh" % count, data, 0))
        elif bits == 24:
            samples = [int.from_bytes(data[i * 3:i * 3 + 3], "little", signed=True) for i in range(count)]
        else:
            samples = []
        out["samples"] = samples

    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    print(json.dumps(probe(sys.argv[1], "--samples" in sys.argv[2:])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
