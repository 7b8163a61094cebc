#!/usr/bin/env bash
# Prepares and removes the Wine environment of one test run:
#   wine-env.sh start STATE [WIDTHxHEIGHT]   virtual display + fresh 32/64-bit prefix
#   wine-env.sh stop STATE                   ends Wine and the display
#   wine-env.sh display STATE WIDTHxHEIGHT   starts one more display, prints its name
# STATE is a folder of the build tree; everything lives inside it.
set -euo pipefail

cmd=${1:?usage: wine-env.sh start|stop|display STATE [WxH]}
state=${2:?usage: wine-env.sh start|stop|display STATE [WxH]}
mkdir -p "$state"
state=$(cd "$state" && pwd)

# Start Xvfb on a free display number; prints ":N". Several builds may start
# displays at the same moment, so a number counts as ours only when our own
# Xvfb is still alive once its socket exists.
start_display() {
  local size=$1 n pid offset=$((RANDOM % 50))
  for i in $(seq 0 99); do
    n=$((90 + (offset + i) % 100))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >"$state/xvfb-$n.log" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      if [ -e "/tmp/.X11-unix/X$n" ]; then
        sleep 0.2
        kill -0 "$pid" 2>/dev/null || break
        echo "$pid" >>"$state/xvfb.pids"
        echo ":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  echo "wine-env: could not start Xvfb" >&2
  return 1
}

stop_all() {
  if [ -d "$state/prefix" ]; then
    WINEPREFIX="$state/prefix" wineserver -k 2>/dev/null || true
  fi
  if [ -f "$state/xvfb.pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$state/xvfb.pids"
    rm -f "$state/xvfb.pids"
  fi
  rm -f "$state/ready"
}

case "$cmd" in
start)
  stop_all
  rm -rf "$state/prefix"
  display=$(start_display "${3:-1366x768}")
  echo "$display" >"$state/display"
  export WINEPREFIX="$state/prefix" WINEDEBUG=-all DISPLAY="$display"
  wineboot -i >"$state/wineboot.log" 2>&1
  wineserver -w
  touch "$state/ready"
  echo "wine-env: prefix $WINEPREFIX on display $display"
  ;;
display)
  start_display "${3:?size}"
  ;;
stop)
  stop_all
  ;;
*)
  echo "usage: wine-env.sh start|stop|display STATE [WxH]" >&2
  exit 2
  ;;
esac
