#!/usr/bin/env bash
# Deconvolution of exponential sweeps of 1, 2, 4, 8, 16, 30 and 60 s at 48 kHz
# and 60 s at 192 kHz (2 s of trailing silence, the sweep file as its own
# recording): Tarnwell's total time against the bare transforms it needs (and
# the same transforms through FFTW's own plans), on all cores and on one,
# SciPy's fftconvolve of the same recording with the same inverse beside it,
# and the peak memory against inputs + outputs. Each case
# runs in a fresh process with an empty cache (its first call plans from
# nothing), then once more with the FFTW wisdom that run left (its first call
# as a user's second run of the program).
#   bash scripts/bench-deconvolve-lengths.sh      (TARNWELL_BENCH_RUNS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench-deconvolve
runs=${TARNWELL_BENCH_RUNS:-3}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_APP=OFF -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target tarnwell_deconvolve_lengths >/dev/null
bin="$build/bench/tarnwell_deconvolve_lengths"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "load: $(cut -d ' ' -f 1-3 /proc/loadavg), $(nproc) cores"

row='%-8s %-7s %-10s %-10s %-10s %-6s %-10s %-10s %-10s %-10s %-10s %-6s %-10s %-10s %-10s %-10s %-8s %-8s %-8s\n'
printf "$row" seconds rate fft all-cores transforms ratio fftw-own first first-wis one-core transforms fftw-own ratio first \
    first-wis scipy in+out peakRSS deconvPk
for case in "1 48000" "2 48000" "4 48000" "8 48000" "16 48000" "30 48000" "60 48000" "60 192000"; do
    set -- $case
    rm -rf "$scratch/cache"
    read -r _ _ fft total bare io rss first peak own < <(XDG_CACHE_HOME="$scratch/cache" "$bin" "$1" "$2" "$runs" "$scratch")
    read -r _ _ _ _ _ _ _ wise _ _ < <(XDG_CACHE_HOME="$scratch/cache" "$bin" "$1" "$2" 1)
    rm -rf "$scratch/cache"
    read -r _ _ _ total1 bare1 _ _ first1 _ own1 < <(XDG_CACHE_HOME="$scratch/cache" taskset -c 0 "$bin" "$1" "$2" "$runs")
    read -r _ _ _ _ _ _ _ wise1 _ _ < <(XDG_CACHE_HOME="$scratch/cache" taskset -c 0 "$bin" "$1" "$2" 1)
    scipy=$(/usr/bin/python3 - "$scratch" "$runs" <<'PY'
import sys, time
import numpy as np
from scipy import signal
folder, runs = sys.argv[1], int(sys.argv[2])
y = np.fromfile(folder + "/recording.f32", dtype="<f4")
v = np.fromfile(folder + "/inverse.f32", dtype="<f4")
times = []
for _ in range(runs):
    start = time.perf_counter()
    signal.fftconvolve(y, v)
    times.append(time.perf_counter() - start)
print("%.1f" % (1000 * sorted(times)[len(times) // 2]))
PY
)
    printf "$row" "$1" "$2" "$fft" "${total}ms" "${bare}ms" \
        "$(awk -v a="$total" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')" "${own}ms" "${first}ms" "${wise}ms" "${total1}ms" \
        "${bare1}ms" "${own1}ms" "$(awk -v a="$total1" -v b="$bare1" 'BEGIN { printf "%.2f", a / b }')" "${first1}ms" "${wise1}ms" \
        "${scipy}ms" "${io}MiB" "${rss}MiB" "${peak}MiB"
done
