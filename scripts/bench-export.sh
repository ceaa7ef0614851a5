#!/usr/bin/env bash
# Whole-program timing: the largest sweep of the settings panel (60 s, 10 s and
# 30 s of silence, 192000 Hz, 32-bit float) generated and exported as two WAV
# files by Tarnwell's own code, against sox writing the same length of sweep as
# one file. Release build; each run writes into a fresh temporary folder.
#
#   bash scripts/bench-export.sh            # 9 timed runs of each, alternating
#   TARNWELL_BENCH_RUNS=15 bash scripts/bench-export.sh
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
say() { printf '[bench-export] %s\n' "$*"; }

build=${TARNWELL_BENCH_EXPORT_BUILD_DIR:-$top/build/bench-export}
runs=${TARNWELL_BENCH_RUNS:-9}
jobs=${TARNWELL_JOBS:-$(nproc)}
scratch=${TMPDIR:-/tmp}

command -v sox >/dev/null || { echo "sox is missing: run scripts/setup.sh" >&2; exit 1; }

say "building the Release program in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_APP=OFF -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target tarnwell_export_whole_program >/dev/null

say "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
say "scratch folder: $scratch ($(df -T "$scratch" | awk 'NR == 2 { print $2 }'))"

python3 - "$build/bench/tarnwell_export_whole_program" "$runs" "$scratch" <<'PY'
import os, re, shutil, statistics, subprocess, sys, tempfile, time

program, runs, scratch = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def tarnwell(folder):
    return [program, folder]

def sox(folder):
    return ["sox", "-n", "-r", "192000", "-b", "32", "-e", "floating-point",
            os.path.join(folder, "out.wav"), "synth", "60", "sine", "20/20000", "pad", "10", "30"]

def run_once(make_command):
    folder = tempfile.mkdtemp(prefix="tarnwell-bench-", dir=scratch)
    try:
        with tempfile.TemporaryFile(mode="w+") as errors:
            start = time.perf_counter()
            child = subprocess.Popen(make_command(folder), stdout=subprocess.DEVNULL, stderr=errors)
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            errors.seek(0)
            messages = errors.read()
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("run failed: %s\n%s" % (" ".join(make_command(folder)), messages))
        written = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
        # The program reports its own phases: "generate N ms, export M ms".
        phases = re.search(r"generate (\d+) ms, export (\d+) ms", messages)
        return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, written, phases
    finally:
        shutil.rmtree(folder)

contenders = [("tarnwell (generate + 2 files)", tarnwell), ("sox (1 file)", sox)]
results = {name: [] for name, _ in contenders}

for name, make in contenders:   # warm the caches once
    run_once(make)

for i in range(runs):
    order = contenders if i % 2 == 0 else list(reversed(contenders))
    for name, make in order:
        results[name].append(run_once(make))

print()
print("%-30s %9s %9s %9s %9s %12s %10s" % ("", "median s", "min s", "max s", "cpu s", "peak RSS MiB", "MB written"))
medians = {}
for name, rows in results.items():
    walls = [r[0] for r in rows]
    medians[name] = statistics.median(walls)
    print("%-30s %9.3f %9.3f %9.3f %9.3f %12.1f %10.1f" % (
        name, medians[name], min(walls), max(walls),
        statistics.median(r[1] for r in rows), max(r[2] for r in rows) / 1024.0, rows[0][3] / 1e6))

phases = [r[4] for r in results[contenders[0][0]] if r[4]]
if phases:
    print()
    print("tarnwell's phases (median): generate %d ms, export of both files %d ms" % (
        statistics.median(int(p.group(1)) for p in phases), statistics.median(int(p.group(2)) for p in phases)))

ours, theirs = (medians[name] for name, _ in contenders)
print()
print("ratio tarnwell / sox (median wall time): %.2f over %d runs each" % (ours / theirs, runs))
PY
