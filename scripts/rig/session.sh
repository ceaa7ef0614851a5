# Sourced by the test scripts: start_rig starts the whole rig in a folder of
# its own, stops it again however the script ends, and exports what the tests
# need (DISPLAY, TARNWELL_UI_DISPLAY, the audio device's settings) into the
# calling shell. rig_env names the folder afterwards.

start_rig() {
    rig_env=$(mktemp -d)
    trap 'bash scripts/rig/all.sh stop "$rig_env" || true; rm -rf "$rig_env"' EXIT
    bash scripts/rig/all.sh start "$rig_env"
    # shellcheck disable=SC1091
    . "$rig_env/env"
}
