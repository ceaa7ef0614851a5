#!/usr/bin/env bash
# Runs a command with a /var/tmp of its own (a private mount namespace, as
# root), where JUCE's one-instance lock of the program under test then lives:
#   bash scripts/rig/private-var-tmp.sh ctest --test-dir build/test -L system
# With TARNWELL_PRIVATE_DEV_SHM=1, /dev/shm is its own too, and with it JACK's
# registry of servers (at most 8 per machine): then the rig must be started
# inside, as scripts/test.sh does:
#   TARNWELL_PRIVATE_DEV_SHM=1 bash scripts/rig/private-var-tmp.sh bash -c \
#       'bash scripts/rig/all.sh start DIR && . DIR/env && ctest ...; bash scripts/rig/all.sh stop DIR'
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
exec unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o mode=1777 tarnwell-var-tmp /var/tmp &&
     if [ "${TARNWELL_PRIVATE_DEV_SHM:-0}" = 1 ]; then mount -t tmpfs -o mode=1777 tarnwell-dev-shm /dev/shm; fi &&
     exec "$@"' bash "$@"
