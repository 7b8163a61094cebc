#!/usr/bin/env bash
# KDE Plasma's compositor, KWin, headless in a private session, for testing
# a client against the real thing.
#
#   start-kwin.sh start STATE [--user USER] [--size WxH] [--outputs N] [--scale S]
#     Starts a session bus and `kwin_wayland --virtual` with N outputs
#     (default 1) named Virtual-0, Virtual-1, ..., placed left to right, each
#     of the logical size WxH (default 1920x1080) at scale S (default 1): its
#     mode in pixels is WxH times S (--size 1280x1024 --scale 1.5 gives
#     1920x1536, wl_output scale 2). kde_output_order_v1 lists them in that
#     order. Runs as USER (default: nobody when started as root, else the
#     caller). Waits until KWin serves its Wayland socket and org.kde.KWin
#     (about 0.5 s), then prints what a client needs:
#       WAYLAND_DISPLAY=STATE/run/wayland-0
#       DBUS_SESSION_BUS_ADDRESS=unix:path=STATE/run/bus
#       XDG_RUNTIME_DIR=STATE/run
#     Status 0 when ready, 77 when KWin is not installed, 1 otherwise (with
#     the end of the logs).
#
#   start-kwin.sh stop STATE
#     Ends KWin and the session bus.
#
# Debian installs kwin_wayland with the file capability cap_sys_resource; a
# container whose bounding set lacks it cannot run that file at all ("Operation
# not permitted"). The script then runs a copy without the capability, from
# STATE/bin (KWin only uses it to raise its own limits).
set -u
here=$(dirname "$(readlink -f "$0")")
session_name=start-kwin
. "$here/session-lib.sh"

usage() {
  echo "usage: start-kwin.sh start STATE [--user USER] [--size WxH] [--outputs N] [--scale S] | stop STATE" >&2
  exit 2
}

as_user() {
  if [ "$(id -u)" -eq 0 ] && [ "$session_user" != root ]; then
    setpriv --reuid="$session_user" --regid="$(id -g "$session_user")" --clear-groups "$@"
  else
    "$@"
  fi
}

start() {
  local state_arg=$1 user=nobody width=1920 height=1080 outputs=1 scale=1
  shift
  [ "$(id -u)" -eq 0 ] || user=$(id -un)
  while [ $# -gt 0 ]; do
    case $1 in
      --user) [ $# -ge 2 ] || usage; user=$2; shift 2 ;;
      --size) [[ ${2:-} =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]] || usage
        width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]}; shift 2 ;;
      --outputs) [[ ${2:-} =~ ^[1-9][0-9]?$ ]] || usage; outputs=$2; shift 2 ;;
      --scale) [[ ${2:-} =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage; scale=$2; shift 2 ;;
      *) usage ;;
    esac
  done
  local kwin
  kwin=$(command -v kwin_wayland) || { echo "start-kwin: KWin is not installed (Debian: kwin-wayland)" >&2; exit 77; }
  session_prepare "$state_arg" "$user"
  if ! as_user "$kwin" --version > /dev/null 2>&1; then
    mkdir -p "$state/bin"
    cp "$kwin" "$state/bin/kwin_wayland" || session_fail "cannot copy $kwin"
    kwin=$state/bin/kwin_wayland
    as_user "$kwin" --version > /dev/null 2>&1 || session_fail "kwin_wayland does not start here, even without its capability"
  fi
  session_bus
  session_run kwin.log "$kwin" --virtual --socket wayland-0 --width "$width" --height "$height" \
    --output-count "$outputs" --scale "$scale" --no-lockscreen --no-global-shortcuts --no-kactivities
  session_wait 60 KWin kwin_ready
  session_print
}

kwin_ready() {
  [ -S "$state/run/wayland-0" ] && session_owns org.kde.KWin
}

case ${1:-} in
  start) [ $# -ge 2 ] || usage; shift; start "$@" ;;
  stop) [ $# -eq 2 ] || usage; session_stop "$2" ;;
  *) usage ;;
esac
