#!/usr/bin/env python3
"""Writes a stand-in for zenity, the program JUCE runs for the native folder
dialog on Linux, so that the real program's dialogs can be answered without a
person.

The stub appends one line per call to a log (its arguments, each ended by the
unit separator 0x1f, so a test can check what was asked) and then either prints the prepared answer and
exits 0, as zenity does when a folder is chosen, or prints nothing and exits 1,
as it does when the dialog is cancelled. "zenity --version" answers a version.

As a command: zenity_stub.py BIN_DIR LOG_FILE [ANSWER]
(no ANSWER: every dialog is cancelled). Put BIN_DIR first on the program's PATH.
"""

import os
import shlex
import stat
import sys


def install(bin_dir, log_file, answer=None):
    """Writes BIN_DIR/zenity and returns its path. Every value is quoted into
    the script, so no path can change what the stub runs."""
    os.makedirs(bin_dir, exist_ok=True)
    path = os.path.join(bin_dir, "zenity")
    if answer is None:
        reply = "exit 1"
    else:
        reply = "printf '%s\\n' " + shlex.quote(str(answer)) + "\nexit 0"
    script = "\n".join([
        "#!/bin/sh",
        "# Stand-in for zenity, written by tests/system/zenity_stub.py.",
        "if [ \"$1\" = --version ]; then echo 3.44.0; exit 0; fi",
        "{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; echo; } >> " + shlex.quote(str(log_file)),
        reply,
        "",
    ])
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


def calls(log_file):
    """The logged calls, each as the list of its arguments."""
    if not os.path.exists(log_file):
        return []
    with open(log_file) as f:
        return [line.rstrip("\n").split("\x1f")[:-1] for line in f if line.strip()]


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    print(install(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None))
