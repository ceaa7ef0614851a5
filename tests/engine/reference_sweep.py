#!/usr/bin/env python3
"""Computes the sweep and inverse of a few settings straight from the sweep's
formulas, in plain Python (double arithmetic, float32 rounding by hand, the C
library's exp, sin, pow, log and cosf), and prints a digest of each buffer and
a few raw samples of both laws.

SweepGeneratorTests.cpp compares the generator's output with these figures; run
this script to re-derive them.
"""
import ctypes
import math
import struct

libm = ctypes.CDLL("libm.so.6")
libm.cosf.restype = ctypes.c_float
libm.cosf.argtypes = [ctypes.c_float]

TWO_PI = 6.283185307179586


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


PI_F = f32(math.pi)


def count(sr, seconds):
    return round(sr * seconds)  # Python rounds halves to even


def generate(law="exponential", f1=20.0, f2=20000.0, T=10.0, pre=0.0, post=3.0,
             fade_in=0.05, fade_out=0.0, tukey=True, level=-3.0, sr=48000.0):
    N, P, Q = count(sr, T), count(sr, pre), count(sr, post)
    s = [0.0] * (P + N + Q)

    if law == "exponential":
        L = T / math.log(f2 / f1)
        K = (f1 * TWO_PI) * L
        for i in range(N):
            s[P + i] = f32(math.sin((math.exp((i / sr) / L) - 1.0) * K))
    else:
        k = ((f2 - f1) / T) * 0.5
        for i in range(N):
            t = i / sr
            s[P + i] = f32(math.sin(((k * t) * t + t * f1) * TWO_PI))

    last = P + N - 1
    c = None
    for j in range(last, P, -1):
        if s[j] == 0.0:
            c = j
            break
        a, b = s[j], s[j - 1]
        if (a > 0 and b < 0) or (a < 0 and b > 0):
            c = j if abs(b) >= abs(a) else j - 1
            break
    if c is None:
        c = P if s[P] == 0.0 else last
    for k in range(c, P + N + Q):
        s[k] = 0.0
    A = c - P + 1

    def gain(i, n, fading_in):
        if tukey:
            x = f32(f32(f32(i) * PI_F) / f32(n))
            cx = libm.cosf(x)
            return f32(f32(1.0 - cx) * 0.5) if fading_in else f32(f32(cx + 1.0) * 0.5)
        q = f32(f32(i) / f32(n))
        return q if fading_in else f32(1.0 - q)

    n_in, n_out = min(count(sr, fade_in), A), min(count(sr, fade_out), A)
    for i in range(n_in):
        s[P + i] = f32(gain(i, n_in, True) * s[P + i])
    end = P + A
    for i in range(n_out):
        s[end - n_out + i] = f32(gain(i, n_out, False) * s[end - n_out + i])

    peak = max(abs(min(s)), abs(max(s)))
    if peak > 0.0:
        g = f32(f32(math.pow(10.0, level / 20.0)) / peak)
        s = [f32(x * g) for x in s]

    # The inverse is the active sweep reversed; an exponential sweep's also
    # under a decaying envelope. A linear sweep's spectrum is flat already.
    if law == "exponential":
        lam = math.log(f2 / f1)
        D = ((A / sr) / lam) * sr
        v = [f32(f32(math.exp(-i / D)) * s[P + A - 1 - i]) for i in range(A)]
    else:
        v = [s[P + A - 1 - i] for i in range(A)]
    return s, v


def digest(samples):
    """64-bit FNV-1a over the little-endian bytes of the float32 samples."""
    h = 0xcbf29ce484222325
    for byte in struct.pack("<%df" % len(samples), *samples):
        h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


CASES = {
    "Defaults": {},
    "Linear": {"law": "linear"},
    "ShortSweepWithBothFades": {"T": 1.0, "pre": 0.01, "post": 0.5, "fade_in": 0.1,
                                "fade_out": 0.25, "level": -6.0},
    "LinearFadesAt44100": {"law": "linear", "f1": 50.0, "f2": 15000.0, "T": 2.5,
                           "fade_in": 0.02, "fade_out": 0.3, "tukey": False,
                           "level": 0.0, "sr": 44100.0},
}

RAW_INDICES = [1, 2, 4800, 123457, 240000, 479997, 479998]

if __name__ == "__main__":
    for name, settings in CASES.items():
        s, v = generate(**settings)
        print("%-26s sweep 0x%016xull  inverse 0x%016xull  (%d, %d samples)"
              % (name, digest(s), digest(v), len(s), len(v)))

    # At 0 dBFS without fades both laws peak at exactly 1.0, so these are the raw sines.
    for law in ("exponential", "linear"):
        s, _ = generate(law=law, fade_in=0.0, level=0.0)
        assert max(abs(x) for x in s) == 1.0
        print(law, " ".join("%d: %.9gf" % (i, s[i]) for i in RAW_INDICES))
