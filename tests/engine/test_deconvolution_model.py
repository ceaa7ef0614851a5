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


def sweep_pair(law, seconds=1.5, pre=0.05, post=1.0, fade=0.02, f1=F1, f2=F2):
    n = int(round(seconds * RATE))
    t = np.arange(n) / RATE
    if law == "exponential":
        L = seconds / np.log(f2 / f1)
        active = np.sin(2 * np.pi * f1 * L * (np.exp(t / L) - 1.0))
    else:
        active = np.sin(2 * np.pi * (f1 * t + (f2 - f1) / (2 * seconds) * t * t))
    nf = int(fade * RATE)
    active[:nf] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(nf) / nf)
    active *= 0.7
    inverse = active[::-1].copy()
    if law == "exponential":
        inverse *= np.exp(-np.arange(n) / (n / np.log(f2 / f1)))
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


def probe(sweep, inverse, recording, check=True):
    """Tarnwell's IR (None when refused) and what the probe printed."""
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in ("s.f32", "v.f32", "y.f32", "ir.f32")]
        for path, data in zip(paths, (sweep, inverse, recording)):
            np.asarray(data).astype("<f4").tofile(path)
        run = subprocess.run([os.environ["DECONVOLVE_PROBE"], str(RATE)] + paths,
                             capture_output=True, text=True, check=check)
        if run.returncode != 0:
            return None, run.stdout
        return np.fromfile(paths[3], dtype="<f4").astype(np.float64), run.stdout


def harmonics_of(output):
    """{order: (levelDb, noiseFloorDb, below)} from the probe's lines."""
    found = {}
    for line in output.splitlines():
        parts = line.split()
        if parts and parts[0] == "harmonic":
            found[int(parts[1])] = (float(parts[2]), float(parts[3]), parts[4] == "below")
    return found


class RoomModel(unittest.TestCase):
    def deconvolve(self, sweep, inverse, recording):
        return probe(sweep, inverse, recording)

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


def noisy(clean, snr_db, seed):
    """clean plus white noise snr_db below the sweep's RMS (over its active part)."""
    rng = np.random.default_rng(seed)
    rms = np.sqrt(np.mean(clean[np.abs(clean) > 0] ** 2))
    return clean + rms * 10.0 ** (-snr_db / 20.0) * rng.standard_normal(len(clean))


class OutOfBand(unittest.TestCase):
    """A pure gain recorded at 30 dB SNR: outside the band the estimate must not
    amplify the noise, against an independent band-limited deconvolution."""

    def test_pure_gain_at_thirty_db_snr(self):
        sweep, inverse = sweep_pair("exponential", seconds=2.0, post=1.0, fade=0.02, f2=16000.0)
        gain = 0.5
        # From 1 ms of delay on: a response that starts at sample 0 loses the
        # part of the band limit's ringing before it (see the README).
        for delay in (48, 480):
            with self.subTest(delay=delay):
                clean = gain * np.concatenate([np.zeros(delay), sweep.astype(np.float64)])[: len(sweep)]
                recording = noisy(clean, 30.0, seed=5 + delay)
                ir, _ = probe(sweep, inverse, recording.astype(np.float32))
                n = 1 << 18
                spectrum = np.abs(np.fft.rfft(ir, n))
                freqs = np.fft.rfftfreq(n, 1.0 / RATE)
                above = freqs > 16000.0
                outside = above | (freqs < F1)
                share = np.sum(spectrum[above] ** 2) / np.sum(spectrum ** 2)
                self.assertLess(share, 0.01)
                # The division holds |H| at the gain; cutting the response to its
                # length smears that by a few per cent.
                self.assertLessEqual(np.max(spectrum[outside]), gain * 1.05)

                # The noise floor is the in-band one: the tail's RMS matches an
                # independent deconvolution limited to the band, within 3 dB.
                m = len(recording) + len(sweep)
                x = np.fft.rfft(sweep.astype(np.float64), m)
                y = np.fft.rfft(recording, m)
                f = np.fft.rfftfreq(m, 1.0 / RATE)
                h = np.where((f >= F1) & (f <= 16000.0), y / np.where(x == 0, 1, x), 0)
                reference = np.fft.irfft(h, m)[: len(ir)]
                tail = slice(len(ir) - len(ir) // 10, len(ir))
                ours = 10 * np.log10(np.mean(ir[tail] ** 2))
                theirs = 10 * np.log10(np.mean(reference[tail] ** 2))
                self.assertLess(abs(ours - theirs), 3.0, (ours, theirs))


class TimeZero(unittest.TestCase):
    """A pure gain without delay: the band limit rings on both sides of sample
    0, where the IR begins; inside the band its level must be the gain's."""

    def test_pure_gain_without_delay(self):
        sweep, inverse = sweep_pair("exponential", seconds=2.0, post=1.0, fade=0.02, f2=16000.0)
        gain = 0.5
        for snr in (40.0, 30.0, 20.0):
            with self.subTest(snr=snr):
                recording = noisy(gain * sweep.astype(np.float64), snr, seed=int(snr))
                ir, output = probe(sweep, inverse, recording.astype(np.float32))
                self.assertIn("peak 0\n", output)
                n = 1 << 18
                spectrum = np.abs(np.fft.rfft(ir, n))
                freqs = np.fft.rfftfreq(n, 1.0 / RATE)
                inside = (freqs >= 2 * F1) & (freqs <= 8000.0)
                level = 10 * np.log10(np.mean(spectrum[inside] ** 2) / gain ** 2)
                self.assertLess(abs(level), 0.1, level)
                thirds = third_octave_db(ir, n) - 20 * np.log10(gain)
                self.assertLess(np.max(np.abs(thirds)), 0.25, thirds)


class Harmonics(unittest.TestCase):
    """y = x + a x² + b x³ at delays from none to most of the trailing silence."""

    A, a, b = 0.7, 0.05, 0.1

    def theory_db(self):
        # x = A sin: x² gives a A²/2 at 2f, x³ gives b A³/4 at 3f and 3 b A³/4 at f.
        linear = self.A + 0.75 * self.b * self.A ** 3
        return {2: 20 * np.log10(0.5 * self.a * self.A ** 2 / linear),
                3: 20 * np.log10(0.25 * self.b * self.A ** 3 / linear)}

    def test_levels_do_not_depend_on_the_delay(self):
        sweep, inverse = sweep_pair("exponential", seconds=2.0, pre=0.1, post=1.0, f2=6000.0)
        x = sweep.astype(np.float64) / 0.7 * self.A
        expected = self.theory_db()
        for seconds in (0.0, 0.15, 0.3, 0.6, 0.8):
            with self.subTest(delay=seconds):
                d = int(round(seconds * RATE))
                shifted = np.concatenate([np.zeros(d), x])[: len(x)]
                y = shifted + self.a * shifted ** 2 + self.b * shifted ** 3
                recording = noisy(y, 80.0, seed=d)
                _, output = probe(sweep, inverse, recording.astype(np.float32))
                found = harmonics_of(output)
                for order, level in expected.items():
                    measured, floor, below = found[order]
                    self.assertFalse(below, (order, measured, floor))
                    self.assertAlmostEqual(measured, level, delta=0.5, msg=(order, output))

    def test_a_linear_system_at_thirty_db_snr_reports_no_harmonic_figure(self):
        sweep, inverse = sweep_pair("exponential", seconds=2.0, pre=0.1, post=1.0)
        recording = noisy(0.5 * sweep.astype(np.float64), 30.0, seed=9)
        _, output = probe(sweep, inverse, recording.astype(np.float32))
        found = harmonics_of(output)
        self.assertEqual(sorted(found), [2, 3, 4, 5])
        for order, (level, floor, below) in found.items():
            self.assertTrue(below, (order, level, floor))


class NeverNotANumber(unittest.TestCase):
    """Extreme but finite inputs: a refusal or a finite response, never NaN or Inf."""

    def test_extreme_levels(self):
        sweep, inverse = sweep_pair("exponential", seconds=1.0, post=0.5)
        recording = sweep.astype(np.float64) * 0.5
        spike = recording.copy()
        spike[len(spike) // 2] = 3.0e38
        cases = {
            "silent sweep": (np.zeros_like(sweep), inverse, recording, True),
            "sweep of 1e-40": (sweep * 1.0e-40, inverse * 1.0e-40, recording, False),
            "sweep of 3e38": (sweep * 3.0e38, inverse, recording, False),
            "recording sample of 3e38": (sweep, inverse, spike, False),
            "recording of 1e-40": (sweep, inverse, recording * 1.0e-40, False),
        }
        for name, (s, v, y, must_refuse) in cases.items():
            with self.subTest(name):
                ir, output = probe(s.astype(np.float32), v.astype(np.float32), y.astype(np.float32), check=False)
                if ir is None:
                    self.assertIn("refused badInput", output)
                else:
                    self.assertFalse(must_refuse, output)
                    self.assertTrue(np.all(np.isfinite(ir)), name)
                    for line in output.splitlines():
                        if line.startswith(("peak", "tail", "harmonic")):
                            self.assertNotIn("nan", line.lower(), line)


if __name__ == "__main__":
    unittest.main()
