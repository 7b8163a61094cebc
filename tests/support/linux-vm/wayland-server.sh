#!/usr/bin/env bash
# Runs a headless Wayland compositor on this machine for one run of the test
# VM, which reaches it the way it reaches the X server (virtio-serial ports
# relayed by x-relay; a client that only reads outputs passes no descriptors):
#   wayland-server.sh sway WxH -- VM-RUN-ARGUMENT...
#   wayland-server.sh weston WxH TRANSFORM -- VM-RUN-ARGUMENT...
# sway 1.7 (wlroots' headless backend, pixman renderer) with one output
# HEADLESS-1 of WxH, changed at run time with swaymsg (its IPC socket goes to
# the VM too, as the ports sway-ipc.N); weston 10 (headless backend) with one
# output of WxH turned by TRANSFORM (normal, rotate-90, ...), which it cannot
# change later. The compositor's socket becomes the ports wayland.N. Both run
# as the unprivileged user nobody (sway refuses root) with a runtime folder
# of their own, and end with the VM run.
# Exit status: vm-run.sh's; 77 (skipped) when the compositor is not installed.
set -uo pipefail
compositor=$1 size=$2
shift 2
transform=normal
if [ "$compositor" = weston ]; then
  transform=$1
  shift
fi
[ "${1:-}" = -- ] && shift
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v "$compositor" >/dev/null; then
  echo "SKIP: $compositor is not installed (scripts/setup.sh), so the agent is not tried against it"
  exit 77
fi
# Short paths: a Unix socket's path has at most 107 bytes.
state=$(mktemp -d /tmp/kestrin-wayland.XXXXXX)
pid=
# Only the script itself cleans up: bash runs this trap in a background child
# too when the child is killed before it has started its program.
trap '[ "$BASHPID" = "$$" ] || exit; [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$state"' EXIT
chmod 755 "$state"  # nobody reaches its runtime folder and config inside
mkdir "$state/run"
chown nobody "$state/run"
chmod 700 "$state/run"
as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups
  env -i PATH=/usr/bin:/bin HOME="$state/run" XDG_RUNTIME_DIR="$state/run")
case $compositor in
sway)
  printf 'output HEADLESS-1 mode %s\nxwayland disable\n' "$size" > "$state/config"
  chmod 644 "$state/config"
  "${as_nobody[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$state/config" > "$state/compositor.log" 2>&1 &
  ;;
weston)
  "${as_nobody[@]}" weston --backend=headless-backend.so --width="${size%x*}" --height="${size#*x}" \
    --transform="$transform" --socket=wayland-1 --idle-time=0 > "$state/compositor.log" 2>&1 &
  ;;
*)
  echo "wayland-server: no compositor \"$compositor\""
  exit 1
  ;;
esac
pid=$!
socket= ipc=
for _ in $(seq 1000); do
  socket=$(ls "$state"/run/wayland-[0-9]* 2>/dev/null | grep -v '\.lock$' | head -n 1)
  [ "$compositor" = sway ] && ipc=$(ls "$state"/run/sway-ipc.*.sock 2>/dev/null | head -n 1)
  [ -S "$socket" ] && { [ "$compositor" != sway ] || [ -S "$ipc" ]; } && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
if [ ! -S "$socket" ]; then
  echo "wayland-server: $compositor did not start"
  cat "$state/compositor.log"
  exit 1
fi
sockets=(--unix-socket "wayland=$socket")
[ -n "$ipc" ] && sockets+=(--unix-socket "sway-ipc=$ipc")
bash "$here/vm-run.sh" "${sockets[@]}" "$@"
rc=$?
[ $rc -ne 0 ] && [ $rc -ne 77 ] && { echo "--- $compositor's log"; tail -n 20 "$state/compositor.log"; }
exit $rc
