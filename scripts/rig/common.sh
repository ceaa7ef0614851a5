# Shared by the rig scripts (sourced; they define say()).

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

# Ends the process named in a pid file: TERM, then KILL if it lingers.
stop_pid_file() {
    local file=$1 name=$2 pid
    [ -f "$file" ] || return 0
    pid=$(cat "$file")
    if alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        # Not our child any more, so poll rather than wait.
        for _ in $(seq 1 100); do
            alive "$pid" || break
            sleep 0.1
        done
        if alive "$pid"; then
            say "$name ($pid) ignored SIGTERM; killing it"
            kill -KILL "$pid" 2>/dev/null || true
            for _ in $(seq 1 50); do
                alive "$pid" || break
                sleep 0.1
            done
        fi
    fi
    rm -f "$file"
}
