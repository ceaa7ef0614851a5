#!/usr/bin/env python3
"""Writes the seed inputs of the reader fuzzer into tests/fuzz/reader-corpus/:
a short valid file of every container and sample format the reader takes
(WAV integer and float, extensible, fewer valid bits, RF64, W64, AIFF, AIFF-C,
FLAC, CAF), and a few with the chunks the reader checks (cue, smpl, LIST).
WAV and RF64 are written here byte by byte; the others by sox.

Usage: make_reader_corpus.py [FOLDER]
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "reader-corpus")
FRAMES = 24
RATE = 8000
GUID_TAIL = bytes([0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def tone(channels):
    return [[math.sin(2 * math.pi * (c + 1) * i / FRAMES) * 0.8 for c in range(channels)] for i in range(FRAMES)]


def samples(frames, bits, is_float, valid=None):
    out = b""
    for frame in frames:
        for x in frame:
            if is_float:
                out += struct.pack("<f" if bits == 32 else "<d", x)
            elif bits == 8:
                out += struct.pack("<B", int(round(x * 127)) + 128)
            else:
                shift = bits - (valid or bits)
                value = (int(round(x * (2 ** ((valid or bits) - 1) - 1))) << shift) & ((1 << bits) - 1)
                out += value.to_bytes(bits // 8, "little")
    return out


def fmt(tag, channels, bits, valid=None, extensible=False):
    align = channels * bits // 8
    base = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, RATE, RATE * align, align,
                       bits if extensible or valid is None else valid)
    if extensible:
        base += struct.pack("<HHI", 22, valid or bits, 0) + struct.pack("<I", tag) + GUID_TAIL
    return chunk(b"fmt ", base)


def wav(tag, channels, bits, valid=None, extensible=False, extra=b""):
    data = samples(tone(channels), bits, tag == 3, valid)
    body = b"WAVE" + fmt(tag, channels, bits, valid, extensible) + extra + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def rf64(tag, channels, bits):
    data = samples(tone(channels), bits, tag == 3)
    rest = fmt(tag, channels, bits) + b"data" + struct.pack("<I", 0xFFFFFFFF) + data
    ds64 = chunk(b"ds64", struct.pack("<QQQI", 4 + 36 + len(rest), len(data), FRAMES, 0))
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + rest


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {
        "wav-u8-mono": wav(1, 1, 8),
        "wav-16-stereo": wav(1, 2, 16),
        "wav-24-mono": wav(1, 1, 24),
        "wav-32-mono": wav(1, 1, 32),
        "wav-float-stereo": wav(3, 2, 32),
        "wav-double-mono": wav(3, 1, 64),
        "wav-12-in-16": wav(1, 1, 16, valid=12),
        "wavex-20-in-24": wav(1, 1, 24, valid=20, extensible=True),
        "wavex-float-3ch": wav(3, 3, 32, extensible=True),
        "wav-cue": wav(1, 1, 16, extra=chunk(b"cue ", struct.pack("<I", 1) + struct.pack("<II4sIII", 1, 0, b"data", 0, 0, 4))),
        "wav-smpl": wav(1, 1, 16, extra=chunk(b"smpl", bytes(28) + struct.pack("<II", 1, 0) + struct.pack("<IIIIII", 0, 0, 2, 10, 0, 0))),
        "wav-list-adtl": wav(1, 1, 16, extra=chunk(b"LIST", b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"take\0"))),
        "wav-bext": wav(1, 1, 16, extra=chunk(b"bext", bytes(602))),
        "rf64-16-mono": rf64(1, 1, 16),
        "rf64-float-stereo": rf64(3, 2, 32),
    }
    for name, blob in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(blob)

    # The other containers from the 16-bit stereo WAV, by sox.
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "source.wav")
        with open(source, "wb") as f:
            f.write(files["wav-16-stereo"])
        for name, args in (("w64-16-stereo", ["-t", "w64"]),
                           ("aiff-24-stereo", ["-b", "24", "-t", "aiff"]),
                           ("aifc-float-stereo", ["-e", "floating-point", "-b", "32", "-t", "aifc"]),
                           ("flac-16-stereo", ["-t", "flac"]),
                           ("flac-24-stereo", ["-b", "24", "-t", "flac"]),
                           ("caf-16-stereo", ["-t", "caf"]),
                           ("caf-float-stereo", ["-e", "floating-point", "-b", "32", "-t", "caf"])):
            subprocess.run(["sox", source] + args + [os.path.join(OUT, name)], check=True)


if __name__ == "__main__":
    main()
