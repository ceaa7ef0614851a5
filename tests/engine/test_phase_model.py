#!/usr/bin/env python3
"""The phase and group delay of a room-like IR (a direct sound, reflections
and a decaying noise tail) from Tarnwell (through tarnwell_phase_probe)
against numpy: the phase from numpy's transform of the IR, unwrapped from
0 Hz, and the group delay from scipy's group_delay.

Run as  PHASE_PROBE=... /usr/bin/python3 -m unittest test_phase_model
"""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy import signal

RATE = 48000.0


def room(direct):
    rng = np.random.default_rng(3)
    ir = np.zeros(4800)
    ir[direct] = 1.0
    ir[direct + 173] = -0.4
    ir[direct + 611] = 0.25
    tail = np.arange(4800 - direct - 700)
    ir[direct + 700:] += 0.05 * rng.standard_normal(len(tail)) * np.exp(-tail / 600.0)
    return ir.astype(np.float32)


class PhaseModel(unittest.TestCase):
    def probe(self, ir, delay):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "ir.f32")
            ir.astype("<f4").tofile(path)
            out = subprocess.run([os.environ["PHASE_PROBE"], str(RATE), str(delay), path], check=True,
                                 stdout=subprocess.PIPE, timeout=120).stdout.decode()
        return np.array([[float(v) for v in line.split()] for line in out.splitlines()])

    def test_phase_and_group_delay_match_numpy(self):
        direct = 240
        ir = room(direct).astype(np.float64)
        rows = self.probe(room(direct), direct)
        f = rows[:, 0]
        self.assertEqual(len(f), int(np.floor(np.log2(1000.0) * 12)) + 1)

        # numpy's transform on the same 1/8 Hz bins (at least 8 s of samples:
        # 384000 = 2^10 * 3 * 5^3 is a size FFTW is fast on), the delay taken
        # out, unwrapped from 0 Hz; each point on its nearest bin.
        size = 384000
        bins = np.fft.rfftfreq(size, 1.0 / RATE)
        spectrum = np.fft.rfft(ir, size) * np.exp(2j * np.pi * bins * direct / RATE)
        nearest = np.rint(f / (RATE / size)).astype(int)
        expected = np.degrees(np.unwrap(np.angle(spectrum))[nearest])
        wrapped = (expected + 180.0) % 360.0 - 180.0

        np.testing.assert_allclose(rows[:, 2], expected, atol=0.05)
        difference = (rows[:, 1] - wrapped + 180.0) % 360.0 - 180.0
        np.testing.assert_allclose(difference, 0.0, atol=0.05)

        # The group delay: numpy's slope of the unwrapped phase over the two
        # neighbouring bins, as Tarnwell takes it; and scipy's exact
        # derivative, which differs from any slope only where the phase
        # bends within a bin (the tail's narrow notches).
        plain = np.unwrap(np.angle(np.fft.rfft(ir, size)))
        slope = -(plain[nearest + 1] - plain[nearest - 1]) / (2.0 * 2.0 * np.pi / size)
        np.testing.assert_allclose(rows[:, 3], 1000.0 * slope / RATE, atol=0.01)
        _, delay = signal.group_delay((ir, [1.0]), w=bins[nearest], fs=RATE)
        self.assertLess(np.median(np.abs(rows[:, 3] - 1000.0 * delay / RATE)), 0.01)


if __name__ == "__main__":
    unittest.main()
