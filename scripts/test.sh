#!/usr/bin/env bash
# Builds Tarnwell and runs every test: the unit and in-process tests, the real
# program under a virtual display with a recording audio device, and the
# reliability gate (sanitizers, fuzzing, static checks).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
say() { printf '[test] %s\n' "$*"; }

jobs=${TARNWELL_JOBS:-$(nproc)}
build=${TARNWELL_TEST_BUILD_DIR:-$top/build/test}

bash scripts/setup.sh

say "configuring and building in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j "$jobs"

# The rig: a virtual display with a window manager for the real program, a
# second one for the in-process window tests, and an ALSA default output that
# records what is played. All are stopped again however the run ends.
# shellcheck source=scripts/rig/session.sh
. scripts/rig/session.sh
start_rig

say "running the tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

if [ "${TARNWELL_SKIP_RELIABILITY:-0}" != "1" ]; then
    bash scripts/reliability.sh "$rig_env"
fi
say "all tests passed"
