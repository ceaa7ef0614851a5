#!/usr/bin/env python3
"""A synthetic room (a direct path, two reflections and a decaying noise tail),
excited by sweeps made here with numpy, recorded with noise, and deconvolved by
Tarnwell (through tarnwell_deconvolve_probe): inside the band its IR must match
the room's own, in time and in magnitude.

Needs numpy and scipy; run as  DECONVOLVE_PROBE=... /usr/bin/python3 -m unittest test_deconvolution_model
"""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy import signal

RATE = 48000.0
F1, F2 = 20.0, 20000.0


def sweep_pair(law, seconds=1.5, pre=0.05, post=1.0, fade=0.02):
    n = int(round(seconds * RATE))
    t = np.arange(n) / RATE
    if law == "exponential":
        L = seconds / np.log(F2 / F1)
        active = np.sin(2 * np.pi * F1 * L * (np.exp(t / L) - 1.0))
    else:
        active = np.sin(2 * np.pi * (F1 * t + (F2 - F1) / (2 * seconds) * t * t))
    nf = int(fade * RATE)
    active[:nf] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(nf) / nf)
    active *= 0.7
    inverse = active[::-1].copy()
    if law == "exponential":
        inverse *= np.exp(-np.arange(n) / (n / np.log(F2 / F1)))
    full = np.concatenate([np.zeros(int(pre * RATE)), active, np.zeros(int(post * RATE))])
    return full.astype(np.float32), inverse.astype(np.float32)


def room():
    rng = np.random.default_rng(11)
    h = np.zeros(int(0.6 * RATE))
    h[240] = 0.8                       # direct sound after 5 ms
    h[590] = -0.4                      # two reflections
    h[1300] = 0.25
    start = 1440                       # a diffuse tail from 30 ms, RT60 0.3 s
    k = np.arange(len(h) - start)
    h[start:] += 0.05 * rng.standard_normal(len(k)) * 10.0 ** (-3.0 * k / (0.3 * RATE))
    return h


def band(x):
    # Padded with silence: the default odd extension would turn whatever lies
    # out of band at the response's first sample into an in-band transient.
    sos = signal.butter(4, [2 * F1 * 2, F2 / 4], btype="bandpass", fs=RATE, output="sos")
    pad = int(0.5 * RATE)
    return signal.sosfiltfilt(sos, np.concatenate([np.zeros(pad), x, np.zeros(pad)]), padtype=None)[pad:-pad]


def third_octave_db(x, n):
    spectrum = np.abs(np.fft.rfft(x, n)) ** 2
    freqs = np.fft.rfftfreq(n, 1.0 / RATE)
    centres = 1000.0 * 2.0 ** (np.arange(-14, 11) / 3.0)   # 62.5 Hz .. 8 kHz
    centres = centres[(centres >= 2 * F1 * 1.2) & (centres <= F2 / 2 / 1.2)]
    out = []
    for c in centres:
        sel = (freqs >= c * 2 ** (-1 / 6)) & (freqs < c * 2 ** (1 / 6))
        out.append(10 * np.log10(spectrum[sel].mean()))
    return np.array(out)


class RoomModel(unittest.TestCase):
    def deconvolve(self, sweep, inverse, recording):
        with tempfile.TemporaryDirectory() as folder:
            paths = [os.path.join(folder, name) for name in ("s.f32", "v.f32", "y.f32", "ir.f32")]
            for path, data in zip(paths, (sweep, inverse, recording)):
                data.astype("<f4").tofile(path)
            run = subprocess.run([os.environ["DECONVOLVE_PROBE"], str(RATE)] + paths,
                                 capture_output=True, text=True, check=True)
            return np.fromfile(paths[3], dtype="<f4").astype(np.float64), run.stdout

    def check(self, law):
        sweep, inverse = sweep_pair(law)
        h = room()
        rng = np.random.default_rng(3)
        recording = signal.fftconvolve(sweep.astype(np.float64), h)[: len(sweep) + 4800]
        recording += 1e-4 * rng.standard_normal(len(recording))
        ir, output = self.deconvolve(sweep, inverse, recording.astype(np.float32))

        self.assertIn("peak 240\n", output)
        self.assertEqual(len(ir), int(1.0 * RATE))

        # In time: the band-passed IR against the band-passed room.
        n = len(h)
        expected, got = band(h), band(ir[:n])
        error_db = 10 * np.log10(np.sum((got - expected) ** 2) / np.sum(expected ** 2))
        self.assertLess(error_db, -50.0, law)

        # In magnitude: third octaves across the band.
        deviation = third_octave_db(ir[:n], 1 << 16) - third_octave_db(h, 1 << 16)
        self.assertLess(np.max(np.abs(deviation)), 0.1, (law, deviation))

    def test_exponential_sweep(self):
        self.check("exponential")

    def test_linear_sweep_with_plain_reversed_inverse(self):
        self.check("linear")


if __name__ == "__main__":
    unittest.main()
