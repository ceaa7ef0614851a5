#!/usr/bin/env bash
# Runs a command with a /var/tmp of its own (a private mount namespace, as
# root), where JUCE's one-instance lock of the program under test then lives:
#   bash scripts/rig/private-var-tmp.sh ctest --test-dir build/test -L system
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
exec unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o mode=1777 tarnwell-var-tmp /var/tmp && exec "$@"' bash "$@"
