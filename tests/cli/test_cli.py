"""tarnwell-cli run as a user runs it: the real binary in a scratch folder, its
exit status and printed lines, and the files it leaves, read back by readers of
its own (Python's wave module, sox's soxi, and a RIFF parser here that knows no
audio library).

Environment: TARNWELL_CLI (the binary), TARNWELL_VERSION (the project's
version), TARNWELL_SANITIZED (set when the binary carries a sanitizer).
"""

import os
import pty
import resource
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
import reference_sweep  # noqa: E402  (the sweep computed from its formulas, in plain Python)

CLI = os.environ.get("TARNWELL_CLI", "")


def run_cli(args, cwd, limit_address_space=None, env=None):
    def limit():
        if limit_address_space:
            resource.setrlimit(resource.RLIMIT_AS, (limit_address_space, limit_address_space))

    done = subprocess.run([CLI] + list(args), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300, preexec_fn=limit, env=env)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, _, names in os.walk(folder) for name in names)


def read_wav(path):
    """(rate, format tag, bits, samples as frames x channels, float64) from the
    RIFF chunks themselves."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[0:4] == b"RIFF" and blob[8:12] == b"WAVE", path
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        cid, size = blob[pos:pos + 4], struct.unpack_from("<I", blob, pos + 4)[0]
        if cid == b"fmt ":
            fmt = blob[pos + 8:pos + 8 + size]
        elif cid == b"data":
            data = blob[pos + 8:pos + 8 + size]
            assert len(data) == size, "data chunk cut short in %s" % path
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", fmt, 0)
    if tag == 0xFFFE:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    if tag == 3 and bits == 32:
        samples = np.frombuffer(data, dtype="<f4").astype(np.float64)
    elif tag == 1 and bits == 16:
        samples = np.frombuffer(data, dtype="<i2") / 32768.0
    elif tag == 1 and bits == 24:
        raw = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        samples = ((raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)) << 8 >> 8) / 8388608.0
    else:
        raise AssertionError("unexpected format %d/%d in %s" % (tag, bits, path))
    return rate, tag, bits, samples.reshape(-1, channels)


def write_float_wav(path, samples, rate):
    """A 32-bit float WAV of frames x channels samples, written by hand."""
    samples = np.asarray(samples, dtype="<f4")
    if samples.ndim == 1:
        samples = samples[:, None]
    channels = samples.shape[1]
    data = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, int(rate), int(rate) * 4 * channels, 4 * channels, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def soxi(path, flag):
    # It warns about JUCE's float files, whose format chunk has no extension size.
    return subprocess.run(["soxi", flag, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True,
                          timeout=60).stdout.decode().strip()


def export_lines(sweep, inverse):
    return ["Export complete:", "  Sweep:    " + sweep, "  Inverse:  " + inverse]


class CliTestCase(unittest.TestCase):
    def setUp(self):
        if not CLI or not os.access(CLI, os.X_OK):
            self.fail("TARNWELL_CLI must name the built tarnwell-cli")
        scratch = tempfile.TemporaryDirectory(prefix="tarnwell-cli-")
        self.addCleanup(scratch.cleanup)
        self.folder = os.path.realpath(scratch.name)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def write_measurement(self, name, ir, rate, **json_changes):
        """A saved measurement made here from its documented layout: a zip of
        measurement.json and two float WAVs, as the first format had them
        (without the device, channels and the reports' objects)."""
        import json
        import zipfile
        description = {
            "format": "Tarnwell measurement", "formatVersion": 1, "tarnwellVersion": "test", "name": name,
            "origin": "made by the test", "created": "2026-12-21T14:00:00.000Z",
            "sweep": {"lowFrequency": 20.0, "highFrequency": 3000.0, "exponential": True},
            "impulseResponse": {"file": "impulse_response.wav", "sampleRate": rate, "channels": ir.shape[1], "samples": ir.shape[0]},
            "recording": {"file": "recording.wav", "sampleRate": rate, "channels": 1, "samples": 100},
            "analysis": {"peakSample": [int(np.argmax(np.abs(ir[:, c]))) for c in range(ir.shape[1])],
                         "peakDbfs": [float(20 * np.log10(np.max(np.abs(ir[:, c])))) for c in range(ir.shape[1])],
                         "tailDb": [None] * ir.shape[1], "clippedSamples": 0, "warnings": [], "harmonics": []}}
        description.update(json_changes)
        write_float_wav(self.path("ir.tmp"), ir, rate)
        write_float_wav(self.path("rec.tmp"), np.zeros(100), rate)
        archive = self.path(name + "_measurement.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("measurement.json", json.dumps(description))
            z.write(self.path("ir.tmp"), "impulse_response.wav")
            z.write(self.path("rec.tmp"), "recording.wav")
        os.remove(self.path("ir.tmp"))
        os.remove(self.path("rec.tmp"))
        return archive


#==============================================================================
class CommandLineTests(CliTestCase):
    def test_help_lists_the_subcommands_and_every_option(self):
        status, out, err = run_cli(["--help"], self.folder)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("Usage: tarnwell-cli", out)
        for subcommand in ("generate", "deconvolve"):
            self.assertIn(subcommand, out)

        status, out, err = run_cli(["generate", "--help"], self.folder)
        self.assertEqual((status, err), (0, ""))
        for option in ("--type", "--start", "--end", "--duration", "--pre-silence", "--post-silence",
                       "--fade-in", "--fade-out", "--fade-shape", "--level", "--rate", "--bits",
                       "--name", "--folder", "--quiet"):
            self.assertIn(option + " ", out)

        status, out, err = run_cli(["deconvolve", "--help"], self.folder)
        self.assertEqual((status, err), (0, ""))
        for option in ("RECORDING.wav", "--sweep", "--inverse", "--out", "--length", "--harmonics", "--quiet"):
            self.assertIn(option, out)
        self.assertEqual(files_below(self.folder), [])

    def test_version_is_the_projects(self):
        status, out, err = run_cli(["--version"], self.folder)
        self.assertEqual((status, out, err), (0, "tarnwell-cli %s\n" % os.environ["TARNWELL_VERSION"], ""))

    def test_an_argument_that_is_not_utf8_is_refused_before_anything_reads_it(self):
        # A Latin-1 name: as text it would be a broken UTF-8 sequence.
        done = subprocess.run([CLI.encode(), b"generate", b"--name", b"caf\xe9", b"--duration", b"0.2"], cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((done.returncode, done.stdout), (2, b""))
        self.assertEqual(done.stderr.decode().splitlines(), ["tarnwell-cli: argument 3 is not UTF-8 text", "Try 'tarnwell-cli --help'."])
        self.assertEqual(files_below(self.folder), [])

    def test_a_command_line_problem_is_two_lines_and_writes_nothing(self):
        # (arguments, the problem after "tarnwell-cli: ", the command whose help
        # is offered). A problem ending in "..." is a prefix: the list of
        # commands grows.
        decon = ["deconvolve", "r.wav", "--sweep", "s.wav", "--inverse", "i.wav"]
        cases = [
            ([], "a command is required: generate, deconvolve...", ""),
            (["frobnicate"], "unknown command 'frobnicate' (the commands: generate, deconvolve...", ""),
            (["generat"], "unknown command 'generat'; did you mean generate?", ""),
            (["--bogus"], "unknown option '--bogus'", ""),
            (["--verison"], "unknown option '--verison'; did you mean --version?", ""),
            # Unknown options, named as typed, with what they most likely meant.
            (["generate", "--bogus"], "unknown option '--bogus'", "generate"),
            (["generate", "--durration", "5"], "unknown option '--durration'; did you mean --duration?", "generate"),
            (["generate", "--dur=5"], "unknown option '--dur'; did you mean --duration?", "generate"),
            (["generate", "-rate", "8000"], "unknown option '-rate'; did you mean --rate?", "generate"),
            (["generate", "--rates", "8000", "--bitz", "16"], "unknown option '--rates'; did you mean --rate?", "generate"),
            (["generate", "--f", "3"], "unknown option '--f'", "generate"),
            (["generate", "rate", "8000"], "unexpected argument 'rate'; did you mean --rate?", "generate"),
            (["generate", "--rate", "8000", "extra"], "unexpected argument 'extra'", "generate"),
            (["generate", "--", "--rate", "8000"], "unexpected argument '--rate' after '--'", "generate"),
            (decon + ["--lenght", "1"], "unknown option '--lenght'; did you mean --length?", "deconvolve"),
            # Named before the option it leaves missing.
            (["deconvolve", "r.wav", "--swep", "s.wav", "--inverse", "i.wav"],
             "unknown option '--swep'; did you mean --sweep?", "deconvolve"),
            (["deconvolve", "r.wav", "--sweep", "s.wav"], "--inverse is required", "deconvolve"),
            (["deconvolve", "--sweep", "s.wav", "--inverse", "i.wav"], "recording is required", "deconvolve"),
            (["generate", "--start"], "--start needs a value (HZ)", "generate"),
            (["generate", "--duration="], "--duration needs a value (S)", "generate"),
            # Numbers in decimal notation only.
            (["generate", "--start", "10abc"], "--start: '10abc' is not a decimal number", "generate"),
            (["generate", "--end", "1e3x"], "--end: '1e3x' is not a decimal number", "generate"),
            (["generate", "--duration", "1e1"], "--duration: '1e1' is not a decimal number", "generate"),
            (["generate", "--rate", "48E3"], "--rate: '48E3' is not a decimal number", "generate"),
            (["generate", "--duration", " 5"], "--duration: ' 5' is not a decimal number", "generate"),
            (["generate", "--duration", "1,5"], "--duration: '1,5' is not a decimal number", "generate"),
            (["generate", "--duration", "1.2.3"], "--duration: '1.2.3' is not a decimal number", "generate"),
            (["generate", "--duration", "."], "--duration: '.' is not a decimal number", "generate"),
            (["generate", "--level", "+-3"], "--level: '+-3' is not a decimal number", "generate"),
            (["generate", "--level", "-"], "--level: '-' is not a decimal number", "generate"),
            (["generate", "--rate", "0x1000"], "--rate: '0x1000' is not a decimal number", "generate"),
            (["generate", "--level", "nan"], "--level: 'nan' is not a decimal number", "generate"),
            (["generate", "--level", "inf"], "--level: 'inf' is not a decimal number", "generate"),
            (["generate", "--start", "--end", "5"], "--start: '--end' is not a decimal number", "generate"),
            (decon + ["--harmonics", "2.5"], "--harmonics: '2.5' is not a whole number", "deconvolve"),
            (decon + ["--harmonics", "1e1"], "--harmonics: '1e1' is not a whole number", "deconvolve"),
            (decon + ["--harmonics", "99999999999"], "--harmonics: '99999999999' is out of range", "deconvolve"),
            # Choices by their names only, every name listed.
            (["generate", "--bits", "1"], "--bits: '1' is not one of 16, 24, 32", "generate"),
            (["generate", "--bits", "20"], "--bits: '20' is not one of 16, 24, 32", "generate"),
            (["generate", "--type", "1"], "--type: '1' is not one of exponential, linear", "generate"),
            (["generate", "--type", "log"], "--type: 'log' is not one of exponential, linear", "generate"),
            (["generate", "--fade-shape", "0"], "--fade-shape: '0' is not one of tukey, linear", "generate"),
            (["generate", "--fade-shape", "cosine"], "--fade-shape: 'cosine' is not one of tukey, linear", "generate"),
            # Standard output where it cannot take what is written.
            (["generate", "--folder", "-"], "--folder: standard output ('-') cannot take the two files generate writes; "
                                            "write ./- for a folder or a name called '-'", "generate"),
            (["generate", "--name", "-"], "--name: standard output ('-') cannot take the two files generate writes; "
                                          "write ./- for a folder or a name called '-'", "generate"),
            (decon + ["--out", "-", "--harmonics", "2"], "--out -: standard output takes the impulse response alone; "
                                                         "--harmonics writes files beside it, so name a file.", "deconvolve"),
            # Checked before any file is read.
            (decon + ["--length", "0"], "The impulse response length must be more than 0 seconds.", "deconvolve"),
            (decon + ["--harmonics", "1"], "--harmonics must be 2 or more: the first harmonic is the impulse response itself.",
             "deconvolve"),
        ]
        for args, problem, command in cases:
            with self.subTest(args=args):
                status, out, err = run_cli(args, self.folder)
                self.assertEqual((status, out), (2, ""), err)
                lines = err.splitlines()
                self.assertEqual(len(lines), 2, err)
                if problem.endswith("..."):
                    self.assertTrue(lines[0].startswith("tarnwell-cli: " + problem[:-3]), lines[0])
                else:
                    self.assertEqual(lines[0], "tarnwell-cli: " + problem)
                self.assertEqual(lines[1], "Try 'tarnwell-cli %s--help'." % (command + " " if command else ""))
                self.assertEqual(files_below(self.folder), [])

    def test_every_decimal_spelling_means_its_number(self):
        # Each pair writes the same files, and not those of the base command,
        # whose values the pair overrides: the notation reaches the settings whole.
        base = ["generate", "--rate", "8000", "--end", "3000", "--post-silence", "0.1", "--bits", "32",
                "--duration", "0.4", "--pre-silence", "0.2", "--level", "-3", "--quiet"]
        cases = [
            (["--duration", ".5"], ["--duration", "0.5"]),
            (["--duration", "1."], ["--duration", "1"]),
            (["--duration", "+0.25"], ["--duration", "0.25"]),
            (["--duration", "0.500000000000000000000000000001"], ["--duration", "0.5"]),
            (["--pre-silence", "-0"], ["--pre-silence", "0"]),
            (["--level", "-006.50"], ["--level", "-6.5"]),
        ]

        def contents(args, name):
            status, out, err = run_cli(base + args + ["--name", name], self.folder)
            self.assertEqual((status, err), (0, ""))
            blobs = []
            for path in out.splitlines():
                with open(path, "rb") as f:
                    blobs.append(f.read())
            self.assertEqual(len(blobs), 2, out)
            return blobs

        unchanged = contents([], "base")
        for number, (spelled, plain) in enumerate(cases):
            with self.subTest(spelled=spelled):
                expected = contents(plain, "plain%d" % number)
                self.assertNotEqual(expected[0], unchanged[0])
                self.assertEqual(contents(spelled, "spelled%d" % number), expected)


#==============================================================================
class GenerateTests(CliTestCase):
    def test_defaults_write_the_windows_two_files_into_the_current_folder(self):
        status, out, err = run_cli(["generate"], self.folder)

        sweep, inverse = self.path("Tarnwell_sweep.wav"), self.path("Tarnwell_inverse.wav")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            "Generating sweep...",
            "Sweep generated: 13.00s, 624000 samples. Inverse: 480000 samples.",
            "Zero-cross trim: 0 samples removed from the active sweep.",
            "Exporting files...",
        ] + export_lines(sweep, inverse))
        self.assertEqual(files_below(self.folder), ["Tarnwell_inverse.wav", "Tarnwell_sweep.wav"])

        for path, frames in ((sweep, 624000), (inverse, 480000)):
            with wave.open(path) as w:
                self.assertEqual((w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes()),
                                 (1, 48000, 3, frames))
            self.assertEqual(soxi(path, "-e"), "Signed Integer PCM")

    def test_every_option_reaches_the_files(self):
        # Each case against the sweep computed from its formulas; the inverse
        # too for the exponential law. Off the panel's ranges where it allows.
        cases = [
            # A repeated option overrides: the rate is 8000.
            (["--rate", "96000", "--type", "linear", "--start", "50", "--end", "3000", "--duration", "0.75",
              "--pre-silence", "0.1", "--post-silence", "0.2", "--fade-in", "0.05", "--fade-out", "0.1",
              "--fade-shape", "linear", "--level", "-6", "--rate", "8000", "--bits", "32"],
             dict(law="linear", f1=50.0, f2=3000.0, T=0.75, pre=0.1, post=0.2, fade_in=0.05,
                  fade_out=0.1, tukey=False, level=-6.0, sr=8000.0)),
            (["--type", "exponential", "--start", "100", "--end", "10000", "--duration", "1.5",
              "--post-silence", "0", "--fade-in", "0", "--fade-out", "0.25", "--fade-shape", "tukey",
              "--level=+1.5", "--rate", "22050", "--bits", "32"],
             dict(f1=100.0, f2=10000.0, T=1.5, post=0.0, fade_in=0.0, fade_out=0.25, level=1.5, sr=22050.0)),
            (["--start", "1", "--end", "90", "--duration", "90", "--pre-silence", "12.5", "--rate", "200",
              "--fade-in", "2.5", "--bits", "32", "--level", "-20"],
             dict(f1=1.0, f2=90.0, T=90.0, pre=12.5, fade_in=2.5, level=-20.0, sr=200.0)),
        ]
        for number, (args, settings) in enumerate(cases):
            with self.subTest(args=args):
                name = "case%d" % number
                status, out, err = run_cli(["generate", "--name", name] + args, self.folder)
                self.assertEqual((status, err), (0, ""))

                sweep, inverse = reference_sweep.generate(**settings)
                sweep_file, inverse_file = self.path(name + "_sweep.wav"), self.path(name + "_inverse.wav")
                self.assertEqual(out.splitlines()[-3:], export_lines(sweep_file, inverse_file))
                self.assertIn("Sweep generated: %.2fs, %d samples. Inverse: %d samples."
                              % (len(sweep) / settings["sr"], len(sweep), len(inverse)), out.splitlines())

                rate, tag, bits, samples = read_wav(sweep_file)
                self.assertEqual((rate, tag, bits, samples.shape), (int(settings["sr"]), 3, 32, (len(sweep), 1)))
                np.testing.assert_array_equal(samples[:, 0], np.array(sweep, dtype=np.float32))

                rate, tag, bits, samples = read_wav(inverse_file)
                self.assertEqual((rate, tag, bits, samples.shape), (int(settings["sr"]), 3, 32, (len(inverse), 1)))
                if settings.get("law", "exponential") == "exponential":
                    np.testing.assert_array_equal(samples[:, 0], np.array(inverse, dtype=np.float32))

    def test_sixteen_bit_into_a_new_folder(self):
        status, out, err = run_cli(["generate", "--bits", "16", "--rate", "96000", "--end", "40000",
                                    "--duration", "0.5", "--pre-silence", "0.25", "--post-silence", "0.25",
                                    "--level", "-1", "--folder", "takes/room a", "--name", "hall"], self.folder)
        self.assertEqual((status, err), (0, ""))
        sweep = self.path("takes", "room a", "hall_sweep.wav")
        self.assertEqual(out.splitlines()[-3:], export_lines(sweep, self.path("takes", "room a", "hall_inverse.wav")))
        self.assertEqual((soxi(sweep, "-r"), soxi(sweep, "-b"), soxi(sweep, "-e"), soxi(sweep, "-s")),
                         ("96000", "16", "Signed Integer PCM", "96000"))
        _, _, _, samples = read_wav(sweep)
        # -1 dBFS, as 16-bit samples hold it.
        self.assertAlmostEqual(np.abs(samples).max(), 10 ** (-1 / 20), delta=1 / 32768)

    def test_a_second_run_takes_the_next_free_names(self):
        args = ["generate", "--duration", "0.2", "--post-silence", "0.1", "--rate", "8000", "--end", "3000"]
        self.assertEqual(run_cli(args, self.folder)[0], 0)
        with open(self.path("Tarnwell_sweep.wav"), "rb") as f:
            first = f.read()

        status, out, err = run_cli(args, self.folder)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[-3:], export_lines(self.path("Tarnwell_sweep_1.wav"),
                                                             self.path("Tarnwell_inverse_1.wav")))
        self.assertEqual(files_below(self.folder), ["Tarnwell_inverse.wav", "Tarnwell_inverse_1.wav",
                                                    "Tarnwell_sweep.wav", "Tarnwell_sweep_1.wav"])
        with open(self.path("Tarnwell_sweep.wav"), "rb") as f:
            self.assertEqual(f.read(), first)
        with open(self.path("Tarnwell_sweep_1.wav"), "rb") as f:
            self.assertEqual(f.read(), first)

    def test_invalid_settings_print_every_message_and_write_nothing(self):
        cases = [
            (["--start", "20000", "--end", "20000"], ["End frequency must be greater than start frequency."]),
            (["--end", "30000"], ["End frequency must be below Nyquist (24000 Hz)."]),
            (["--end", "30000", "--rate", "44100"], ["End frequency must be below Nyquist (22050 Hz)."]),
            (["--start", "0", "--duration", "0"], ["Start frequency must be > 0 Hz.", "Sweep time must be > 0 seconds.",
                                                  "Fade-in + fade-out cannot exceed sweep time."]),
            (["--rate", "0"], ["End frequency must be below Nyquist (0 Hz).", "Sample rate must be > 0."]),
            (["--pre-silence", "-1", "--post-silence", "-0.5", "--fade-in", "-1", "--fade-out", "-1"],
             ["Pre-silence cannot be negative.", "Post-silence cannot be negative.", "Fade times cannot be negative."]),
            (["--start", "5000", "--end", "1000", "--duration", "0.1", "--fade-in", "0.2"],
             ["End frequency must be greater than start frequency.", "Fade-in + fade-out cannot exceed sweep time."]),
        ]
        for args, messages in cases:
            with self.subTest(args=args):
                status, out, err = run_cli(["generate", "--folder", "out"] + args, self.folder)
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(err.splitlines(), ["tarnwell-cli: " + m for m in messages]
                                 + ["Try 'tarnwell-cli generate --help'."])
                self.assertFalse(os.path.exists(self.path("out")))

    def test_quiet_prints_only_the_written_paths(self):
        args = ["generate", "--quiet", "--duration", "0.2", "--post-silence", "0.1", "--rate", "8000", "--end", "3000",
                "--folder", "takes"]
        for suffix in ("", "_1"):
            with self.subTest(suffix=suffix):
                status, out, err = run_cli(args, self.folder)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out, "%s\n%s\n" % (self.path("takes", "Tarnwell_sweep%s.wav" % suffix),
                                                     self.path("takes", "Tarnwell_inverse%s.wav" % suffix)))
                for path in out.splitlines():
                    self.assertEqual(soxi(path, "-r"), "8000")

        # Failures still say why, and standard output stays empty.
        status, out, err = run_cli(["generate", "--quiet", "--start", "0"], self.folder)
        self.assertEqual((status, out), (2, ""))
        self.assertEqual(err.splitlines()[0], "tarnwell-cli: Start frequency must be > 0 Hz.")

    def test_a_silent_sweep_is_bad_input(self):
        # One sample long after the trim, and that sample is 0.
        status, out, err = run_cli(["generate", "--start", "1", "--end", "2", "--duration", "0.1", "--folder", "out"],
                                   self.folder)
        self.assertEqual(status, 2, err)
        self.assertEqual(out.splitlines(), ["Generating sweep..."])
        self.assertEqual(err.splitlines(), ["ERROR: The sweep is silent at these settings: every sample is 0 "
                                            "(frequencies too low or too close, or the level too low)."])
        self.assertEqual(files_below(self.folder), [])

    def test_a_failed_export_is_reported_with_status_1(self):
        with open(self.path("taken"), "w") as f:
            f.write("a file where the folder should be")

        status, out, err = run_cli(["generate", "--duration", "0.2", "--folder", "taken"], self.folder)

        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines()[-1], "Exporting files...")
        self.assertEqual(err.splitlines(), ["EXPORT ERROR: Failed to write sweep WAV: "
                                            + self.path("taken", "Tarnwell_sweep.wav") + " (Not a directory)"])
        self.assertEqual(files_below(self.folder), ["taken"])

    def test_a_sweep_larger_than_the_memory_allowed_fails_with_status_1(self):
        if os.environ.get("TARNWELL_SANITIZED"):
            self.skipTest("a sanitizer's shadow memory needs more address space than the limit leaves")

        # 4 GiB of samples under a 1 GiB address-space limit.
        status, out, err = run_cli(["generate", "--rate", "500000000", "--end", "20000", "--duration", "1",
                                    "--post-silence", "0"], self.folder, limit_address_space=1 << 30)

        self.assertEqual(status, 1, err)
        self.assertEqual(out.splitlines(), ["Generating sweep..."])
        self.assertEqual(err.splitlines(), ["ERROR: Not enough memory for a sweep of 500000000 samples."])
        self.assertEqual(files_below(self.folder), [])


#==============================================================================
class DeconvolveTests(CliTestCase):
    RATE = 8000
    SWEEP = ["--rate", "8000", "--end", "3000", "--duration", "1", "--post-silence", "0.5", "--bits", "32"]

    def generate(self, *extra, name="Tarnwell"):
        status, out, err = run_cli(["generate", "--name", name] + self.SWEEP + list(extra), self.folder)
        self.assertEqual((status, err), (0, ""), out)
        return name + "_sweep.wav", name + "_inverse.wav"

    def deconvolve(self, recording, sweep, inverse, *extra):
        return run_cli(["deconvolve", recording, "--sweep", sweep, "--inverse", inverse] + list(extra), self.folder)

    def test_a_long_recording_under_a_memory_limit_succeeds_or_says_so_and_never_aborts(self):
        if os.environ.get("TARNWELL_SANITIZED"):
            self.skipTest("a sanitizer's shadow memory needs more address space than the limit leaves")

        status, _, err = run_cli(["generate", "--rate", "48000", "--duration", "5", "--post-silence", "1", "--name", "long"],
                                 self.folder)
        self.assertEqual(status, 0, err)
        # An hour of silence under 2 GB: a 600 s response needs transforms of
        # more than the limit leaves, which FFTW's own allocator aborted on.
        subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", self.path("take.wav"), "trim", "0", "3600"],
                       check=True, timeout=120)

        for seconds in ("60", "600"):
            with self.subTest(length=seconds):
                status, _, err = run_cli(["deconvolve", "take.wav", "--sweep", "long_sweep.wav", "--inverse", "long_inverse.wav",
                                          "--length", seconds, "--out", "ir_%s.wav" % seconds],
                                         self.folder, limit_address_space=2000 << 20)
                self.assertIn(status, (0, 1), err)
                if status == 1:
                    self.assertRegex(err.splitlines()[-1], r"^Not enough memory")
                    self.assertFalse(os.path.exists(self.path("ir_%s.wav" % seconds)))

    def test_the_planners_cache_file_missing_corrupt_or_unwritable_changes_nothing(self):
        # A recording long enough for the transforms' threads and a size of its own.
        status, _, err = run_cli(["generate", "--rate", "48000", "--duration", "8", "--post-silence", "1", "--bits", "32",
                                  "--name", "cached"], self.folder)
        self.assertEqual(status, 0, err)
        cache = self.path("cache")
        wisdom = os.path.join(cache, "tarnwell", "fftwf_wisdom")

        def deconvolve_with(cache_home, out):
            env = dict(os.environ, XDG_CACHE_HOME=cache_home)
            status, stdout, err = run_cli(["deconvolve", "cached_sweep.wav", "--sweep", "cached_sweep.wav", "--inverse",
                                           "cached_inverse.wav", "--out", out], self.folder, env=env)
            self.assertEqual((status, err), (0, ""), stdout)
            with open(self.path(out), "rb") as f:
                return f.read()

        first = deconvolve_with(cache, "none.wav")
        with open(wisdom, "rb") as f:
            made = f.read()
        self.assertTrue(made.startswith(b"(fftw-3"), made[:40])

        # Planned from the file, then from files that hold none, or lie.
        tampered = made.replace(b"#x", b"#x1", 3)
        for name, content in (("kept", made), ("garbage", b"(fftw-3.3 nonsense\x00\xff" * 100), ("empty", b""),
                              ("cut short", made[:len(made) // 2]), ("tampered", tampered),
                              ("too large", b" " * (2 << 20))):
            with self.subTest(file=name):
                with open(wisdom, "wb") as f:
                    f.write(content)
                self.assertEqual(deconvolve_with(cache, "again.wav"), first)
                with open(wisdom, "rb") as f:
                    self.assertTrue(f.read().startswith(b"(fftw-3"), "a file that holds nothing is replaced")

        # A cache folder that cannot be made: a file stands where it would be.
        with open(self.path("not_a_folder"), "w") as f:
            f.write("x")
        self.assertEqual(deconvolve_with(self.path("not_a_folder"), "unwritable.wav"), first)

    def printed_peaks(self, out):
        """(sample, ms, dBFS) per channel, from the "Channel N: peak at ..." lines."""
        peaks = []
        for line in out.splitlines():
            if line.startswith("Channel "):
                head, level = line.split("), ")
                sample, ms = head.split("peak at sample ")[1].split(" (")
                self.assertTrue(level.endswith(" dBFS"), line)
                self.assertTrue(ms.endswith(" ms"), line)
                peaks.append((int(sample), float(ms[:-3]), float(level[:-5])))
        return peaks

    def test_the_sweep_as_its_own_recording_is_an_impulse_at_time_zero(self):
        for law in ("exponential", "linear"):
            with self.subTest(law=law):
                sweep, inverse = self.generate("--type", law, name=law)

                status, out, err = self.deconvolve(sweep, sweep, inverse, "--harmonics", "2")

                self.assertEqual(status, 0, out + err)
                ir = self.path(law + "_sweep_ir.wav")
                rate, tag, bits, samples = read_wav(ir)
                self.assertEqual((rate, tag, bits, samples.shape[1]), (self.RATE, 3, 32, 1))
                self.assertEqual(soxi(ir, "-e"), "Floating Point PCM")
                self.assertIn("Impulse response: %s (1 channel, %d samples at 8000 Hz)" % (ir, len(samples)),
                              out.splitlines())

                [(sample, ms, level)] = self.printed_peaks(out)
                self.assertEqual((sample, ms), (0, 0.0))
                self.assertEqual(int(np.argmax(np.abs(samples[:, 0]))), 0)
                self.assertAlmostEqual(level, 20 * np.log10(np.abs(samples).max()), delta=0.006)
                # A band-limited impulse: its peak is the passband's share of the spectrum.
                self.assertTrue(-3.0 < level <= 0.0, out)

                harmonic_lines = [l for l in out.splitlines() if l.startswith("Harmonic ")]
                if law == "exponential":
                    self.assertEqual(err, "")
                    self.assertEqual([l.split(":")[0] for l in harmonic_lines],
                                     ["Harmonic 2", "Harmonic 3", "Harmonic 4", "Harmonic 5", "Harmonic 2 response"])
                    for line in harmonic_lines[:4]:
                        self.assertTrue(line.endswith(" dB relative to the linear response"), line)
                    self.assertEqual(read_wav(self.path(law + "_sweep_ir_h2.wav"))[:2], (self.RATE, 3))
                else:
                    self.assertEqual(err.splitlines(), ["Warning: a linear sweep has no separate harmonic responses; none were written."])
                    self.assertEqual(harmonic_lines, [])
                    self.assertFalse(os.path.exists(self.path(law + "_sweep_ir_h2.wav")))

    def test_a_delayed_scaled_stereo_recording_gives_each_channels_delay_and_level(self):
        sweep, inverse = self.generate()
        _, _, _, played = read_wav(self.path(sweep))
        played = played[:, 0]
        status, out, _ = self.deconvolve(sweep, sweep, inverse)
        [(_, _, identity)] = self.printed_peaks(out)

        # 10 ms and half the level on the left, 25 ms and a quarter on the right.
        recording = np.zeros((len(played) + 400, 2))
        recording[80:80 + len(played), 0] = 0.5 * played
        recording[200:200 + len(played), 1] = 0.25 * played
        write_float_wav(self.path("take.wav"), recording, self.RATE)

        status, out, err = self.deconvolve("take.wav", sweep, inverse)

        self.assertEqual((status, err), (0, ""), out)
        (left, left_ms, left_level), (right, right_ms, right_level) = self.printed_peaks(out)
        self.assertEqual((left, left_ms, right, right_ms), (80, 10.0, 200, 25.0))
        self.assertAlmostEqual(left_level, identity + 20 * np.log10(0.5), delta=0.05)
        self.assertAlmostEqual(right_level, identity + 20 * np.log10(0.25), delta=0.05)

        _, _, _, ir = read_wav(self.path("take_ir.wav"))
        self.assertEqual(ir.shape[1], 2)
        self.assertEqual(list(np.argmax(np.abs(ir), axis=0)), [80, 200])

    def test_24_bit_files_and_a_recording_made_by_sox(self):
        # The window's default format, and a delay and gain applied by another program.
        sweep, inverse = self.generate("--bits", "24", name="pcm")
        status, out, _ = self.deconvolve(sweep, sweep, inverse)
        self.assertEqual(status, 0, out)
        [(sample, _, identity)] = self.printed_peaks(out)
        self.assertEqual(sample, 0)

        subprocess.run(["sox", "-V1", sweep, "-b", "24", "take.wav", "pad", "0.0125", "0.25", "vol", "0.5"],
                       cwd=self.folder, check=True, timeout=60)
        self.assertEqual(soxi(self.path("take.wav"), "-b"), "24")

        status, out, err = self.deconvolve("take.wav", sweep, inverse)

        self.assertEqual((status, err), (0, ""), out)
        [(sample, ms, level)] = self.printed_peaks(out)
        self.assertEqual((sample, ms), (100, 12.5))
        self.assertAlmostEqual(level, identity + 20 * np.log10(0.5), delta=0.05)

    def test_out_length_harmonics_and_free_names(self):
        sweep, inverse = self.generate()
        args = (sweep, sweep, inverse, "--out", "irs/room.wav", "--length", "0.2", "--harmonics", "3")

        status, out, err = self.deconvolve(*args)
        self.assertEqual((status, err), (0, ""), out)
        self.assertEqual([l for l in out.splitlines() if " response: " in l or l.startswith("Impulse")], [
            "Impulse response: %s (1 channel, 1600 samples at 8000 Hz)" % self.path("irs", "room.wav"),
            "Harmonic 2 response: " + self.path("irs", "room_h2.wav"),
            "Harmonic 3 response: " + self.path("irs", "room_h3.wav"),
        ])
        with open(self.path("irs", "room.wav"), "rb") as f:
            first = f.read()

        status, out, err = self.deconvolve(*args)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("Harmonic 3 response: " + self.path("irs", "room_1_h3.wav"), out.splitlines())
        self.assertEqual(files_below(self.path("irs")), ["room.wav", "room_1.wav", "room_1_h2.wav", "room_1_h3.wav",
                                                          "room_h2.wav", "room_h3.wav"])
        with open(self.path("irs", "room.wav"), "rb") as f:
            self.assertEqual(f.read(), first)
        self.assertEqual(read_wav(self.path("irs", "room_1.wav"))[3].shape, (1600, 1))

    def test_quiet_prints_only_the_written_paths(self):
        sweep, inverse = self.generate()

        os.mkdir(self.path("irs"))

        status, out, err = self.deconvolve(sweep, sweep, inverse, "--quiet", "--out", "irs", "--harmonics", "3")

        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines(), [self.path("irs", name) for name in
                                            ("Tarnwell_sweep_ir.wav", "Tarnwell_sweep_ir_h2.wav", "Tarnwell_sweep_ir_h3.wav")])
        for path in out.splitlines():
            self.assertEqual(read_wav(path)[:3], (self.RATE, 3, 32))

    def test_out_dash_writes_the_wav_to_standard_output(self):
        sweep, inverse = self.generate()
        status, _, _ = self.deconvolve(sweep, sweep, inverse, "--out", "as_file.wav")
        self.assertEqual(status, 0)
        with open(self.path("as_file.wav"), "rb") as f:
            as_file = f.read()
        samples = read_wav(self.path("as_file.wav"))[3][:, 0]
        before = files_below(self.folder)

        for quiet in ([], ["--quiet"]):
            with self.subTest(quiet=quiet):
                done = subprocess.run([CLI, "deconvolve", sweep, "--sweep", sweep, "--inverse", inverse, "--out", "-"] + quiet,
                                      cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr)
                # The bytes of the file, and the report on standard error instead.
                self.assertEqual(done.stdout, as_file)
                report = done.stderr.decode().splitlines()
                if quiet:
                    self.assertEqual(report, [])
                else:
                    self.assertEqual(report[:2], ["Deconvolving %s..." % self.path(sweep),
                                                  "Impulse response: standard output (1 channel, %d samples at 8000 Hz)"
                                                  % len(samples)])
                self.assertEqual(files_below(self.folder), before)

        # A reader at the other end of a pipe, which cannot seek, trusts the header as it comes.
        cli = subprocess.Popen([CLI, "deconvolve", sweep, "--sweep", sweep, "--inverse", inverse, "--out", "-"],
                               cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        raw = subprocess.run(["sox", "-V1", "-t", "wav", "-", "-t", "raw", "-e", "floating-point", "-b", "32", "-"],
                             stdin=cli.stdout, stdout=subprocess.PIPE, timeout=300, check=True).stdout
        cli.stdout.close()
        self.assertEqual(cli.wait(timeout=300), 0)
        # sox carries samples as 32-bit integers inside, where +1.0 is one step
        # past the top: it comes back as the float just below.
        np.testing.assert_allclose(np.frombuffer(raw, dtype="<f4"), samples, rtol=0, atol=2 ** -23)

    def test_out_dash_is_refused_on_a_terminal(self):
        sweep, inverse = self.generate()
        before = files_below(self.folder)
        terminal, other_end = pty.openpty()
        self.addCleanup(os.close, other_end)
        try:
            done = subprocess.run([CLI, "deconvolve", sweep, "--sweep", sweep, "--inverse", inverse, "--out", "-"],
                                  cwd=self.folder, stdout=other_end, stderr=subprocess.PIPE, timeout=300)
        finally:
            os.close(terminal)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr.decode().splitlines(), [
            "tarnwell-cli: --out -: standard output is a terminal; send it to a file or a pipe.",
            "Try 'tarnwell-cli deconvolve --help'."])
        self.assertEqual(files_below(self.folder), before)

    def test_a_failed_write_to_standard_output_is_status_1(self):
        sweep, inverse = self.generate()
        with open("/dev/full", "wb") as full:
            done = subprocess.run([CLI, "deconvolve", sweep, "--sweep", sweep, "--inverse", inverse, "--out", "-", "--quiet"],
                                  cwd=self.folder, stdout=full, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(done.returncode, 1)
        lines = done.stderr.decode().splitlines()
        # The writer's own line first; the tool's check of standard output may add its own.
        self.assertEqual(lines[0], "ERROR: Failed to write impulse response WAV to standard output.")
        self.assertTrue(all(line.startswith("tarnwell-cli: standard output") for line in lines[1:]), lines)

    def test_a_saved_measurement_gives_its_impulse_response_bit_for_bit(self):
        rng = np.random.default_rng(7)
        ir = (rng.standard_normal((4001, 2)) * np.exp(-np.arange(4001) / 500.0)[:, None]).astype("<f4")
        archive = self.write_measurement("seat 2", ir, self.RATE)

        status, out, err = run_cli(["deconvolve", archive], self.folder)
        self.assertEqual((status, err), (0, ""), out)
        written = self.path("seat 2_ir.wav")
        self.assertIn("Impulse response: " + written + " (2 channels, 4001 samples at 8000 Hz)", out)
        rate, tag, bits, samples = read_wav(written)
        self.assertEqual((rate, tag, bits), (self.RATE, 3, 32))
        self.assertEqual(samples.astype("<f4").tobytes(), ir.tobytes())
        self.assertEqual(self.printed_peaks(out)[0][0], int(np.argmax(np.abs(ir[:, 0]))))

        # --out as for a recording; the sweep's options and the IR's length do not apply.
        status, out, err = run_cli(["deconvolve", archive, "--out", "again.wav"], self.folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(read_wav(self.path("again.wav"))[3].astype("<f4").tobytes(), ir.tobytes())
        status, out, err = run_cli(["deconvolve", archive, "--length", "0.1"], self.folder)
        self.assertEqual(status, 2)
        self.assertIn("need a recording", err)

        # What is not a saved measurement, or one from a newer Tarnwell, is refused with status 2.
        with open(self.path("fake_measurement.zip"), "wb") as f:
            f.write(b"not a zip")
        newer = self.write_measurement("newer", ir, self.RATE, formatVersion=99)
        for path, reason in ((self.path("fake_measurement.zip"), "is not a saved measurement"),
                             (newer, "newer Tarnwell"), (self.path("gone_measurement.zip"), "No measurement file")):
            with self.subTest(path=os.path.basename(path)):
                before = files_below(self.folder)
                status, out, err = run_cli(["deconvolve", path], self.folder)
                self.assertEqual(status, 2, out + err)
                self.assertIn(reason, err)
                self.assertEqual(files_below(self.folder), before)

    def test_a_saved_measurement_gives_what_a_recording_gives_for_json_analyze_and_csv(self):
        import json
        # A room-like decay long enough for the parameters, and no distortion curves saved.
        rng = np.random.default_rng(11)
        ir = (rng.standard_normal((12000, 1)) * np.exp(-np.arange(12000) / 900.0)[:, None]).astype("<f4")
        # Saved with the whole band, which is what analyze takes for any IR.
        archive = self.write_measurement("hall", ir, self.RATE,
                                         sweep={"lowFrequency": 0.0, "highFrequency": self.RATE / 2, "exponential": True})

        status, out, err = run_cli(["deconvolve", archive, "--json", "--analyze", "--csv", "rooms.csv"], self.folder)
        self.assertEqual(status, 0, err)
        report = json.loads(out)
        self.assertEqual(report["impulseResponse"], self.path("hall_ir.wav"))
        self.assertEqual([c["peakSample"] for c in report["channels"]], [int(np.argmax(np.abs(ir[:, 0])))])

        # The parameters are those analyze finds in the same saved measurement.
        status, analysed, err = run_cli(["analyze", archive, "--json", "--csv", "analyzed.csv"], self.folder)
        self.assertEqual(status, 0, err)
        channel = json.loads(analysed)["channels"][0]
        self.assertGreater(len(channel["bands"]), 0)
        for key in ("broadband", "bands"):
            self.assertEqual(json.dumps(report["channels"][0][key], sort_keys=True), json.dumps(channel[key], sort_keys=True))
        with open(self.path("rooms.csv")) as ours, open(self.path("analyzed.csv")) as theirs:
            self.assertEqual(ours.read(), theirs.read())

        # Curves the file does not hold are a warning, never an empty success.
        status, out, err = run_cli(["deconvolve", archive, "--json", "--distortion", "--out", "again.wav"], self.folder)
        self.assertEqual(status, 0, err)
        self.assertIn("Warning: no distortion curves: the saved measurement holds none.", err)
        self.assertIn("no distortion curves: the saved measurement holds none.", json.loads(out)["warnings"])

    def test_bad_inputs_fail_with_status_2_and_write_nothing(self):
        sweep, inverse = self.generate()
        _, short_inverse = self.generate("--duration", "0.5", name="short")
        _, _, _, played = read_wav(self.path(sweep))
        write_float_wav(self.path("fast.wav"), played, 2 * self.RATE)
        write_float_wav(self.path("stereo.wav"), np.hstack([played, played]), self.RATE)
        write_float_wav(self.path("brief.wav"), played[:len(played) // 2], self.RATE)
        with open(self.path(sweep), "rb") as f:
            with open(self.path("cut.wav"), "wb") as cut:
                cut.write(f.read()[:20000])
        with open(self.path("notes.wav"), "w") as f:
            f.write("not a recording\n")

        def cannot_read(name, problem):
            return "Cannot read %s: %s" % (self.path(name), problem)

        cases = [
            (("fast.wav", sweep, inverse), "The recording's sample rate (16000 Hz) differs from the sweep's (8000 Hz)"),
            (("cut.wav", sweep, inverse), cannot_read("cut.wav", "the file is truncated")),
            (("notes.wav", sweep, inverse), cannot_read("notes.wav", "not an audio file of a format read here (WAV, RF64, W64, AIFF, FLAC, CAF).")),
            (("missing.wav", sweep, inverse), cannot_read("missing.wav", "no such file.")),
            ((sweep, "cut.wav", inverse), cannot_read("cut.wav", "the file is truncated")),
            ((sweep, sweep, "notes.wav"), cannot_read("notes.wav", "not an audio file of a format read here (WAV, RF64, W64, AIFF, FLAC, CAF).")),
            (("brief.wav", sweep, inverse), "The recording (6000 samples) is shorter than the sweep (12000 samples)."),
            ((sweep, "stereo.wav", inverse), "Cannot use %s as the sweep: it has 2 channels, not one." % self.path("stereo.wav")),
            ((sweep, sweep, "fast.wav"), "The sweep (8000 Hz) and the inverse filter (16000 Hz) have different sample rates."),
            ((sweep, sweep, short_inverse), "The sweep's active part ("),
        ]
        before = files_below(self.folder)
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = self.deconvolve(*args)
                self.assertEqual(status, 2, out + err)
                self.assertTrue(err.startswith(message), err)
                self.assertNotIn("Impulse response:", out)
                self.assertEqual(files_below(self.folder), before)

    def test_a_failed_write_is_reported_with_status_1(self):
        sweep, inverse = self.generate()
        with open(self.path("blocker"), "w") as f:
            f.write("a file where the folder should be")

        status, out, err = self.deconvolve(sweep, sweep, inverse, "--out", "blocker/ir.wav")

        self.assertEqual(status, 1, out)
        self.assertEqual(err.splitlines(), ["ERROR: Failed to write impulse response WAV: " + self.path("blocker", "ir.wav") + " (Not a directory)"])
        self.assertNotIn("Impulse response:", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
