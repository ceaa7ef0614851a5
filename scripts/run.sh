#!/usr/bin/env bash
# Installs what is missing, builds Tarnwell and tarnwell-cli in Release and
# starts Tarnwell; the command-line tool is then $build/cli/tarnwell-cli.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
build=${TARNWELL_BUILD_DIR:-$top/build/release}

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "${TARNWELL_JOBS:-$(nproc)}" --target Tarnwell tarnwell_cli
exec "$build/Tarnwell" "$@"
