#!/usr/bin/env bash
# The real GNOME and KDE compositors, headless, as start-mutter.sh and
# start-kwin.sh run them: that they come up, and what a client that looks
# for the main screen sees of them (the facts the stand-ins copy).
#   compositors-check.sh WAYLAND-OUTPUTS
# Status 77 (skipped) when neither mutter nor KWin is installed; a part
# whose compositor is missing says so and is left out.
set -u
outputs=$1
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d)
chmod 755 "$work"  # the compositors run as another user, below it
sessions=()
watch_pid=
monitor_pid=
# Only the script itself cleans up: bash runs this trap in a background child
# too when the child is killed before it has started its program.
trap '[ "$BASHPID" = "$$" ] || exit; [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null; [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null
      for s in "${sessions[@]}"; do bash "$here/start-${s%%:*}.sh" stop "${s#*:}"; done; rm -rf "$work"' EXIT
failures=0
ran=0
check() {  # DESCRIPTION COMMAND...
  local desc=$1
  shift
  if "$@"; then echo "ok   $desc"; else echo "FAIL $desc"; failures=$((failures + 1)); fi
}
has() {  # FILE LINE...: each LINE is in FILE
  local file=$1 line
  shift
  for line in "$@"; do
    grep -qxF -- "$line" "$file" || { echo "  no line: $line"; sed 's/^/  | /' "$file"; return 1; }
  done
}
wait_for() {  # FILE LINE (bounded, generously)
  for _ in $(seq 2000); do grep -qxF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.01; done
  echo "  $1 never said: $2"
  sed 's/^/  | /' "$1"
  return 1
}
state_of() {  # NAME: GetCurrentState as gdbus prints it
  gdbus call --address "$DBUS_SESSION_BUS_ADDRESS" --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.GetCurrentState > "$work/$1"
}

# --- mutter ---
state=$work/mutter
bash "$here/start-mutter.sh" start "$state" --monitor 1920x1080 --monitor 1280x1024 > "$work/mutter.env"
status=$?
if [ $status -eq 77 ]; then
  echo "note: mutter is not installed; GNOME's compositor is not tried"
else
  ran=1
  sessions+=("mutter:$state")
  check "mutter starts headless as an unprivileged user" test $status -eq 0
  export $(cat "$work/mutter.env")
  "$outputs" > "$work/mutter.outputs"
  check "mutter: wl_output version 3 (no names), xdg_output 3 with the connector names" \
    has "$work/mutter.outputs" "global 3 wl_output 3" "global 4 wl_output 3" "global 5 zxdg_output_manager_v1 3" \
    'xdg 3 name "Meta-0"' 'xdg 4 name "Meta-1"' "output 3 mode 3 1920 1080 60000" "output 4 mode 3 1280 1024 60000"
  check "mutter: no KDE output order" test -z "$(grep kde_output_order "$work/mutter.outputs")"
  state_of mutter.state
  check "mutter: GetCurrentState, Meta-0's logical monitor primary" \
    grep -qF "(0, 0, 1.0, uint32 0, true, [('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00')], @a{sv} {})" "$work/mutter.state"

  "$outputs" --watch > "$work/mutter.watch" &
  watch_pid=$!
  dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" "type='signal',interface='org.gnome.Mutter.DisplayConfig'" > "$work/monitor" 2>&1 &
  monitor_pid=$!
  wait_for "$work/mutter.watch" 'xdg 4 name "Meta-1"'
  for _ in $(seq 2000); do grep -q 'member=NameAcquired' "$work/monitor" && break; sleep 0.01; done
  sleep 0.2
  bash "$here/start-mutter.sh" apply "$state" Meta-0:0,0:transform=1 Meta-1:1080,0:primary
  check "mutter: a new layout with ApplyMonitorsConfig" test $? -eq 0
  for _ in $(seq 2000); do grep -q 'member=MonitorsChanged' "$work/monitor" && break; sleep 0.01; done
  check "mutter: MonitorsChanged on the session bus" grep -q 'member=MonitorsChanged' "$work/monitor"
  state_of mutter.state2
  check "mutter: Meta-1's logical monitor primary now" \
    grep -qE "\(1080, 0, 1.0, (uint32 )?0, true, \[\('Meta-1'" "$work/mutter.state2"
  check "mutter: the rotated output's wl_output geometry, then done" \
    wait_for "$work/mutter.watch" 'output 3 geometry 0 0 0 0 0 "MetaVendor" "MetaVirtualMonitor" 1'
  check "mutter: the rotated output's logical size swapped (its pixels: layout mode 2)" \
    wait_for "$work/mutter.watch" "xdg 3 logical_size 1080 1920"
  kill "$monitor_pid"
  monitor_pid=
  bash "$here/start-mutter.sh" stop "$state"
  check "mutter stopped: the client sees the connection end" wait_for "$work/mutter.watch" "ended: Broken pipe"
  wait "$watch_pid"
  watch_pid=
fi

# --- KWin ---
state=$work/kwin
bash "$here/start-kwin.sh" start "$state" --outputs 2 --size 1280x1024 --scale 1.5 > "$work/kwin.env"
status=$?
if [ $status -eq 77 ]; then
  echo "note: KWin is not installed; KDE's compositor is not tried"
else
  ran=1
  sessions+=("kwin:$state")
  check "KWin starts headless as an unprivileged user" test $status -eq 0
  export $(cat "$work/kwin.env")
  "$outputs" > "$work/kwin.outputs"
  # Global names differ from build to build of KWin: the lines are matched
  # by what follows them.
  sed -E 's/^(global|output|xdg) [0-9]+ /\1 N /' "$work/kwin.outputs" > "$work/kwin.lines"
  check "KWin: wl_output 4 with names, xdg_output 3, kde_output_order_v1" \
    has "$work/kwin.lines" "global N wl_output 4" "global N zxdg_output_manager_v1 3" "global N kde_output_order_v1 1" \
    'output N name "Virtual-0"' 'output N name "Virtual-1"'
  check "KWin: the mode in pixels (1280x1024 at 1.5), wl_output scale 2, xdg size logical" \
    has "$work/kwin.lines" "output N mode 1 1920 1536 60000" "output N scale 2" "xdg N logical_size 1280 1024"
  check "KWin: the order lists Virtual-0 first" \
    test "$(grep '^order' "$work/kwin.outputs" | tr '\n' '|')" = 'order output "Virtual-0"|order output "Virtual-1"|order done|'
  bash "$here/start-kwin.sh" stop "$state"
  check "KWin stopped: its socket is gone" test ! -S "$state/run/wayland-0"
fi

[ $ran -eq 1 ] || exit 77
exit $failures
