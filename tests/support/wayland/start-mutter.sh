#!/usr/bin/env bash
# GNOME's compositor, mutter, headless in a private session, for testing a
# client against the real thing.
#
#   start-mutter.sh start STATE [--user USER] [--monitor WxH]...
#     Starts a session bus, GNOME's settings service (dconf-service, keeping
#     its settings in STATE/home/.config/dconf) and `mutter --headless
#     --wayland --no-x11` with one virtual monitor per --monitor (default one
#     1920x1080), named Meta-0, Meta-1, ... and placed left to right, Meta-0
#     primary. Runs as USER
#     (default: nobody when started as root, else the caller). Waits until
#     mutter serves its Wayland socket and org.gnome.Mutter.DisplayConfig
#     (about 0.5 s), then prints what a client needs:
#       WAYLAND_DISPLAY=STATE/run/wayland-0
#       DBUS_SESSION_BUS_ADDRESS=unix:path=STATE/run/bus
#       XDG_RUNTIME_DIR=STATE/run
#       HOME=STATE/home
#     (a GSettings client reads the settings' file below HOME and is told of
#     changes through XDG_RUNTIME_DIR). Status 0 when ready, 77 when mutter
#     is not installed, 1 otherwise
#     (with the end of the logs).
#
#   start-mutter.sh apply STATE MONITOR...
#     Gives the session a new layout with DisplayConfig.ApplyMonitorsConfig
#     (temporary), one logical monitor per MONITOR, written
#     CONNECTOR:X,Y[:transform=N][:scale=S][:primary]. mutter refuses
#     layouts whose monitors overlap or do not touch; it measures them in
#     pixels (layout mode 2), rotated ones with width and height swapped.
#     mutter then emits MonitorsChanged and sends the wl_output changes.
#     Example: apply STATE Meta-0:0,0 Meta-1:1920,0:primary
#
#   start-mutter.sh stop STATE
#     Ends mutter and the session bus.
#
# mutter 43 offers wl_output version 3 (no name event): a client learns the
# connector names from zxdg_output_v1 (version 3), which match the
# connectors of GetCurrentState.
set -u
here=$(dirname "$(readlink -f "$0")")
session_name=start-mutter
. "$here/session-lib.sh"

usage() {
  echo "usage: start-mutter.sh start STATE [--user USER] [--monitor WxH]... | apply STATE MONITOR... | stop STATE" >&2
  exit 2
}

start() {
  local state_arg=$1 user=nobody monitors=()
  shift
  [ "$(id -u)" -eq 0 ] || user=$(id -un)
  while [ $# -gt 0 ]; do
    case $1 in
      --user) [ $# -ge 2 ] || usage; user=$2; shift 2 ;;
      --monitor) [[ ${2:-} =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || usage; monitors+=("$2"); shift 2 ;;
      *) usage ;;
    esac
  done
  [ ${#monitors[@]} -gt 0 ] || monitors=(1920x1080)
  if ! command -v mutter > /dev/null; then
    echo "start-mutter: mutter is not installed (Debian: mutter)" >&2
    exit 77
  fi
  command -v gdbus > /dev/null || session_fail "gdbus is not installed (Debian: libglib2.0-bin)"
  session_prepare "$state_arg" "$user"
  printf '%s\n' "${monitors[@]}" > "$state/monitors"
  session_bus
  # GNOME's settings service, which GSettings writes through (on a desktop
  # the bus starts it when asked; this bus starts nothing).
  session_run dconf.log /usr/libexec/dconf-service
  session_wait 30 "the settings service (dconf)" session_owns ca.desrt.dconf
  local args=() m
  for m in "${monitors[@]}"; do args+=(--virtual-monitor "$m"); done
  session_run mutter.log mutter --headless --wayland --no-x11 --wayland-display wayland-0 "${args[@]}"
  session_wait 60 mutter mutter_ready
  session_print
  echo "HOME=$state/home"
}

mutter_ready() {
  [ -S "$state/run/wayland-0" ] && session_owns org.gnome.Mutter.DisplayConfig
}

# The mode ID mutter gives a virtual monitor: "1920x1080@60.000".
mode_of() {
  local index=${1#Meta-} size
  [[ $index =~ ^[0-9]+$ ]] || return 1
  size=$(sed -n "$((index + 1))p" "$state/monitors")
  [ -n "$size" ] && echo "$size@60.000"
}

apply() {
  state=$1
  shift
  [ $# -gt 0 ] || usage
  [ -f "$state/pids" ] || session_fail "no session runs in $state"
  local logical=() layout connector position option_rest options x y transform scale primary mode option
  for layout in "$@"; do
    IFS=: read -r connector position option_rest <<< "$layout"
    [[ $position =~ ^(-?[0-9]+),(-?[0-9]+)$ ]] || session_fail "\"$layout\" is not CONNECTOR:X,Y[:transform=N][:scale=S][:primary]"
    x=${BASH_REMATCH[1]}
    y=${BASH_REMATCH[2]}
    transform=0 scale=1.0 primary=false
    IFS=: read -ra options <<< "${option_rest:-}"
    for option in ${options[@]+"${options[@]}"}; do
      case $option in
        transform=[0-7]) transform=${option#transform=} ;;
        scale=[0-9]*) scale=${option#scale=} ;;
        primary) primary=true ;;
        *) session_fail "unknown option \"$option\" in \"$layout\"" ;;
      esac
    done
    mode=$(mode_of "$connector") || session_fail "no monitor $connector in this session"
    logical+=("($x, $y, $scale, uint32 $transform, $primary, [('$connector', '$mode', @a{sv} {})])")
  done
  local joined serial
  joined=$(IFS=,; echo "${logical[*]}")
  serial=$(gdbus call --address "unix:path=$state/run/bus" --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.GetCurrentState |
    sed -n 's/^(uint32 \([0-9]*\),.*/\1/p')
  [ -n "$serial" ] || session_fail "mutter gave no configuration serial"
  # Method 1: temporary, not written to the user's monitors.xml.
  gdbus call --address "unix:path=$state/run/bus" --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig \
    "$serial" 1 "[$joined]" "@a{sv} {}" > /dev/null || session_fail "mutter refused the layout $*"
}

case ${1:-} in
  start) [ $# -ge 2 ] || usage; shift; start "$@" ;;
  apply) [ $# -ge 3 ] || usage; shift; apply "$@" ;;
  stop) [ $# -eq 2 ] || usage; session_stop "$2" ;;
  *) usage ;;
esac
