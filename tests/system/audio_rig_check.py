#!/usr/bin/env python3
"""Checks the recording audio rig from the outside, with sox and aplay.

A 1 s tone made at 96000 Hz is resampled by sox to the rig's 48000 Hz, played
to ALSA's default output by aplay, and read back from the file the rig
recorded: it must last 1 s at 48000 Hz on the first channel only, at its pitch
and level, and the playback must have taken about 1 s of wall time (the rig is
paced by a clock, not a sink that swallows everything at once).

The rig's input hears the output again, through a wire and through a known
system (tests/rig/RigLoop.c): clicks recorded by arecord arrive once each, at
one delay, with the known system's taps.

Fails, never skips, when the rig is not running: the playback tests rely on it.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import array
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse_recording as ar  # noqa: E402

TONE_HZ = 1000.0
TONE_SECONDS = 1.0
TONE_PEAK = 0.5


class AudioRigTest(unittest.TestCase):
    def setUp(self):
        rig = os.environ.get("TARNWELL_AUDIO_RIG")
        self.assertTrue(rig, "TARNWELL_AUDIO_RIG is not set: start scripts/rig/audio.sh and source its env")
        self.assertIn("audio-asound.conf", os.environ.get("ALSA_CONFIG_PATH", ""),
                      "ALSA_CONFIG_PATH does not name the rig's configuration")
        for tool in ("sox", "aplay", "jack_lsp"):
            self.assertIsNotNone(shutil.which(tool), tool + " is missing: run scripts/setup.sh")
        self.work = tempfile.mkdtemp(prefix="tarnwell-rig-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_jack_server_is_up_with_two_playback_ports(self):
        # A server still busy with the clients of tests that just ended can turn
        # one connection away; a rig that is down refuses every attempt.
        for attempt in range(5):
            ports = subprocess.run(["jack_lsp"], capture_output=True, text=True, timeout=30)
            if ports.returncode == 0:
                break
            time.sleep(2)
        self.assertEqual(ports.returncode, 0, ports.stderr)
        self.assertIn("system:playback_1", ports.stdout.split())
        self.assertIn("system:playback_2", ports.stdout.split())

    def test_tone_is_recorded_at_true_pitch_duration_and_pace(self):
        tone = os.path.join(self.work, "tone96k.wav")
        record = os.path.join(self.work, "record.raw")
        subprocess.run(["sox", "-n", "-r", "96000", "-c", "1", "-b", "32", "-e", "floating-point", tone,
                        "synth", str(TONE_SECONDS), "sine", str(TONE_HZ), "vol", str(TONE_PEAK)],
                       check=True, timeout=60)

        env = dict(os.environ, TARNWELL_RECORD_FILE=record)
        started = time.monotonic()
        sox = subprocess.Popen(["sox", "-q", tone, "-t", "raw", "-e", "floating-point", "-b", "32",
                                "-c", "2", "-r", str(ar.RIG_RATE), "-", "remix", "1", "0"],
                               stdout=subprocess.PIPE)
        aplay = subprocess.run(["aplay", "-q", "-D", "default", "-t", "raw", "-f", "FLOAT_LE",
                                "-c", "2", "-r", str(ar.RIG_RATE)],
                               stdin=sox.stdout, env=env, capture_output=True, text=True, timeout=120)
        sox.stdout.close()
        self.assertEqual(sox.wait(timeout=60), 0)
        elapsed = time.monotonic() - started
        self.assertEqual(aplay.returncode, 0, aplay.stderr)

        # Paced: a second of sound cannot go through in much less than a second.
        self.assertGreaterEqual(elapsed, 0.95 * TONE_SECONDS)

        left, right = ar.read_raw_float32(record)
        # aplay pads its last period with silence; no more than that is added.
        self.assertGreaterEqual(len(left), ar.RIG_RATE * TONE_SECONDS)
        self.assertLess(len(left), ar.RIG_RATE * TONE_SECONDS + 8192)
        self.assertEqual(sum(1 for x in right if x != 0.0), 0, "the second channel is not silent")

        first, last = ar.non_zero_span(left)
        self.assertLessEqual(abs((last - first + 1) - ar.RIG_RATE * TONE_SECONDS), 64)
        middle_start, middle_end = first + 2400, last - 2400
        frequency = ar.zero_crossing_frequency(left, middle_start, middle_end, ar.RIG_RATE)
        self.assertAlmostEqual(frequency, TONE_HZ, delta=TONE_HZ * 0.002)
        self.assertAlmostEqual(ar.peak(left, middle_start, middle_end), TONE_PEAK, delta=TONE_PEAK * 0.02)


    def test_the_input_hears_the_output_through_a_wire_and_the_known_system(self):
        # Clicks 0.1 s apart on the first channel; the second stays silent.
        clicks = array.array("f", [0.0] * (2 * ar.RIG_RATE * 2))
        positions = [4800 + k * 4800 for k in range(15)]
        for p in positions:
            clicks[2 * p] = 0.8
        played = os.path.join(self.work, "clicks.raw")
        with open(played, "wb") as f:
            f.write(clicks.tobytes())

        # A period the rig's server really dropped moves the delay from there
        # on: then the clicks are played again, as a measurement would be.
        for attempt in range(3):
            xruns_before = ar.rig_xruns()
            recorded = self.play_clicks(played)
            if ar.rig_xruns() == xruns_before or attempt == 2:
                break
            print("played again: the rig's server dropped a period", file=sys.stderr)

        def arrivals(samples):
            return [(i, x) for i, x in enumerate(samples) if abs(x) > 0.01]

        for pcm, samples in recorded.items():
            # The wire: every click once, at its level, at one constant delay.
            wire = arrivals(samples[-1])
            self.assertEqual(len(wire), len(positions), pcm)
            delay = wire[0][0] - positions[0]
            self.assertEqual(wire, [(p + delay, 0.800000011920929) for p in positions], pcm)
            if len(samples) == 2:
                # The known system beside it: each click 240 samples later at
                # half the level, and its reflection 480 after that.
                expected = []
                for p in positions:
                    expected += [(p + delay + 240, 0.4000000059604645), (p + delay + 720, -0.20000000298023224)]
                self.assertEqual(arrivals(samples[0]), expected)

    def play_clicks(self, played):
        """Plays the clicks once while both capture PCMs record; their
        channels, by PCM."""
        recorders = {}
        for pcm, channels in (("tarnwell_rig_capture_identity", 1), ("tarnwell_rig_capture_system", 2)):
            path = os.path.join(self.work, pcm + ".raw")
            recorders[pcm] = (path, channels, subprocess.Popen(
                ["arecord", "-q", "-D", "default", "-t", "raw", "-f", "FLOAT_LE", "-c", str(channels),
                 "-r", str(ar.RIG_RATE), "-d", "4", path],
                env=dict(os.environ, TARNWELL_CAPTURE_PCM=pcm), stderr=subprocess.PIPE, text=True))
        time.sleep(0.5)
        aplay = subprocess.run(["aplay", "-q", "-D", "default", "-t", "raw", "-f", "FLOAT_LE", "-c", "2",
                                "-r", str(ar.RIG_RATE), played],
                               env=dict(os.environ, TARNWELL_RECORD_FILE=os.path.join(self.work, "tap.raw")),
                               capture_output=True, text=True, timeout=120)
        self.assertEqual(aplay.returncode, 0, aplay.stderr)
        recorded = {}
        for pcm, (path, channels, process) in recorders.items():
            _, errors = process.communicate(timeout=60)
            self.assertEqual(process.returncode, 0, errors)
            recorded[pcm] = ar.read_raw_float32(path, channels)
        return recorded

if __name__ == "__main__":
    unittest.main(verbosity=2)
