#!/usr/bin/env bash
# The display rig: a virtual X display with a window manager, so that the real
# program gets a native title bar (with a close button) as on a desktop. Needs
# no graphics card and no running display.
#
# usage: display.sh start|stop ENV_DIR [VARIABLE]
#
# start runs Xvfb on a free display number (1920x1080, 24-bit) and openbox on
# it, waits until both answer, and appends "export VARIABLE=:N" to ENV_DIR/env
# (VARIABLE is DISPLAY unless given).
# stop ends both again (by the pids kept in ENV_DIR) and waits for them.
set -euo pipefail

usage() { echo "usage: $0 start|stop ENV_DIR [VARIABLE]" >&2; exit 2; }
[ $# -eq 2 ] || [ $# -eq 3 ] || usage
action=$1
env_dir=$2
variable=${3:-DISPLAY}
[[ $variable =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || usage
[ -d "$env_dir" ] || { echo "[display] no such folder: $env_dir" >&2; exit 2; }
env_dir=$(cd "$env_dir" && pwd)

say() { printf '[display] %s\n' "$*"; }

xvfb_pid_file=$env_dir/display-xvfb.pid
wm_pid_file=$env_dir/display-openbox.pid
number_file=$env_dir/display-number
wm_config=$env_dir/display-openbox-rc.xml

# shellcheck source=scripts/rig/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stop_all() {
    stop_pid_file "$wm_pid_file" openbox
    stop_pid_file "$xvfb_pid_file" Xvfb
    rm -f "$number_file"
}

# A fixed theme and title-bar layout (icon, label, iconify, maximise, close),
# so that every window gets the same frame whatever the machine's defaults.
write_wm_config() {
    cat > "$wm_config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify>
  </theme>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard/>
  <mouse>
    <context name="Frame">
      <mousebind button="A-Right" action="Drag"><action name="Resize"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="Close">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
    <context name="Iconify">
      <mousebind button="Left" action="Click"><action name="Iconify"/></mousebind>
    </context>
    <context name="Maximize">
      <mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind>
    </context>
  </mouse>
  <applications/>
</openbox_config>
XML
}

start() {
    command -v Xvfb >/dev/null || { echo "[display] Xvfb is missing: run scripts/setup.sh" >&2; exit 1; }
    command -v openbox >/dev/null || { echo "[display] openbox is missing: run scripts/setup.sh" >&2; exit 1; }
    command -v xprop >/dev/null || { echo "[display] xprop is missing: run scripts/setup.sh" >&2; exit 1; }

    if [ -f "$xvfb_pid_file" ] && alive "$(cat "$xvfb_pid_file")"; then
        say "already running on :$(cat "$number_file")"
        return 0
    fi
    trap 'stop_all' ERR

    # Xvfb picks a free display number itself and writes it to the descriptor
    # once it accepts connections.
    : > "$number_file"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp -noreset \
        3> "$number_file" > "$env_dir/display-xvfb.log" 2>&1 < /dev/null &
    echo $! > "$xvfb_pid_file"

    local number=""
    for _ in $(seq 1 300); do
        number=$(tr -dc '0-9' < "$number_file")
        [ -n "$number" ] && break
        alive "$(cat "$xvfb_pid_file")" || { cat "$env_dir/display-xvfb.log" >&2; false; }
        sleep 0.1
    done
    [ -n "$number" ] || { echo "[display] Xvfb did not come up" >&2; false; }
    echo "$number" > "$number_file"

    write_wm_config
    mkdir -p "$env_dir/display-home/.config" "$env_dir/display-home/.cache"
    DISPLAY=":$number" XDG_CONFIG_HOME="$env_dir/display-home/.config" XDG_CACHE_HOME="$env_dir/display-home/.cache" \
        openbox --config-file "$wm_config" > "$env_dir/display-openbox.log" 2>&1 < /dev/null &
    echo $! > "$wm_pid_file"

    # openbox is ready once it has claimed the screen as its window manager.
    local ready=0
    for _ in $(seq 1 300); do
        if DISPLAY=":$number" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            ready=1
            break
        fi
        alive "$(cat "$wm_pid_file")" || { cat "$env_dir/display-openbox.log" >&2; false; }
        sleep 0.1
    done
    [ $ready -eq 1 ] || { echo "[display] openbox did not come up" >&2; false; }

    trap - ERR
    echo "export $variable=:$number" >> "$env_dir/env"
    say "Xvfb and openbox running on :$number ($variable)"
}

case "$action" in
    start) start ;;
    stop) stop_all ;;
    *) usage ;;
esac
