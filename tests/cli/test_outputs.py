"""tarnwell-cli's outputs when things go wrong around it: SIGINT, SIGTERM and
SIGKILL at chosen moments of an export (the fault shim pauses the program
before a chosen link of a file to its name), standard output full, closed or
a broken pipe, an output folder that cannot be opened once made, and the
--out and --harmonics edges.

Environment: TARNWELL_CLI (the binary), TARNWELL_FAULT_SHIM (the preload).
"""

import os
import signal
import subprocess
import time
import unittest

from test_cli import CliTestCase, files_below, read_wav, run_cli

CLI = os.environ.get("TARNWELL_CLI", "")
SHIM = os.environ.get("TARNWELL_FAULT_SHIM", "")
SWEEP = ["--rate", "8000", "--end", "3000", "--duration", "0.5", "--post-silence", "0.25"]


def shim_environment(**orders):
    env = dict(os.environ)
    env["LD_PRELOAD"] = SHIM
    # A sanitizer's runtime wants to come first; the shim only passes calls on.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    env.update({key: str(value) for key, value in orders.items()})
    return env


class SignalTests(CliTestCase):
    def setUp(self):
        super().setUp()
        if not SHIM or not os.path.exists(SHIM):
            self.fail("TARNWELL_FAULT_SHIM must name the built fault shim")
        self.mark = self.path("paused")
        self.out = self.path("out")

    def start_paused(self, link, *extra_args, **orders):
        """generate into out/new, paused before its link-th link of a file to a name."""
        env = shim_environment(TARNWELL_PAUSE_LINK=link, TARNWELL_PAUSE_MARK=self.mark, TARNWELL_PAUSE_SECONDS=2,
                               **orders)
        process = subprocess.Popen([CLI, "generate", "--name", "take", "--folder", "out/new"] + SWEEP + list(extra_args),
                                   cwd=self.folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 120
        while not os.path.exists(self.mark):
            self.assertIsNone(process.poll(), "the export ended before its pause")
            self.assertLess(time.monotonic(), deadline, "no pause came")
            time.sleep(0.02)
        os.remove(self.mark)
        return process

    def test_sigint_and_sigterm_undo_the_export_and_end_with_their_status(self):
        # Before the sweep is placed, and with the sweep placed before the inverse.
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            for link in (1, 2):
                with self.subTest(signal=sig.name, link=link):
                    os.makedirs(self.out, exist_ok=True)
                    process = self.start_paused(link)

                    process.send_signal(sig)
                    _, err = process.communicate(timeout=120)

                    self.assertEqual(process.returncode, status, err)
                    self.assertIn("(the export was stopped)", err.decode())
                    # Neither file, nor the folder the export made, nor any temporary.
                    self.assertEqual(os.listdir(self.out), [])

    def test_sigkill_leaves_only_complete_files_under_their_final_names(self):
        os.makedirs(self.out)
        status, _, err = run_cli(["generate", "--name", "whole", "--folder", "reference"] + SWEEP, self.folder)
        self.assertEqual(status, 0, err)
        with open(self.path("reference", "whole_sweep.wav"), "rb") as f:
            whole_sweep = f.read()

        for link in (1, 2):
            with self.subTest(link=link):
                process = self.start_paused(link)

                process.kill()
                process.communicate(timeout=120)

                left = files_below(self.out)
                self.assertEqual(left, [] if link == 1 else ["new/take_sweep.wav"])
                for name in left:
                    with open(os.path.join(self.out, name), "rb") as f:
                        self.assertEqual(f.read(), whole_sweep)
                subprocess.run(["rm", "-rf", self.path("out", "new")], check=True)

    def test_without_unnamed_files_a_killed_exports_temporaries_go_with_the_next_export(self):
        os.makedirs(self.path("out", "new"))
        process = self.start_paused(1, TARNWELL_FAULT="notmpfile", TARNWELL_FAULT_DIR=self.out)
        process.kill()
        process.communicate(timeout=120)
        left = files_below(self.out)
        self.assertEqual(len(left), 2, left)
        self.assertTrue(all(name.startswith("new/.tarnwell-%d-" % process.pid) for name in left), left)

        done = subprocess.run([CLI, "generate", "--name", "take", "--folder", "out/new"] + SWEEP, cwd=self.folder,
                              env=shim_environment(TARNWELL_FAULT="notmpfile", TARNWELL_FAULT_DIR=self.out),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

        self.assertEqual(done.returncode, 0, done.stderr)
        # The dead process's files are gone; the names were free for this one.
        self.assertEqual(files_below(self.out), ["new/take_inverse.wav", "new/take_sweep.wav"])


class FailedOutputTests(CliTestCase):
    def setUp(self):
        super().setUp()
        status, _, err = run_cli(["generate", "--name", "s"] + SWEEP, self.folder)
        self.assertEqual(status, 0, err)

    COMMANDS = [
        ("generate", ["generate", "--name", "g"] + SWEEP, ["g_sweep.wav", "g_inverse.wav"]),
        ("deconvolve", ["deconvolve", "s_sweep.wav", "--sweep", "s_sweep.wav", "--inverse", "s_inverse.wav"],
         ["s_sweep_ir.wav"]),
        ("--version", ["--version"], []),
        ("generate --help", ["generate", "--help"], []),
    ]

    def run_with_stdout(self, how, args):
        if how == "full":
            with open("/dev/full", "wb") as full:
                done = subprocess.run([CLI] + args, cwd=self.folder, stdout=full, stderr=subprocess.PIPE, timeout=120)
            return done.returncode, done.stderr.decode()
        if how == "closed":
            done = subprocess.run([CLI] + args, cwd=self.folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=120, preexec_fn=lambda: os.close(1))
            return done.returncode, done.stderr.decode()
        # A reader that has gone before anything was written.
        read_end, write_end = os.pipe()
        os.close(read_end)
        done = subprocess.run([CLI] + args, cwd=self.folder, stdout=write_end, stderr=subprocess.PIPE, timeout=120)
        os.close(write_end)
        return done.returncode, done.stderr.decode()

    def test_a_failed_standard_output_is_exit_1_naming_the_files_written(self):
        reasons = {"full": "No space left on device", "closed": "it is closed", "broken pipe": "Broken pipe"}
        for how, reason in reasons.items():
            for label, args, outputs in self.COMMANDS:
                with self.subTest(stdout=how, command=label):
                    for name in outputs:
                        if os.path.exists(self.path(name)):
                            os.remove(self.path(name))

                    status, err = self.run_with_stdout(how, args)

                    self.assertEqual(status, 1, err)
                    written = [self.path(name) for name in outputs]
                    files = ("Files written: " + ", ".join(written) + ".") if written else "No file was written."
                    self.assertIn("tarnwell-cli: standard output could not be written (%s). %s" % (reason, files),
                                  err.splitlines())
                    # The files stay, complete.
                    for path in written:
                        self.assertGreater(len(read_wav(path)[3]), 0)

    def test_no_file_takes_the_number_of_a_closed_standard_output(self):
        # A closed descriptor 1 would otherwise be the first file the export opens.
        status, err = self.run_with_stdout("closed", ["generate", "--name", "g", "--bits", "16"] + SWEEP)
        self.assertEqual(status, 1, err)
        self.assertEqual(read_wav(self.path("g_sweep.wav"))[1:3], (1, 16))


class OutputPathTests(CliTestCase):
    def setUp(self):
        super().setUp()
        status, _, err = run_cli(["generate", "--name", "s"] + SWEEP, self.folder)
        self.assertEqual(status, 0, err)
        os.makedirs(self.path("sub"))
        os.symlink("/tmp", self.path("away"))

    def deconvolve(self, *extra):
        return run_cli(["deconvolve", "s_sweep.wav", "--sweep", "s_sweep.wav", "--inverse", "s_inverse.wav"]
                       + list(extra), self.folder)

    def test_out_is_resolved_as_the_shell_resolves_it(self):
        cases = [
            ("sub/..", 0, "s_sweep_ir.wav"),
            ("sub/../named.wav", 0, "named.wav"),
            ("sub/./deeper/../x.wav", 0, "sub/x.wav"),
            ("./sub", 0, "sub/s_sweep_ir.wav"),
        ]
        for out, status, expected in cases:
            with self.subTest(out=out):
                got, stdout, err = self.deconvolve("--out", out)
                self.assertEqual(got, status, err)
                self.assertIn("Impulse response: %s " % self.path(expected), stdout)
                os.remove(self.path(expected))

    def test_dot_dot_after_a_link_is_the_folder_the_link_is_in(self):
        # "away" leads to /tmp: its ".." is this folder, as for the shell's cd, not /.
        status, out, err = self.deconvolve("--out", "away/..")

        self.assertEqual(status, 0, err)
        self.assertIn("Impulse response: %s " % self.path("s_sweep_ir.wav"), out)

    def test_harmonics_above_the_highest_order_is_refused_with_the_limit(self):
        for order in ("17", "1000"):
            with self.subTest(order=order):
                status, _, err = self.deconvolve("--harmonics", order)
                self.assertEqual((status, err.splitlines()), (2, ["tarnwell-cli: --harmonics must be at most 16, the highest order computed.",
                                                                  "Try 'tarnwell-cli deconvolve --help'."]))

        status, _, err = self.deconvolve("--harmonics", "16")
        self.assertEqual(status, 0, err)

    def test_an_output_folder_that_cannot_be_opened_once_made_is_removed_again(self):
        env = shim_environment(TARNWELL_FAULT="mkdiropen", TARNWELL_FAULT_DIR=self.folder)
        done = subprocess.run([CLI, "generate", "--name", "take", "--folder", "made/deeper"] + SWEEP, cwd=self.folder,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("(Input/output error)", done.stderr.decode())
        self.assertFalse(os.path.exists(self.path("made")))


if __name__ == "__main__":
    unittest.main()
