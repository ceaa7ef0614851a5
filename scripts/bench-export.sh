#!/usr/bin/env bash
# Whole-program timing: `tarnwell-cli generate` of the largest sweep of the
# settings panel (its longest sweep and silences at its highest rate, as
# resources/facts gives them, 32-bit float),
# settings in and both files on disk out, against sox writing the same length
# of sweep as one file and syncing it (`sox ... && sync FILE`), and the tool
# followed by a sync of its two files (which it has synced itself already, so
# this shows what a second sync costs). Release build;
# each run writes into a fresh temporary folder. They alternate run by run,
# on all cores and again pinned to two (`taskset -c 0,1`), in one invocation;
# then one more run of the tool under /usr/bin/time -v for its peak memory.
#
#   bash scripts/bench-export.sh            # 9 timed runs of each, per configuration
#   TARNWELL_BENCH_RUNS=15 bash scripts/bench-export.sh
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
say() { printf '[bench-export] %s\n' "$*"; }

build=${TARNWELL_BENCH_EXPORT_BUILD_DIR:-$top/build/bench-export}
runs=${TARNWELL_BENCH_RUNS:-9}
jobs=${TARNWELL_JOBS:-$(nproc)}
scratch=${TMPDIR:-/tmp}

for tool in sox taskset /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

say "building the Release tool in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_APP=OFF -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target tarnwell_cli >/dev/null

say "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
say "scratch folder: $scratch ($(df -T "$scratch" | awk 'NR == 2 { print $2 }'))"
say "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"

python3 - "$build/cli/tarnwell-cli" "$runs" "$scratch" <<'PY'
import json, os, re, shutil, statistics, subprocess, sys, tempfile, time

program, runs, scratch = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def fact(name):
    with open(os.path.join("resources", "facts", name), encoding="utf-8") as f:
        return json.load(f)


PANEL = fact("settings_panel.json")
RATE = int(fact("sample_rates.json")["sampleRates"][-1])
SWEEP_S, PRE_S, POST_S = (PANEL[key][1] for key in ("sweepSeconds", "preSilenceSeconds", "postSilenceSeconds"))

LARGEST = ["generate", "--duration", "%g" % SWEEP_S, "--pre-silence", "%g" % PRE_S, "--post-silence", "%g" % POST_S,
           "--rate", str(RATE), "--bits", "32"]


def tarnwell(folder):
    return [program] + LARGEST + ["--folder", folder]


def tarnwell_synced(folder):
    # The exporter syncs its files itself; this shows what a sync after it still costs.
    files = [os.path.join(folder, "Tarnwell_%s.wav" % kind) for kind in ("sweep", "inverse")]
    return ["sh", "-c", '"$@" >/dev/null && sync "%s" "%s"' % tuple(files), "sh"] + tarnwell(folder)


def sox(folder):
    out = os.path.join(folder, "out.wav")
    return ["sh", "-c", 'sox -n -r %d -b 32 -e floating-point "$1" synth %g sine 20/20000 pad %g %g && sync "$1"'
            % (RATE, SWEEP_S, PRE_S, POST_S), "sh", out]


def run_once(make_command, pin):
    folder = tempfile.mkdtemp(prefix="tarnwell-bench-", dir=scratch)
    try:
        command = pin + make_command(folder)
        with tempfile.TemporaryFile(mode="w+") as errors:
            start = time.perf_counter()
            child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors, text=True)
            # The tool prints each phase as it starts; their arrival times split the run.
            arrivals = [(time.perf_counter() - start, line) for line in child.stdout]
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            errors.seek(0)
            messages = errors.read()
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("run failed: %s\n%s" % (" ".join(command), messages))
        written = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
        marks = {line.strip(): t for t, line in arrivals}
        phases = None
        if "Generating sweep..." in marks and "Exporting files..." in marks:
            phases = (marks["Exporting files..."] - marks["Generating sweep..."], wall - marks["Exporting files..."])
        return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, written, phases
    finally:
        shutil.rmtree(folder)


def peak_memory_kib():
    folder = tempfile.mkdtemp(prefix="tarnwell-bench-", dir=scratch)
    try:
        done = subprocess.run(["/usr/bin/time", "-v"] + tarnwell(folder), stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, check=True)
        return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    finally:
        shutil.rmtree(folder)


contenders = [("tarnwell-cli generate (2 files)", tarnwell), ("sox + sync (1 file)", sox),
              ("tarnwell-cli + sync (2 files)", tarnwell_synced)]
configurations = [("all %d cores" % os.cpu_count(), []), ("taskset -c 0,1", ["taskset", "-c", "0,1"])]

for label, pin in configurations:
    results = {name: [] for name, _ in contenders}

    for name, make in contenders:   # warm the caches once
        run_once(make, pin)

    for i in range(runs):
        order = contenders if i % 2 == 0 else list(reversed(contenders))
        for name, make in order:
            results[name].append(run_once(make, pin))

    print()
    print("== %s, %d paired runs" % (label, runs))
    print("%-34s %9s %9s %9s %9s %12s %10s" % ("", "median s", "min s", "max s", "cpu s", "peak RSS MiB", "MB written"))
    medians = {}
    for name, rows in results.items():
        walls = [r[0] for r in rows]
        medians[name] = statistics.median(walls)
        print("%-34s %9.3f %9.3f %9.3f %9.3f %12.1f %10.1f" % (
            name, medians[name], min(walls), max(walls),
            statistics.median(r[1] for r in rows), max(r[2] for r in rows) / 1024.0, rows[0][3] / 1e6))

    phases = [r[4] for r in results[contenders[0][0]] if r[4]]
    if phases:
        print("tarnwell-cli's phases (median): generation %.0f ms, export of both files %.0f ms" % (
            1000 * statistics.median(p[0] for p in phases), 1000 * statistics.median(p[1] for p in phases)))

    # The ratio of each pair, run back to back, is less disturbed by the load than the medians.
    theirs = results[contenders[1][0]]
    for name, _ in (contenders[0], contenders[2]):
        pair_ratios = [a[0] / b[0] for a, b in zip(results[name], theirs)]
        print("ratio %s / sox: %.2f (medians), %.2f (median of the paired ratios)" % (
            name, medians[name] / medians[contenders[1][0]], statistics.median(pair_ratios)))

print()
samples_mib = ((SWEEP_S + PRE_S + POST_S) * RATE + SWEEP_S * RATE) * 4 / 2 ** 20
peak_mib = peak_memory_kib() / 1024.0
print("peak memory of one tarnwell-cli run (/usr/bin/time -v): %.1f MiB; the two buffers: %.1f MiB (ratio %.2f)" % (
    peak_mib, samples_mib, peak_mib / samples_mib))
PY
say "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
