#!/usr/bin/env python3
"""The spectrogram of a room-like IR from Tarnwell (through
tarnwell_spectrogram_probe) against scipy.signal.spectrogram on the same
samples: the same frames, bins and levels in dB re the loudest bin.

Run as  SPECTROGRAM_PROBE=... /usr/bin/python3 -m unittest test_time_frequency_model
"""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy import signal

FLOOR_DB = -100.0


def room(rate, direct, seconds):
    """A direct sound, two reflections and a noise tail decaying by 60 dB in 0.3 s."""
    rng = np.random.default_rng(7)
    n = int(rate * seconds)
    ir = np.zeros(n)
    ir[direct] = 1.0
    ir[direct + int(0.004 * rate)] = -0.5
    ir[direct + int(0.011 * rate)] = 0.3
    start = direct + int(0.015 * rate)
    t = np.arange(n - start) / rate
    ir[start:] += 0.1 * rng.standard_normal(n - start) * 10.0 ** (-3.0 * t / 0.3)
    return ir.astype(np.float32)


def probe(ir, rate, first, end):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ir.f32")
        out = os.path.join(folder, "levels.f32")
        ir.astype("<f4").tofile(path)
        text = subprocess.run([os.environ["SPECTROGRAM_PROBE"], str(rate), str(first), str(end), path, out],
                              check=True, stdout=subprocess.PIPE, timeout=120).stdout.decode().splitlines()
        window, hop, frames, bins = (int(v) for v in text[0].split())
        levels = np.fromfile(out, dtype="<f4").reshape(frames, bins)
    times = np.array([float(v) for v in text[1].split()])
    freqs = np.array([float(v) for v in text[2].split()])
    return window, hop, times, freqs, levels


def scipy_model(ir, rate, first, end, window, hop):
    """scipy's frames start at its first sample: the IR padded with zeros so
    that the first frame is centred on `first`, and long enough for the last."""
    frames = -(-(end - first) // hop)
    before = first - window // 2
    total = (frames - 1) * hop + window
    padded = np.zeros(total)
    lo, hi = max(before, 0), min(before + total, len(ir))
    padded[lo - before:hi - before] = ir[lo:hi]
    f, t, magnitude = signal.spectrogram(padded, fs=rate, window="hann", nperseg=window, noverlap=window - hop,
                                     detrend=False, scaling="spectrum", mode="magnitude")
    with np.errstate(divide="ignore"):
        levels = np.maximum(FLOOR_DB, 20.0 * np.log10(magnitude / magnitude.max()))
    times = 1000.0 * (t + before / rate)
    return f, times, levels.T


class SpectrogramModel(unittest.TestCase):
    def check(self, rate, direct, seconds, first, end):
        ir = room(rate, direct, seconds)
        window, hop, times, freqs, levels = probe(ir, rate, first, end)
        f, t, expected = scipy_model(ir.astype(np.float64), rate, first, end, window, hop)

        self.assertEqual(levels.shape, expected.shape)
        np.testing.assert_allclose(freqs, f, rtol=1e-9)
        np.testing.assert_allclose(times, t, atol=1e-6)

        # float32 transforms: close to a hundredth of a dB where the levels
        # are well above float's rounding, and on the floor together below.
        loud = expected > -70.0
        self.assertGreater(loud.mean(), 0.2)
        np.testing.assert_allclose(levels[loud], expected[loud], atol=0.02)
        quiet = expected <= FLOOR_DB
        self.assertTrue(np.all(levels[quiet] < -90.0))
        self.assertEqual(levels.max(), 0.0)

    def test_levels_frames_and_bins_match_scipy(self):
        # Rates with windows of 512 and 1024 samples; a first frame before the
        # IR's start, and one well inside it.
        for rate, direct, first in ((48000, 240, 0), (44100, 500, 300), (96000, 960, 480)):
            with self.subTest(rate=rate, first=first):
                self.check(rate, direct, 0.4, first, int(0.35 * rate))


if __name__ == "__main__":
    unittest.main()
