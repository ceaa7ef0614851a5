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
# the run has. It needs about 1 GB for the main build and up to 2.5 GB for
# each build of the reliability gate: one at a time, or all at once when they
# are made beside the tests (below).
say "free disk space here: $(df -Ph . | awk 'NR == 2 { print $4 }')"
t_start=$SECONDS
say "configuring and building in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug
if ! cmake --build "$build" -j "$jobs"; then
    say "the build failed; free disk space now: $(df -Ph . | awk 'NR == 2 { print $4 }')"
    exit 1
fi
say "built in $((SECONDS - t_start)) s"

# The reliability gate's clang-tidy and builds need no rig and the main tests
# leave cores idle (the rig plays in real time): they run beside them, at the
# lowest priority, where the disk holds every build at once.
prepare_pid=
free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "${TARNWELL_SKIP_RELIABILITY:-0}" != "1" ] && [ "${TARNWELL_REL_BESIDE:-1}" = "1" ] &&
    [ "$free_kb" -ge $((12 * 1024 * 1024)) ]; then
    say "preparing the reliability gate beside the tests (log: $build/reliability-prepare.log)"
    # A process group of its own (not a session, whose scheduling group would
    # undo the priority), so that it can be ended whole.
    set -m
    TARNWELL_TEST_BUILD_DIR=$build TARNWELL_REL_PHASE=prepare nice -n 19 bash scripts/reliability.sh >"$build/reliability-prepare.log" 2>&1 &
    prepare_pid=$!
    set +m
fi

# The rig: a virtual display with a window manager for the real program, a
# second one for the in-process window tests, and an ALSA default output that
# records what is played. All are stopped again however the run ends.
# shellcheck source=scripts/rig/session.sh
. scripts/rig/session.sh
start_rig
if [ -n "$prepare_pid" ]; then
    # The rig's own trap, then the preparation's end, however the run ends.
    trap 'kill -- "-$prepare_pid" 2>/dev/null || true; bash scripts/rig/all.sh stop "$rig_env" || true; rm -rf "$rig_env"' EXIT
fi

say "running the tests"
# A test that outlives its timeout runs once more: the rig's ALSA device is a
# JACK client, and libjack has been seen to hang for good in jack_client_close
# when one of its own threads ended holding its lock (a few times in hundreds
# of device openings on a loaded machine). A test that hangs again fails.
t0=$SECONDS
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat after-timeout:2
say "the tests passed in $((SECONDS - t0)) s"

if [ "${TARNWELL_SKIP_RELIABILITY:-0}" != "1" ]; then
    if [ -n "$prepare_pid" ]; then
        say "waiting for the reliability gate's preparation"
        t0=$SECONDS
        wait "$prepare_pid" || true
        say "waited $((SECONDS - t0)) s"
        prepare_pid=
        sed -n 's/^\[reliability\] prepared/[test] prepared/p' "$build/reliability-prepare.log"
        export TARNWELL_REL_PHASE=prepared
    fi
    TARNWELL_TEST_BUILD_DIR=$build bash scripts/reliability.sh "$rig_env"
fi
say "all tests passed in $((SECONDS - t_start)) s"
