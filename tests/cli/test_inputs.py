"""tarnwell-cli reading hostile and foreign input files: small files written
byte by byte, one row per fault, run through the real `deconvolve`; and the
other containers recorders write (W64, RF64, AIFF, FLAC, CAF), made by sox or
by hand, read back to the same impulse response as the WAV they came from.

Environment: TARNWELL_CLI (the binary).
"""

import json
import os
import struct
import subprocess
import unittest

import numpy as np

from test_cli import CliTestCase, read_wav, run_cli

LIMITS = json.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "facts",
                                     "input_limits.json")))
CHANNELS = LIMITS["maxInputChannels"]
RATES = LIMITS["maxInputSampleRate"]

SAMPLE_FORMATS = ("a sample format that cannot be read (integer PCM of 8, 16, 24 or 32 bits and 32- or 64-bit "
                  "float can).")


def chunk(cid, body, declared=None):
    size = len(body) if declared is None else declared
    return cid + struct.pack("<I", size) + body + (b"\0" if len(body) % 2 else b"")


def fmt(tag=1, channels=1, rate=8000, bits=16, block_align=None, byte_rate=None):
    align = channels * ((bits + 7) // 8) if block_align is None else block_align
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align if byte_rate is None else byte_rate, align, bits)


def riff(*chunks, form=b"RIFF"):
    body = b"WAVE" + b"".join(chunks)
    return form + struct.pack("<I", len(body)) + body


RIFF_GUID_TAIL = bytes([0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00])
CHUNK_GUID_TAIL = bytes([0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A])


def w64_chunk(name, body, declared=None):
    size = 24 + len(body) if declared is None else declared
    return name + CHUNK_GUID_TAIL + struct.pack("<Q", size) + body + bytes(-len(body) % 8)


def w64(*chunks):
    body = b"".join(chunks)
    return b"riff" + RIFF_GUID_TAIL + struct.pack("<Q", 40 + len(body)) + b"wave" + CHUNK_GUID_TAIL + body


def caf(channels=1, data_size=None, desc_format=b"lpcm", bits=16):
    desc = struct.pack(">d4sIIIII", 8000.0, desc_format, 2, 2 * channels, 1, channels, bits)
    data = bytes(4) + bytes(16 * channels)
    return (b"caff" + struct.pack(">HH", 1, 0) + b"desc" + struct.pack(">q", len(desc)) + desc
            + b"data" + struct.pack(">q", len(data) if data_size is None else data_size) + data)


SAMPLES = struct.pack("<8h", 0, 1000, -1000, 20000, -20000, 5, 0, 0)
FMT = chunk(b"fmt ", fmt())
DATA = chunk(b"data", SAMPLES)

# One row per file: (what it is, its bytes, the exit status, a fragment of the message).
ROWS = [
    ("a LIST chunk declared past the end", riff(FMT, chunk(b"LIST", b"adtl", 0x7FFFFFF0), DATA), 2,
     '"LIST" chunk declares 2147483632 bytes, more than the file holds.'),
    ("an adtl label declared past the end of its list",
     riff(FMT, chunk(b"LIST", b"adtl" + b"labl" + struct.pack("<I", 0xFFFFFF00) + b"\1\0\0\0"), DATA), 2,
     '"labl" chunk declares 4294967040 bytes, more than the file holds.'),
    ("0xFFFF bits, a rate of 0xFFFFFFFF, a byte rate of 0x80000000",
     riff(chunk(b"fmt ", fmt(bits=0xFFFF, rate=0xFFFFFFFF, block_align=2, byte_rate=0x80000000)), DATA), 2,
     "a sample rate of 4294967295 Hz; rates of 1 to %d Hz are read." % RATES),
    ("2881 channels of 16 bits", riff(chunk(b"fmt ", fmt(channels=2881)), chunk(b"data", bytes(5762 * 2))), 2,
     "2881 channels; files of 1 to %d channels are read." % CHANNELS),
    ("1921 channels of 24 bits", riff(chunk(b"fmt ", fmt(channels=1921, bits=24)), chunk(b"data", bytes(5763))), 2,
     "1921 channels; files of 1 to %d channels are read." % CHANNELS),
    ("one channel more than read", riff(chunk(b"fmt ", fmt(channels=CHANNELS + 1)), chunk(b"data", bytes(260))), 2,
     "%d channels; files of 1 to %d channels are read." % (CHANNELS + 1, CHANNELS)),
    ("no channels", riff(chunk(b"fmt ", fmt(channels=0, block_align=0)), DATA), 2,
     "0 channels; files of 1 to %d channels are read." % CHANNELS),
    ("a cue chunk declaring 0x7FFFFFFF points in a 25 kB file",
     riff(FMT, chunk(b"cue ", struct.pack("<I", 0x7FFFFFFF) + bytes(25000)), DATA), 2,
     '"cue " chunk declares 2147483647 entries, more than its 25004 bytes hold.'),
    ("a smpl chunk declaring 0x7FFFFFFF loops",
     riff(FMT, chunk(b"smpl", bytes(28) + struct.pack("<II", 0x7FFFFFFF, 0) + bytes(24000)), DATA), 2,
     '"smpl" chunk declares 2147483647 entries, more than its 24036 bytes hold.'),
    ("a bext chunk declaring 0xFFFFFFF0 bytes", riff(FMT, chunk(b"bext", bytes(600), 0xFFFFFFF0), DATA), 2,
     '"bext" chunk declares 4294967280 bytes, more than the file holds.'),
    ("a bext chunk declaring 0x80000000 bytes", riff(FMT, chunk(b"bext", bytes(600), 0x80000000), DATA), 2,
     '"bext" chunk declares 2147483648 bytes, more than the file holds.'),
    ("an RF64 data size of INT64_MAX",
     riff(chunk(b"ds64", struct.pack("<QQQI", 0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF, 0, 0)), FMT,
          b"data" + struct.pack("<I", 0xFFFFFFFF) + SAMPLES, form=b"RF64"), 2,
     "the file is truncated: its header declares 4611686018427387903 sample frames, more than its"),
    ("an RF64 file without its ds64 chunk", riff(FMT, DATA, form=b"RF64"), 2,
     'an RF64 file without a valid "ds64" chunk after its header.'),
    ("ADPCM", riff(chunk(b"fmt ", fmt(tag=2, bits=4, block_align=1)), DATA), 2, SAMPLE_FORMATS),
    ("A-law", riff(chunk(b"fmt ", fmt(tag=6, bits=8)), DATA), 2, SAMPLE_FORMATS),
    ("33 bits", riff(chunk(b"fmt ", fmt(bits=33)), DATA), 2, SAMPLE_FORMATS),
    ("48-bit float", riff(chunk(b"fmt ", fmt(tag=3, bits=48)), DATA), 2, SAMPLE_FORMATS),
    ("12 bits with a block of four bytes", riff(chunk(b"fmt ", fmt(bits=12, block_align=4)), DATA), 2,
     "its format chunk declares 4 bytes per frame, not the 2 of 1 channels of 12 bits."),
    ("a format chunk of 14 bytes", riff(chunk(b"fmt ", fmt()[:14]), DATA), 2,
     "its format chunk holds 14 bytes, fewer than the 16 of any WAV format."),
    ("samples before the format", riff(DATA, FMT), 2, "its sample data comes before its format chunk."),
    ("no data chunk", riff(FMT), 2, "the file ends before its sample data."),
    ("an empty data chunk", riff(FMT, chunk(b"data", b"")), 2, "the WAV file holds no samples."),
    ("data declared past the end", riff(FMT, chunk(b"data", SAMPLES, 4000)), 2,
     "the file is truncated: its header declares 2000 sample frames, more than its 60 bytes hold."),
    ("cut inside the RIFF header", riff(FMT, DATA)[:10], 2, "the file ends inside its WAV header."),
    ("an AIFF COMM chunk past the end", b"FORM" + struct.pack(">I", 100) + b"AIFF" + b"COMM" + struct.pack(">I", 5000)
     + bytes(18), 2, '"COMM" chunk declares 5000 bytes, more than the file holds.'),
    ("an AIFF of 100 channels", b"FORM" + struct.pack(">I", 38) + b"AIFF" + b"COMM" + struct.pack(">IhIh", 18, 100, 1, 16)
     + b"\x40\x0b\xfa" + bytes(7) + b"SSND" + struct.pack(">III", 8, 0, 0), 2,
     "100 channels; files of 1 to %d channels are read." % CHANNELS),
    ("a W64 data chunk declared past the end",
     w64(w64_chunk(b"fmt ", fmt()), w64_chunk(b"data", SAMPLES, 24 + 2 * 10 ** 6)), 2,
     "the file is truncated: its header declares 1000000 sample frames, more than its"),
    ("a W64 chunk smaller than its own header", w64(w64_chunk(b"fmt ", fmt()), w64_chunk(b"junk", b"", 3)), 2,
     '"junk" chunk declares 3 bytes, fewer than its own header.'),
    ("a W64 of 1000 channels", w64(w64_chunk(b"fmt ", fmt(channels=1000)), w64_chunk(b"data", bytes(2000))), 2,
     "1000 channels; files of 1 to %d channels are read." % CHANNELS),
    ("a CAF of 3000 channels", caf(channels=3000), 2, "3000 channels; files of 1 to %d channels are read." % CHANNELS),
    ("a CAF data chunk declared past the end", caf(data_size=1 << 40), 2,
     '"data" chunk declares 1099511627776 bytes, more than the file holds.'),
    ("a CAF of AAC", caf(desc_format=b"aac "), 2, SAMPLE_FORMATS),
    ("text", b"time,level\n0,0.5\n", 2, "not an audio file of a format read here (WAV, RF64, W64, AIFF, FLAC, CAF)."),
    ("empty", b"", 2, "the file is empty."),
]


class HostileInputTests(CliTestCase):
    SWEEP = ["--rate", "8000", "--end", "3000", "--duration", "0.5", "--post-silence", "0.25"]

    def setUp(self):
        super().setUp()
        status, out, err = run_cli(["generate", "--name", "s"] + self.SWEEP, self.folder)
        self.assertEqual((status, err), (0, ""), out)

    def deconvolve(self, recording, *extra):
        done = subprocess.run([os.environ["TARNWELL_CLI"], "deconvolve", recording, "--sweep", "s_sweep.wav",
                               "--inverse", "s_inverse.wav"] + list(extra), cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def test_each_hostile_file_is_refused_in_one_sentence_naming_it(self):
        for label, blob, status, fragment in ROWS:
            with self.subTest(label):
                with open(self.path("in.wav"), "wb") as f:
                    f.write(blob)

                got, out, err = self.deconvolve("in.wav")

                self.assertEqual(got, status, out + err)
                self.assertEqual(err.splitlines(), [err.strip()], "one line")
                self.assertTrue(err.startswith("Cannot read %s: " % self.path("in.wav")), err)
                self.assertIn(fragment, err)
                self.assertFalse(os.path.exists(self.path("in_ir.wav")))

    def test_a_named_pipe_is_refused_without_waiting_for_a_writer(self):
        os.mkfifo(self.path("pipe.wav"))

        status, _, err = self.deconvolve("pipe.wav")

        self.assertEqual(status, 2)
        self.assertIn("not a regular file (a pipe, a device or a socket).", err)

    def test_twelve_valid_bits_in_sixteen_decode_at_the_containers_scale(self):
        # The sweep as its own recording, once in 16 bits and once with the
        # low four bits cleared and declared as 12 valid bits.
        status, _, err = run_cli(["generate", "--name", "w", "--bits", "16"] + self.SWEEP, self.folder)
        self.assertEqual(status, 0, err)
        rate, _, _, samples = read_wav(self.path("w_sweep.wav"))
        full = np.round(samples[:, 0] * 32768).astype("<i2")
        twelve = (full & ~0xF).astype("<i2")
        for name, bits, values in (("full.wav", 16, full), ("twelve.wav", 12, twelve)):
            with open(self.path(name), "wb") as f:
                f.write(riff(chunk(b"fmt ", fmt(rate=rate, bits=bits, block_align=2)), chunk(b"data", values.tobytes())))

        outs = {}
        for name in ("full.wav", "twelve.wav"):
            status, out, err = self.deconvolve(name, "--out", name[:-4] + "_ir.wav")
            self.assertEqual(status, 0, err)
            outs[name] = read_wav(self.path(name[:-4] + "_ir.wav"))[3][:, 0]

        # Cut to 12 bits the sweep keeps its impulse: the two responses agree
        # to the quantisation noise, which a wrongly scaled or undecoded file
        # (silence, noise, a factor of 16) would not.
        full_ir, twelve_ir = outs["full.wav"], outs["twelve.wav"]
        self.assertEqual(int(np.argmax(np.abs(twelve_ir))), int(np.argmax(np.abs(full_ir))))
        self.assertAlmostEqual(float(np.max(np.abs(twelve_ir)) / np.max(np.abs(full_ir))), 1.0, delta=0.01)


class ForeignFormatTests(CliTestCase):
    SWEEP = ["--rate", "8000", "--end", "3000", "--duration", "0.5", "--post-silence", "0.25", "--bits", "24"]

    def test_recordings_in_every_container_read_give_the_wavs_impulse_response(self):
        status, out, err = run_cli(["generate", "--name", "s"] + self.SWEEP, self.folder)
        self.assertEqual(status, 0, err)
        # A two-channel recording: the sweep, and the sweep at half level.
        rate, _, _, samples = read_wav(self.path("s_sweep.wav"))
        subprocess.run(["sox", "-M", "s_sweep.wav", "-v", "0.5", "s_sweep.wav", "-b", "24", "rec.wav"],
                       cwd=self.folder, check=True, timeout=60)
        variants = {
            "rec.w64": ["sox", "rec.wav", "rec.w64"],
            "rec.aiff": ["sox", "rec.wav", "rec.aiff"],
            "rec.flac": ["sox", "rec.wav", "rec.flac"],
            "rec.caf": ["sox", "rec.wav", "rec.caf"],
            "rec-float.caf": ["sox", "rec.wav", "-e", "floating-point", "-b", "32", "rec-float.caf"],
            "rec-double.wav": ["sox", "rec.wav", "-e", "floating-point", "-b", "64", "rec-double.wav"],
            "rec-8.aiff": ["sox", "rec.wav", "-b", "8", "rec-8.aiff"],
        }
        for name, command in variants.items():
            subprocess.run(command, cwd=self.folder, check=True, timeout=60, stderr=subprocess.DEVNULL)
        self.write_rf64(self.path("rec.rf64"), self.path("rec.wav"))

        status, out, err = run_cli(["deconvolve", "rec.wav", "--sweep", "s_sweep.wav", "--inverse", "s_inverse.wav"],
                                   self.folder)
        self.assertEqual(status, 0, err)
        reference = read_wav(self.path("rec_ir.wav"))[3]

        for name in sorted(variants) + ["rec.rf64"]:
            with self.subTest(name):
                ir = name.replace(".", "-") + "_ir.wav"
                status, out, err = run_cli(["deconvolve", name, "--sweep", "s_sweep.wav", "--inverse",
                                            "s_inverse.wav", "--out", ir], self.folder)
                self.assertEqual(status, 0, err)
                got = read_wav(self.path(ir))[3]
                self.assertEqual(got.shape, reference.shape)
                # 8 bits lose the most; the others hold the 24-bit samples exactly.
                tolerance = 0.02 if "-8" in name else 1e-5
                self.assertLess(float(np.max(np.abs(got - reference))), tolerance * float(np.max(np.abs(reference))))

    @staticmethod
    def write_rf64(path, wav_path):
        """The WAV's chunks in an RF64 file, the sizes in its ds64 chunk."""
        with open(wav_path, "rb") as f:
            blob = f.read()
        pos, chunks, data = 12, [], None
        while pos + 8 <= len(blob):
            cid, size = blob[pos:pos + 4], struct.unpack_from("<I", blob, pos + 4)[0]
            body = blob[pos + 8:pos + 8 + size]
            if cid == b"data":
                data = body
            elif cid == b"fmt ":
                chunks.append(chunk(cid, body))
            pos += 8 + size + (size & 1)
        rest = b"".join(chunks) + b"data" + struct.pack("<I", 0xFFFFFFFF) + data
        ds64 = chunk(b"ds64", struct.pack("<QQQI", 4 + 36 + len(rest), len(data), 0, 0))
        with open(path, "wb") as f:
            f.write(b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + rest)


if __name__ == "__main__":
    unittest.main()
