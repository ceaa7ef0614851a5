#!/usr/bin/env bash
# The whole test rig: the display the real program runs on (DISPLAY), a second
# display for the in-process window tests (TARNWELL_UI_DISPLAY), so that their
# windows never cover the program while a system test clicks on it, and the
# recording audio device.
#
# usage: all.sh start|stop ENV_DIR
#
# start appends every export the tests need to ENV_DIR/env; stop ends all of
# it again, also after a start that failed half-way.
set -euo pipefail

usage() { echo "usage: $0 start|stop ENV_DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
env_dir=$2
rig=$(dirname "${BASH_SOURCE[0]}")

case "$action" in
    start)
        mkdir -p "$env_dir/ui"
        bash "$rig/display.sh" start "$env_dir"
        bash "$rig/display.sh" start "$env_dir/ui" TARNWELL_UI_DISPLAY
        cat "$env_dir/ui/env" >> "$env_dir/env"
        bash "$rig/audio.sh" start "$env_dir"
        ;;
    stop)
        status=0
        bash "$rig/audio.sh" stop "$env_dir" || status=1
        if [ -d "$env_dir/ui" ]; then
            bash "$rig/display.sh" stop "$env_dir/ui" || status=1
        fi
        bash "$rig/display.sh" stop "$env_dir" || status=1
        exit $status
        ;;
    *) usage ;;
esac
