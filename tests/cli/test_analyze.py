"""tarnwell-cli analyze, and deconvolve's --analyze, --distortion, --json and
--csv, run as a user runs them: impulse responses made here with numpy, the
JSON read by Python's json, the CSV by Python's csv, the figures checked
against what numpy computes from the same responses.

Environment: as test_cli.
"""

import csv
import json
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import CliTestCase, read_wav, run_cli, write_float_wav  # noqa: E402

RATE = 48000
OCTAVES = [63, 125, 250, 500, 1000, 2000, 4000, 8000]
ROOM_KEYS = {"edt", "t20", "t30", "c50", "c80", "d50", "ts", "reasons"}


def exact_centre(nominal):
    """The base-10 centre the nominal octave stands for."""
    x = round(10 * np.log10(nominal / 1000.0) / 3.0)
    return 1000.0 * 10 ** (3 * x / 10)


def modal_room(times, noise_below_db, seconds=3.0, seed=5):
    """One decaying sinusoid per octave band, each with its band's T, white
    noise noise_below_db under every band's start; and its noise-free twin."""
    t = np.arange(int(seconds * RATE)) / RATE
    clean = np.zeros_like(t)
    widest = exact_centre(8000) * (10 ** 0.15 - 10 ** -0.15)
    for nominal, reverberation in zip(OCTAVES, times):
        centre = exact_centre(nominal)
        width = centre * (10 ** 0.15 - 10 ** -0.15)
        clean += 0.1 * np.sqrt(width / widest) * 10 ** (-3 * t / reverberation) * np.cos(2 * np.pi * centre * t)
    sigma = np.sqrt(0.5 * 0.01 / widest * RATE / 2 * 10 ** (-noise_below_db / 10))
    noisy = clean + sigma * np.random.default_rng(seed).standard_normal(t.size)
    return noisy, clean


def energy_ratios(ir):
    """C50, C80 (dB) and D50 of a noise-free response, from the first sample
    within 20 dB of its largest energy."""
    energy = ir.astype(np.float64) ** 2
    start = int(np.argmax(energy >= energy.max() / 100.0))
    energy = energy[start:]
    total = energy.sum()
    e50, e80 = energy[:int(0.05 * RATE)].sum(), energy[:int(0.08 * RATE)].sum()
    return 10 * np.log10(e50 / (total - e50)), 10 * np.log10(e80 / (total - e80)), e50 / total


class AnalyzeTests(CliTestCase):
    TIMES = [2.0, 1.8, 1.6, 1.4, 1.2, 1.0, 0.9, 0.8]

    def analyze(self, *args):
        return run_cli(["analyze"] + list(args), self.folder)

    def test_json_gives_each_bands_decay_time_and_the_energy_ratios(self):
        noisy, clean = modal_room(self.TIMES, 50.0)
        short, _ = modal_room([1.0] * 8, 30.0, seed=6)
        write_float_wav(self.path("room.wav"), np.stack([noisy, short], axis=1), RATE)

        status, out, err = self.analyze("room.wav", "--json")
        self.assertEqual(status, 0, err)
        self.assertIn("Analysing " + self.path("room.wav"), err)
        report = json.loads(out)  # the whole of standard output is one object
        self.assertEqual(set(report), {"sampleRate", "channels"})
        self.assertEqual(report["sampleRate"], RATE)
        self.assertEqual(len(report["channels"]), 2)

        first = report["channels"][0]
        self.assertEqual(set(first), {"broadband", "bands"})
        self.assertEqual(set(first["broadband"]), ROOM_KEYS)
        self.assertEqual([band["centreHz"] for band in first["bands"]], OCTAVES)
        for band, reverberation in zip(first["bands"], self.TIMES):
            self.assertEqual(set(band), ROOM_KEYS | {"centreHz"})
            for key in ("edt", "t20", "t30"):
                with self.subTest(band=band["centreHz"], key=key):
                    self.assertAlmostEqual(band[key], reverberation, delta=0.05 * reverberation)
            self.assertEqual(band["reasons"], {})

        c50, c80, d50 = energy_ratios(clean)
        broadband = first["broadband"]
        self.assertAlmostEqual(broadband["c50"], c50, delta=0.3)
        self.assertAlmostEqual(broadband["c80"], c80, delta=0.3)
        self.assertAlmostEqual(broadband["d50"], d50, delta=0.01)
        self.assertTrue(0.0 < broadband["ts"] < 0.5)

        # 30 dB above the noise: EDT yes, T20 (35 dB) and T30 (45 dB) absent, with their reasons.
        for band in report["channels"][1]["bands"]:
            with self.subTest(band=band["centreHz"]):
                self.assertAlmostEqual(band["edt"], 1.0, delta=0.05)
                self.assertIsNone(band["t20"])
                self.assertIsNone(band["t30"])
                self.assertIn("T20 needs 35.0 dB", band["reasons"]["t20"])
                self.assertIn("T30 needs 45.0 dB", band["reasons"]["t30"])

    def test_the_table_and_its_csv_say_what_the_json_says(self):
        noisy, _ = modal_room(self.TIMES, 50.0)
        write_float_wav(self.path("room.wav"), noisy, RATE)

        status, out, err = self.analyze("room.wav", "--bands", "third", "--csv", "table.csv")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("Room acoustics, channel 1 (third-octave bands):", out)
        self.assertIn("Table: " + self.path("table.csv"), out)
        lines = out.splitlines()
        header = next(line for line in lines if line.startswith("band "))
        self.assertEqual(header.split(), ["band", "EDT", "s", "T20", "s", "T30", "s", "C50", "dB", "C80", "dB", "D50", "Ts", "ms"])

        status, out, err = self.analyze("room.wav", "--bands", "third", "--json")
        self.assertEqual(status, 0, err)
        report = json.loads(out)["channels"][0]
        with open(self.path("table.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), 1 + 24)
        self.assertEqual(rows[0]["band"], "broadband")
        self.assertEqual([float(row["band"]) for row in rows[1:]], [band["centreHz"] for band in report["bands"]])
        for row, band in zip(rows, [report["broadband"]] + report["bands"]):
            for key in ("edt", "t20", "t30", "c50", "c80", "d50", "ts"):
                with self.subTest(band=row["band"], key=key):
                    if band[key] is None:
                        self.assertEqual(row[key], "")
                    else:
                        self.assertAlmostEqual(float(row[key]), band[key], places=6)
            for key in ("edtCorrelation", "t20Correlation", "t30Correlation"):
                if row[key]:
                    self.assertLess(float(row[key]), -0.9)

        # A second run replaces the table it wrote.
        status, _, err = self.analyze("room.wav", "--csv", "table.csv")
        self.assertEqual(status, 0, err)
        with open(self.path("table.csv"), newline="") as f:
            self.assertEqual(len(list(csv.DictReader(f))), 1 + 8)

    def test_a_saved_measurement_is_analysed_as_its_exported_impulse_response(self):
        noisy, _ = modal_room(self.TIMES, 50.0)
        short, _ = modal_room([1.0] * 8, 30.0, seed=6)
        ir = np.stack([noisy, short], axis=1).astype("<f4")
        newer_keys = {"device": {"type": "ALSA", "name": "rig", "sampleRate": RATE, "bufferSize": 1024},
                      "outputChannel": 1, "inputChannels": [1, 3], "reference": {"output": 2, "input": 2}, "repeats": 4}
        # The first format's file, and one with what later ones added.
        for name, keys in (("first", {}), ("later", newer_keys)):
            archive = self.write_measurement(name, ir, RATE, **keys)
            status, _, err = run_cli(["deconvolve", archive, "--out", name + "_ir.wav"], self.folder)
            self.assertEqual(status, 0, err)
            exported = self.path(name + "_ir.wav")
            self.assertEqual(read_wav(exported)[3].astype("<f4").tobytes(), ir.tobytes())

            for bands in ("octave", "third"):
                with self.subTest(file=name, bands=bands):
                    saved = self.analyze(archive, "--bands", bands, "--json")
                    wav = self.analyze(exported, "--bands", bands, "--json")
                    self.assertEqual((saved[0], wav[0]), (0, 0), saved[2] + wav[2])
                    self.assertEqual(saved[1], wav[1])
                    self.assertEqual(len(json.loads(saved[1])["channels"]), 2)
                    self.assertEqual(saved[2], "Analysing %s...\n" % archive)

                    # The table and its CSV too; only the line naming the file differs.
                    saved = self.analyze(archive, "--bands", bands, "--csv", "saved.csv")
                    wav = self.analyze(exported, "--bands", bands, "--csv", "wav.csv")
                    self.assertEqual((saved[0], wav[0]), (0, 0), saved[2] + wav[2])
                    self.assertEqual(saved[1].splitlines()[1:-1], wav[1].splitlines()[1:-1])
                    self.assertIn("Room acoustics, channel 2", saved[1])
                    with open(self.path("saved.csv"), "rb") as a, open(self.path("wav.csv"), "rb") as b:
                        self.assertEqual(a.read(), b.read())

        # A saved measurement that is damaged or not one is refused as a bad input.
        with open(self.path("fake_measurement.zip"), "wb") as f:
            f.write(b"not a zip")
        newer = self.write_measurement("newer", ir, RATE, formatVersion=99)
        for path, reason in ((self.path("fake_measurement.zip"), "is not a saved measurement"),
                             (newer, "newer Tarnwell"), (self.path("gone_measurement.zip"), "No measurement file")):
            with self.subTest(path=os.path.basename(path)):
                status, out, err = self.analyze(path, "--json")
                self.assertEqual((status, out), (2, ""), err)
                self.assertIn(reason, err)

    def test_bad_inputs_fail_with_status_2(self):
        write_float_wav(self.path("room.wav"), modal_room(self.TIMES, 50.0)[0], RATE)
        os.mkdir(self.path("folder"))
        for args in (["missing.wav"], ["room.wav", "--bands", "fifth"], ["room.wav", "--csv", "folder"]):
            with self.subTest(args=args):
                status, out, err = self.analyze(*args)
                self.assertEqual(status, 2, out + err)
                self.assertNotEqual(err, "")


class DeconvolveReportTests(CliTestCase):
    SWEEP = ["--duration", "4", "--post-silence", "1.5", "--bits", "32"]

    def setUp(self):
        super().setUp()
        status, out, err = run_cli(["generate", "--name", "s"] + self.SWEEP, self.folder)
        self.assertEqual((status, err), (0, ""), out)
        self.rate, _, _, sweep = read_wav(self.path("s_sweep.wav"))
        self.sweep = sweep[:, 0]

    def deconvolve(self, recording, *extra):
        return run_cli(["deconvolve", recording, "--sweep", "s_sweep.wav", "--inverse", "s_inverse.wav"] + list(extra),
                       self.folder)

    def test_json_of_a_weakly_nonlinear_system_with_its_distortion_curves(self):
        a = 0.1
        x = self.sweep
        write_float_wav(self.path("take.wav"), x + a * x * x, self.rate)

        status, out, err = self.deconvolve("take.wav", "--json", "--distortion", "--analyze", "--csv", "t.csv")
        self.assertEqual(status, 0, err)
        self.assertIn("Deconvolving", err)
        report = json.loads(out)
        self.assertEqual(set(report), {"impulseResponse", "sampleRate", "band", "channels", "warnings", "distortion"})
        self.assertEqual(report["impulseResponse"], self.path("take_ir.wav"))
        self.assertTrue(os.path.isfile(report["impulseResponse"]))
        self.assertEqual(report["sampleRate"], self.rate)
        self.assertEqual(set(report["band"]), {"startHz", "endHz", "law"})
        self.assertEqual(report["band"]["law"], "exponential")
        self.assertAlmostEqual(report["band"]["startHz"], 20.0, delta=0.1)
        self.assertEqual(report["warnings"], [])

        channel = report["channels"][0]
        self.assertEqual(set(channel), {"peakSample", "peakMs", "peakDbfs", "noiseFloorDb", "harmonics", "broadband", "bands"})
        self.assertEqual(channel["peakSample"], 0)
        self.assertEqual(channel["peakMs"], 0.0)
        second = 20 * np.log10(a * np.abs(self.sweep).max() / 2)
        harmonics = channel["harmonics"]
        self.assertEqual([h["order"] for h in harmonics], [2, 3, 4, 5])
        for h in harmonics:
            self.assertEqual(set(h), {"order", "levelDb", "noiseFloorDb"})
            self.assertIsInstance(h["noiseFloorDb"], float)
        self.assertAlmostEqual(harmonics[0]["levelDb"], second, delta=0.5)
        self.assertGreater(harmonics[0]["levelDb"], harmonics[0]["noiseFloorDb"] + 6)
        # x² makes no third, fourth or fifth harmonic: no figure for them, or
        # one far below the second (what its window's edge lets through).
        for h in harmonics[1:]:
            self.assertTrue(h["levelDb"] is None or h["levelDb"] < second - 40, h)
        self.assertIsNone(harmonics[-1]["levelDb"])

        points = report["distortion"]
        frequencies = [p["frequencyHz"] for p in points]
        steps = np.log2(np.array(frequencies) / 1000.0) * 12
        np.testing.assert_allclose(steps, np.round(steps), atol=0.01)  # a 1/12-octave grid through 1 kHz
        for p in points:
            self.assertEqual(set(p), {"channel", "frequencyHz", "thdDb", "h2Db", "h3Db", "h4Db", "h5Db", "noiseFloorDb"})
            if 60 <= p["frequencyHz"] <= 8000:
                self.assertAlmostEqual(p["h2Db"], second, delta=0.5)
                self.assertAlmostEqual(p["thdDb"], second, delta=0.5)

        with open(self.path("t.csv"), newline="") as f:
            rooms = list(csv.DictReader(f))
        self.assertEqual([row["band"] for row in rooms], ["broadband"] + [str(n) for n in OCTAVES])
        with open(self.path("t_distortion.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), len(points))
        for row, p in zip(rows, points):
            self.assertAlmostEqual(float(row["frequencyHz"]), p["frequencyHz"], places=2)
            self.assertAlmostEqual(float(row["thdPercent"]), 100 * 10 ** (p["thdDb"] / 20), delta=0.001 + 0.001 * float(row["thdPercent"]))

    def test_a_linear_system_at_30_db_snr_reports_no_harmonic_figure(self):
        noise = np.random.default_rng(9).standard_normal(self.sweep.size) * np.sqrt(np.mean(self.sweep ** 2)) * 10 ** (-30 / 20)
        write_float_wav(self.path("take.wav"), self.sweep + noise, self.rate)

        status, out, err = self.deconvolve("take.wav", "--json")
        self.assertEqual(status, 0, err)
        harmonics = json.loads(out)["channels"][0]["harmonics"]
        self.assertEqual([h["levelDb"] for h in harmonics], [None] * 4)
        self.assertTrue(all(isinstance(h["noiseFloorDb"], float) for h in harmonics))

        status, out, err = self.deconvolve("take.wav", "--distortion", "--out", "text.wav")
        self.assertEqual(status, 0, err)
        self.assertEqual(sum("below the noise floor (" in line for line in out.splitlines()), 4)
        self.assertIn("Distortion, channel 1", out)

    def test_a_table_needs_something_to_tabulate(self):
        write_float_wav(self.path("take.wav"), self.sweep, self.rate)
        status, out, err = self.deconvolve("take.wav", "--csv", "t.csv")
        self.assertEqual(status, 2)
        self.assertIn("--csv needs --analyze or --distortion", err)
        self.assertFalse(os.path.exists(self.path("take_ir.wav")))


if __name__ == "__main__":
    unittest.main()
