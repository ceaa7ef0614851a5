#!/usr/bin/env bash
# Deconvolution of exponential sweeps of 1, 2, 4, 8, 16, 30 and 60 s at 48 kHz
# and 60 s at 192 kHz (2 s of trailing silence, the sweep file as its own
# recording): Tarnwell's total time against the bare transforms it needs, on
# all cores and on one, SciPy's fftconvolve of the same recording with the same
# inverse beside it, and the peak memory against inputs + outputs.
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

printf '%-8s %-7s %-10s %-12s %-12s %-7s %-12s %-12s %-7s %-10s %-8s %-8s\n' \
    seconds rate fft all-cores transforms ratio one-core transforms ratio scipy in+out peakRSS
for case in "1 48000" "2 48000" "4 48000" "8 48000" "16 48000" "30 48000" "60 48000" "60 192000"; do
    set -- $case
    read -r _ _ fft total bare io rss < <("$bin" "$1" "$2" "$runs" "$scratch")
    read -r _ _ _ total1 bare1 _ _ < <(taskset -c 0 "$bin" "$1" "$2" "$runs")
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
    printf '%-8s %-7s %-10s %-12s %-12s %-7s %-12s %-12s %-7s %-10s %-8s %-8s\n' "$1" "$2" "$fft" "${total}ms" "${bare}ms" \
        "$(awk -v a="$total" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')" "${total1}ms" "${bare1}ms" \
        "$(awk -v a="$total1" -v b="$bare1" 'BEGIN { printf "%.2f", a / b }')" "${scipy}ms" "${io}MiB" "${rss}MiB"
done
