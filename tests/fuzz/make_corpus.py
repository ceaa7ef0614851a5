#!/usr/bin/env python3
"""Writes the seed inputs of the sweep fuzzer into tests/fuzz/corpus/.

Layout, front to back (a field whose bytes are missing keeps its default):
type (int32), startFrequency, endFrequency, sweepSeconds, preSilenceSeconds,
postSilenceSeconds, fadeInSeconds, fadeOutSeconds (tagged doubles),
fadeShape (int32), levelDbfs, sampleRate (tagged doubles), bitDepth (int32),
existingFilePolicy (int32), then the output name as UTF-8.
A tagged double is one tag byte (tag % 4 == 0: the raw bit pattern follows)
and eight bytes.
"""
import math
import os
import struct

DEFAULTS = dict(type=0, start=20.0, end=20000.0, sweep=10.0, pre=0.0, post=3.0,
                fade_in=0.05, fade_out=0.0, shape=1, level=-3.0, rate=48000.0,
                depth=1, policy=1, name="Tarnwell")


def record(**changes):
    f = dict(DEFAULTS, **changes)
    raw = lambda v: b"\x00" + struct.pack("<d", v)
    out = struct.pack("<i", f["type"])
    for key in ("start", "end", "sweep", "pre", "post", "fade_in", "fade_out"):
        out += raw(f[key])
    out += struct.pack("<i", f["shape"])
    out += raw(f["level"]) + raw(f["rate"])
    out += struct.pack("<ii", f["depth"], f["policy"])
    return out + f["name"].encode("utf-8")


SEEDS = {
    "defaults": record(),
    "linear": record(type=1, sweep=1.0),
    "trim-removes-one": record(sweep=1.0),
    "one-sample": record(sweep=1.0 / 48000.0, fade_in=0.0),
    "half-sample": record(sweep=0.5 / 48000.0, fade_in=0.0),
    "big": record(rate=192000.0, end=90000.0, sweep=10.0, pre=2.0, post=8.0),
    "overlapping-fades": record(sweep=100.0 / 48000.0, fade_in=80.0 / 48000.0,
                                fade_out=80.0 / 48000.0, shape=7),
    "odd-enums-loud": record(type=-5, shape=2, depth=99, policy=0, level=6.0,
                             pre=0.25, sweep=0.3, post=0.0),
    "nan-level": record(level=math.nan, sweep=0.2),
    "infinite-end": record(end=math.inf, sweep=0.2),
    "nyquist-edge": record(rate=44100.0, end=22049.0, sweep=0.4),
    "tiny-start-frequency": record(start=4.0e-306, sweep=0.2),
    "huge-level": record(level=800.0, sweep=0.2),
    "loud-float": record(type=1, level=6.0, depth=2, sweep=0.3, post=0.5),
    "fractional-rate": record(rate=44100.5, sweep=0.2),
    "silent": record(start=1.0, end=2.0, sweep=0.1, post=0.5),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
