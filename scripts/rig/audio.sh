#!/usr/bin/env bash
# The recording audio rig: an ALSA default output that records what is played,
# paced by a real clock, with no sound card, and an ALSA default input that
# hears it again, through a wire or through a known system.
#
# usage: audio.sh start|stop ENV_DIR
#
# start runs a private JACK server on its dummy back end (48000 Hz, a real-time
# clock) and writes an ALSA configuration whose default PCM is a file tap in
# front of a JACK PCM; it appends the exports every client needs to ENV_DIR/env.
# stop ends that server again and waits for it.
#
# What the tap records: raw interleaved samples exactly as the client wrote them,
# before JACK sees them. The JACK PCM offers only 32-bit float, 2 channels and
# the server's rate, and nothing converts on the way, so the file always holds
# float32 little-endian, 2 channels, 48000 Hz. JUCE's ALSA device settles on
# exactly that by itself (FLOAT_LE is the first format it tries; it runs 4
# periods of 512 frames). aplay has to be told (-t raw -f FLOAT_LE -c 2 -r 48000);
# sox cannot write float to ALSA, so let sox convert and pipe into aplay. A
# client must close the PCM before its recording is complete: the tap holds
# back up to one buffer until then. Underruns drop nothing from the file: the
# tap records every frame the client hands over, whenever JACK plays it.
#
# Pacing: the dummy back end wakes every 1024 frames (21.3 ms) on the system
# clock and never runs ahead of it, so 1 s of sound takes 1 s to play.
#
# The recording goes to $TARNWELL_RECORD_FILE when that is set in the client's
# environment, so that each test records into a file of its own; otherwise to
# ENV_DIR/audio-scratch.raw, which every other client of the device shares. The
# tap reads a leading '|' as a command to pipe into and expands %-sequences
# (%p pid, %r rate, ...): only ever set the variable to a plain path.
#
# The input: the rig's own JACK client tarnwell_rig_loop (tests/rig/RigLoop.c,
# built and started here) hears the output's two channels and the default
# input records, by the PCM named in the client's $TARNWELL_CAPTURE_PCM:
#   tarnwell_rig_capture_identity (the default): one channel, the output's
#       first channel again through a wire, sample for sample;
#   tarnwell_rig_capture_system: two channels, the known system (a delayed
#       direct sound and a reflection) and a wire beside it;
#   tarnwell_rig_capture_reference: three channels, those two and the output's
#       second channel through a wire (a loopback timing reference).
# A test moves the rig's latency, adds noise or has a block dropped or
# repeated by writing $TARNWELL_RIG_CONTROL (see tests/rig/RigLoop.c); an
# empty or missing file is the plain rig.
# Output and input are two JACK clients that start independently, so their
# distance (the rig's latency) is fixed only while both stay open.
set -euo pipefail

usage() { echo "usage: $0 start|stop ENV_DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
env_dir=$2
[ -d "$env_dir" ] || { echo "[audio] no such folder: $env_dir" >&2; exit 2; }
env_dir=$(cd "$env_dir" && pwd)

say() { printf '[audio] %s\n' "$*"; }

rate=48000
pid_file=$env_dir/audio-jackd.pid
loop_pid_file=$env_dir/audio-loop.pid
loop_exe=$env_dir/tarnwell_rig_loop
loop_log=$env_dir/audio-loop.log
control_file=$env_dir/rig-control
log_file=$env_dir/audio-jackd.log
conf_file=$env_dir/audio-asound.conf
scratch_file=$env_dir/audio-scratch.raw

# shellcheck source=scripts/rig/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stop_server() {
    stop_pid_file "$loop_pid_file" tarnwell_rig_loop
    stop_pid_file "$pid_file" jackd
}

# The way back from the output to the input, built from its one source file.
start_loop() {
    local server=$1 source
    source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tests/rig/RigLoop.c"
    if ! cc -std=c11 -O2 -Wall -Wextra -o "$loop_exe" "$source" -ljack -lm 2>"$loop_log"; then
        echo "[audio] cannot build $source (libjack-jackd2-dev: run scripts/setup.sh):" >&2
        cat "$loop_log" >&2
        return 1
    fi
    : >"$control_file"
    JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 setsid "$loop_exe" "$control_file" </dev/null >"$loop_log" 2>&1 &
    echo $! >"$loop_pid_file"
    for _ in $(seq 1 100); do
        if grep -q '^ready$' "$loop_log" 2>/dev/null; then
            return 0
        fi
        alive "$(cat "$loop_pid_file")" || break
        sleep 0.1
    done
    echo "[audio] tarnwell_rig_loop did not come up; its log:" >&2
    cat "$loop_log" >&2
    return 1
}

start_server() {
    for tool in jackd jack_lsp; do
        command -v "$tool" >/dev/null || { echo "[audio] $tool is missing: run scripts/setup.sh" >&2; exit 1; }
    done
    if [ ! -e /usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_jack.so ] \
        && ! ls /usr/lib/*/alsa-lib/libasound_module_pcm_jack.so >/dev/null 2>&1; then
        echo "[audio] the ALSA JACK plugin is missing (libasound2-plugins): run scripts/setup.sh" >&2
        exit 1
    fi

    stop_server

    # A server name of our own keeps this rig apart from any other JACK server
    # on the machine, another rig's included.
    local server
    server="tarnwell-$$-$(date +%s%N | tail -c 7)"

    # No D-Bus device reservation (there is no session bus in CI) and no
    # client that starts a server of its own behind our back. The long client
    # timeout keeps slow clients on a loaded machine from being thrown out.
    JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1 \
        setsid jackd --no-realtime --name "$server" --timeout 10000 \
        -d dummy -r "$rate" -p 1024 -C 0 -P 2 \
        </dev/null >"$log_file" 2>&1 &
    local pid=$!
    echo "$pid" >"$pid_file"

    local up=0
    for _ in $(seq 1 200); do
        if ! alive "$pid"; then
            break
        fi
        if JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 jack_lsp 2>/dev/null | grep -q '^system:playback_2$'; then
            up=1
            break
        fi
        sleep 0.1
    done
    if [ $up -ne 1 ]; then
        echo "[audio] jackd did not come up; its log:" >&2
        cat "$log_file" >&2 || true
        stop_server
        exit 1
    fi

    if ! start_loop "$server"; then
        stop_server
        exit 1
    fi

    cat >"$conf_file" <<EOF
# Written by scripts/rig/audio.sh. The default PCM plays through a file tap
# that records what is played into a raw file (float32 little-endian, 2
# channels, $rate Hz, interleaved) and passes it on to the JACK server
# "$server", whose dummy clock paces it; it records from the capture PCM named
# in TARNWELL_CAPTURE_PCM.
pcm.!default {
    type asym
    playback.pcm "tarnwell_rig_tap"
    capture.pcm {
        @func getenv
        vars [ TARNWELL_CAPTURE_PCM ]
        default "tarnwell_rig_capture_identity"
    }
}

pcm.tarnwell_rig_tap {
    type file
    slave.pcm "tarnwell_rig_jack"
    file {
        @func getenv
        vars [ TARNWELL_RECORD_FILE ]
        default "$scratch_file"
    }
    format "raw"
}

pcm.tarnwell_rig_jack {
    type jack
    playback_ports {
        0 tarnwell_rig_loop:in
        1 tarnwell_rig_loop:ref_in
    }
}

pcm.tarnwell_rig_capture_identity {
    type jack
    capture_ports {
        0 tarnwell_rig_loop:wire
    }
}

pcm.tarnwell_rig_capture_system {
    type jack
    capture_ports {
        0 tarnwell_rig_loop:system_1
        1 tarnwell_rig_loop:system_2
    }
}

pcm.tarnwell_rig_capture_reference {
    type jack
    capture_ports {
        0 tarnwell_rig_loop:system_1
        1 tarnwell_rig_loop:system_2
        2 tarnwell_rig_loop:reference
    }
}
EOF

    {
        # The system configuration first: it defines the plugin types.
        printf 'export ALSA_CONFIG_PATH=%q\n' "/usr/share/alsa/alsa.conf:$conf_file"
        printf 'export JACK_DEFAULT_SERVER=%q\n' "$server"
        printf 'export JACK_NO_AUDIO_RESERVATION=1\n'
        printf 'export JACK_NO_START_SERVER=1\n'
        printf 'export TARNWELL_AUDIO_RIG=%q\n' "$env_dir"
        printf 'export TARNWELL_AUDIO_RATE=%q\n' "$rate"
        printf 'export TARNWELL_RIG_CONTROL=%q\n' "$control_file"
    } >>"$env_dir/env"

    say "JACK server '$server' (pid $pid) at $rate Hz; default PCM records to \$TARNWELL_RECORD_FILE or $scratch_file"
}

case "$action" in
    start) start_server ;;
    stop) stop_server; touch "$env_dir/env" ;;
    *) usage ;;
esac
