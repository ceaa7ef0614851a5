#!/usr/bin/env bash
# Deconvolution timing: Tarnwell's Deconvolver::deconvolve of the largest sweep
# of the settings panel (its longest sweep and silences at its highest rate, as
# resources/facts gives them) against a
# 100 s recording, versus SciPy's scipy.signal.fftconvolve of the same
# recording with the same inverse filter (both float32). Release build; the
# two alternate, each run a fresh process; the times are of the call alone,
# the peak memory (/usr/bin/time -v) of the whole process.
#
#   bash scripts/bench-deconvolve.sh            # 5 timed runs of each
#   TARNWELL_BENCH_RUNS=9 bash scripts/bench-deconvolve.sh
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
say() { printf '[bench-deconvolve] %s\n' "$*"; }

build=${TARNWELL_BENCH_DECONVOLVE_BUILD_DIR:-$top/build/bench-deconvolve}
runs=${TARNWELL_BENCH_RUNS:-5}
jobs=${TARNWELL_JOBS:-6}
python=${TARNWELL_NUMPY_PYTHON:-/usr/bin/python3}

[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: run scripts/setup.sh" >&2; exit 1; }
"$python" -c "import numpy, scipy.signal" || { echo "$python lacks numpy or scipy: run scripts/setup.sh" >&2; exit 1; }

say "building the Release program in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_APP=OFF -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target tarnwell_deconvolve_whole_program >/dev/null
program=$build/bench/tarnwell_deconvolve_whole_program

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-deconvolve-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# FFTW's wisdom in a cache of the run's own: the warm-up's plans make it, the
# timed runs plan from it, as a user's second run would.
export XDG_CACHE_HOME="$scratch/cache"

say "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
say "load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
say "writing the recording and the inverse as .npy into $scratch"
"$program" "$scratch"
"$program" "$scratch" floor

"$python" - "$program" "$scratch" "$runs" <<'PY'
import re, statistics, subprocess, sys

program, scratch, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

SCIPY = r'''
import sys, time, numpy as np, scipy.signal
recording = np.load(sys.argv[1] + "/recording.npy")
inverse = np.load(sys.argv[1] + "/inverse.npy")
start = time.perf_counter()
out = scipy.signal.fftconvolve(recording, inverse)
print("fftconvolve %.0f ms (%s, %d samples)" % ((time.perf_counter() - start) * 1000, out.dtype, len(out)))
'''

def run(command, pattern):
    done = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True, check=True)
    ms = int(re.search(pattern, done.stdout).group(1))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return ms, rss / 1024.0

contenders = [
    ("tarnwell deconvolve", [program, scratch, "1"], r"deconvolve (\d+) ms"),
    ("scipy fftconvolve", [sys.executable, "-c", SCIPY, scratch], r"fftconvolve (\d+) ms"),
]
results = {name: [] for name, _, _ in contenders}

for name, command, pattern in contenders:   # warm the caches once
    run(command, pattern)

for i in range(runs):
    order = contenders if i % 2 == 0 else list(reversed(contenders))
    for name, command, pattern in order:
        results[name].append(run(command, pattern))

print()
print("%-22s %9s %9s %9s %14s" % ("", "median ms", "min ms", "max ms", "peak RSS MiB"))
medians = {}
for name, rows in results.items():
    times = [r[0] for r in rows]
    medians[name] = statistics.median(times)
    print("%-22s %9d %9d %9d %14.0f" % (name, medians[name], min(times), max(times), max(r[1] for r in rows)))

ours, theirs = (medians[name] for name, _, _ in contenders)
print()
print("ratio tarnwell / scipy (median): %.2f over %d runs each" % (ours / theirs, runs))
PY
say "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
