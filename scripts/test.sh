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

# JUCE keeps its one-instance lock in /var/tmp, machine-wide, and JACK its
# registry of servers (at most 8 on a machine) in /dev/shm: the run gets both
# of its own (a private mount namespace, as root), so that the suite passes
# beside any other running Tarnwell or JACK server and two runs never meet.
if [ "$(id -u)" -eq 0 ] && [ -z "${TARNWELL_PRIVATE_VAR_TMP:-}" ] && command -v unshare >/dev/null; then
    export TARNWELL_PRIVATE_VAR_TMP=1
    exec unshare --mount --propagation private bash -c \
        'mount -t tmpfs -o mode=1777 tarnwell-var-tmp /var/tmp &&
         mount -t tmpfs -o mode=1777 tarnwell-dev-shm /dev/shm && exec bash "$0" "$@"' "$0" "$@"
fi

# A full disk shows up as a failed link far from its cause: say up front what
# the run has (about 3 GB at most, the main build and one more at a time).
say "free disk space here: $(df -Ph . | awk 'NR == 2 { print $4 }')"
say "configuring and building in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug
if ! cmake --build "$build" -j "$jobs"; then
    say "the build failed; free disk space now: $(df -Ph . | awk 'NR == 2 { print $4 }')"
    exit 1
fi

# The rig: a virtual display with a window manager for the real program, a
# second one for the in-process window tests, and an ALSA default output that
# records what is played. All are stopped again however the run ends.
# shellcheck source=scripts/rig/session.sh
. scripts/rig/session.sh
start_rig

say "running the tests"
# A test that outlives its timeout runs once more: the rig's ALSA device is a
# JACK client, and libjack has been seen to hang for good in jack_client_close
# when one of its own threads ended holding its lock (a few times in hundreds
# of device openings on a loaded machine). A test that hangs again fails.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat after-timeout:2

if [ "${TARNWELL_SKIP_RELIABILITY:-0}" != "1" ]; then
    bash scripts/reliability.sh "$rig_env"
fi
say "all tests passed"
