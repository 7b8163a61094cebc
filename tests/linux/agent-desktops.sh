#!/usr/bin/env bash
# Which output kestrin-agent takes as the main screen on GNOME and KDE
# Plasma, with the agent on the build machine (no receiver is needed: its
# start-up line and its lines on change name the output and the pair):
#   agent-desktops.sh KESTRIN-AGENT WAYLAND-STANDIN DISPLAYCONFIG-STANDIN
# Against the real compositors where they run here (mutter and KWin
# headless, tests/support/wayland/start-*.sh), and against the stand-ins for
# what they cannot be made to do: GNOME's primary on a monitor away from 0,0
# without wl_output names, DisplayConfig replies of another shape or an
# error, KDE's order with the first output away from 0,0 and changing.
set -u
agent=$1 wayland_standin=$2 displayconfig_standin=$3
sessions=$(cd "$(dirname "$0")/../support/wayland" && pwd)
work=$(mktemp -d)
chmod 755 "$work"  # the real compositors run as nobody, below it
pids=()
started=()
# Only the script itself cleans up: bash runs this trap in a background child
# too when the child is killed before it has started its program.
trap '[ "$BASHPID" = "$$" ] || exit; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
      for s in "${started[@]}"; do bash "$sessions/start-${s%%:*}.sh" stop "${s#*:}"; done
      rm -rf "$work"' EXIT
unset WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir "$work/agent"
chmod 700 "$work/agent"
export XDG_RUNTIME_DIR=$work/agent  # the agent's lock; the compositors name their sockets in full
# A model no receiver here is: whatever is attached to this machine is left alone.
printf 'vid_ffff&pid_fffe\n' > "$work/list"
failures=0
check() {  # DESCRIPTION COMMAND...
  local desc=$1
  shift
  if "$@"; then echo "ok   $desc"; else echo "FAIL $desc"; failures=$((failures + 1)); fi
}
show() { echo "  $1:"; sed 's/^/  | /' "$work/$1"; }
says() { grep -qxF -- "$2" "$work/$1" || { echo "  no line: $2"; show "$1"; return 1; }; }
# Waits (generously) until FILE holds LINE.
wait_line() {  # FILE LINE
  for _ in $(seq 1000); do grep -qxF -- "$2" "$work/$1" 2> /dev/null && return 0; sleep 0.01; done
  echo "  no line: $2"
  show "$1"
  return 1
}
# The agent in the background, on the session in the environment; returns
# once it is ready.
start_agent() {  # NAME
  rm -f "$work/$1.out" "$work/$1.err"  # a "ready" of an earlier agent is not this one's
  "$agent" --devices "$work/list" > "$work/$1.out" 2> "$work/$1.err" &
  agent_pid=$!
  for _ in $(seq 1000); do grep -qs 'ready, waiting' "$work/$1.out" && return 0; sleep 0.01; done
  echo "  the agent did not get ready"
  show "$1.out"
  show "$1.err"
  return 1
}
stop_agent() {
  kill -TERM "$agent_pid"
  wait "$agent_pid"
}
# Ends when the session does: status 0 and one line.
ends_with_session() {  # NAME WAYLAND_DISPLAY
  for _ in $(seq 1000); do kill -0 "$agent_pid" 2> /dev/null || break; sleep 0.01; done
  wait "$agent_pid"
  local rc=$?
  [ $rc -eq 0 ] || { echo "  status $rc"; return 1; }
  says "$1.out" "kestrin-agent: the Wayland compositor on $2 went away (the session ended); stopping"
}
quiet() { [ ! -s "$work/$1.err" ] || { show "$1.err"; return 1; }; }

# --- GNOME: mutter 43 headless, two virtual monitors, Meta-0 primary ---
state=$work/mutter
bash "$sessions/start-mutter.sh" start "$state" --monitor 1920x1080 --monitor 1280x1024 > "$work/mutter.env"
status=$?
if [ $status -eq 77 ]; then
  echo "note: mutter is not installed; GNOME's choice is tried on the stand-ins only"
else
  started+=("mutter:$state")
  check "mutter starts" test $status -eq 0
  (
    export $(cat "$work/mutter.env")
    wl=$WAYLAND_DISPLAY
    check "agent starts on mutter" start_agent mutter
    check "GNOME's primary monitor at start" says mutter.out \
      "kestrin-agent: screen 1920x1080 (Wayland output Meta-0, GNOME's primary monitor, on $wl), aspect ratio 16:9"
    bash "$sessions/start-mutter.sh" apply "$state" Meta-0:0,0 Meta-1:1920,0:primary
    check "the primary moved to the right-hand monitor: followed (MonitorsChanged)" wait_line mutter.out \
      "kestrin-agent: screen now 1280x1024 (Wayland output Meta-1, GNOME's primary monitor, on $wl), aspect ratio 5:4; configuring the attached receivers again"
    bash "$sessions/start-mutter.sh" apply "$state" Meta-0:0,0 Meta-1:1920,0:transform=1:primary
    check "the primary monitor turned: 4:5" wait_line mutter.out \
      "kestrin-agent: screen now 1024x1280 (Wayland output Meta-1, GNOME's primary monitor, on $wl), aspect ratio 4:5; configuring the attached receivers again"
    check "nothing on stderr" quiet mutter
    bash "$sessions/start-mutter.sh" stop "$state"
    check "mutter ends: the agent ends with status 0 and one line" ends_with_session mutter "$wl"
    exit $failures
  )
  failures=$((failures + $?))
fi

# --- KDE Plasma: KWin 5.27 headless, two outputs of 1280x1024 at scale 1.5 ---
state=$work/kwin
bash "$sessions/start-kwin.sh" start "$state" --size 1280x1024 --outputs 2 --scale 1.5 > "$work/kwin.env"
status=$?
if [ $status -eq 77 ]; then
  echo "note: KWin is not installed; KDE's choice is tried on the stand-ins only"
else
  started+=("kwin:$state")
  check "KWin starts" test $status -eq 0
  (
    export $(cat "$work/kwin.env")
    wl=$WAYLAND_DISPLAY
    check "agent starts on KWin" start_agent kwin
    check "the first of KDE's output order, its mode in pixels (not the logical 1280x1024)" says kwin.out \
      "kestrin-agent: screen 1920x1536 (Wayland output Virtual-0, first in KDE's output order, on $wl), aspect ratio 5:4"
    check "nothing on stderr" quiet kwin
    bash "$sessions/start-kwin.sh" stop "$state"
    check "KWin ends: the agent ends with status 0 and one line" ends_with_session kwin "$wl"
    exit $failures
  )
  failures=$((failures + $?))
fi

# --- the stand-ins: one table file for both, a private session bus ---
dbus-daemon --session --address="unix:path=$work/bus" --nofork --print-address=1 > "$work/bus.address" 2> "$work/bus.err" &
pids+=($!)
for _ in $(seq 1000); do [ -s "$work/bus.address" ] && break; sleep 0.01; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
export WAYLAND_DISPLAY=$work/wl
# Starts the stand-ins on TABLE (displayconfig-standin only with "gnome"),
# the Wayland one with OPTIONS.
standins() {  # gnome|kde TABLE-TEXT [WAYLAND-STANDIN-OPTION...]
  local desktop=$1
  printf '%s\n' "$2" > "$work/table"
  shift 2
  rm -f "$work/wl.out" "$work/dc.out"  # the stand-ins' "ready" must be this start's
  "$wayland_standin" "$@" "$WAYLAND_DISPLAY" "$work/table" > "$work/wl.out" 2>&1 &
  wl_pid=$!
  pids+=($wl_pid)
  dc_pid=
  if [ "$desktop" = gnome ]; then
    "$displayconfig_standin" "$work/table" > "$work/dc.out" 2>&1 &
    dc_pid=$!
    pids+=($dc_pid)
    wait_line dc.out "displayconfig-standin: ready" || return 1
  fi
  wait_line wl.out "wayland-standin: ready"
}
reload() {  # TABLE-TEXT
  printf '%s\n' "$1" > "$work/table"
  kill -HUP $wl_pid ${dc_pid:+$dc_pid}
}
end_standins() {
  kill $wl_pid ${dc_pid:+$dc_pid} 2> /dev/null
  wait $wl_pid ${dc_pid:+$dc_pid} 2> /dev/null
}
wl=$WAYLAND_DISPLAY
left='output DP-1 pos=0,0 mode=1920x1080*'
right='output DP-2 pos=1920,0 mode=1280x1024*'
gnome_reason_line() {  # REASON
  echo "kestrin-agent: GNOME's display configuration (org.gnome.Mutter.DisplayConfig): $1"
}

standins gnome "$left
$right primary"
check "GNOME stand-in: agent starts" start_agent g1
check "GNOME's primary away from 0,0" says g1.out \
  "kestrin-agent: screen 1280x1024 (Wayland output DP-2, GNOME's primary monitor, on $wl), aspect ratio 5:4"
reload "$left primary
$right"
check "the primary moved (MonitorsChanged)" wait_line g1.out \
  "kestrin-agent: screen now 1920x1080 (Wayland output DP-1, GNOME's primary monitor, on $wl), aspect ratio 16:9; configuring the attached receivers again"
reload "$left
$right primary
reply wrong-shape"
check "a reply of another shape later: one line, the last state kept" wait_line g1.out \
  "$(gnome_reason_line 'GetCurrentState answered with the signature "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss))a{sv}", not "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}"; the last one read is kept')"
sleep 0.3
check "and nothing else" test "$(grep -c 'screen now' "$work/g1.out")" -eq 1
check "nothing on stderr" quiet g1
stop_agent
end_standins

standins gnome "$left
$right primary
reply wrong-shape"
check "GNOME stand-in, a reply of another shape at start: agent starts" start_agent g2
check "one line" says g2.out \
  "$(gnome_reason_line 'GetCurrentState answered with the signature "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss))a{sv}", not "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}"; the main output is chosen without it')"
check "the output at 0,0 instead" says g2.out \
  "kestrin-agent: screen 1920x1080 (Wayland output DP-1 at 0,0 on $wl), aspect ratio 16:9"
stop_agent
end_standins

standins gnome "$left
$right primary
reply error"
check "GNOME stand-in answering with an error: agent starts" start_agent g3
check "one line" says g3.out \
  "$(gnome_reason_line 'GetCurrentState failed: the display configuration is not available; the main output is chosen without it')"
check "the output at 0,0 instead" says g3.out \
  "kestrin-agent: screen 1920x1080 (Wayland output DP-1 at 0,0 on $wl), aspect ratio 16:9"
stop_agent
end_standins

standins gnome "$left
$right primary transform=1" --wl-output=3 --xdg-output=0
check "GNOME stand-in, outputs without names: agent starts" start_agent g4
check "GNOME's primary as GNOME describes it, turned" says g4.out \
  "kestrin-agent: screen 1024x1280 (GNOME's primary monitor DP-2 (no Wayland output of that name) on $wl), aspect ratio 4:5"
stop_agent
end_standins

# The oldest protocol versions: wl_output 1 (no done: values as they come,
# no names) and xdg_output 1 (positions, no names); the output at 0,0 is the
# one advertised second.
standins kde "$right
$left" --wl-output=1 --xdg-output=1
check "wl_output 1, xdg_output 1: agent starts" start_agent old
check "the output at 0,0" says old.out \
  "kestrin-agent: screen 1920x1080 (Wayland output (unnamed) at 0,0 on $wl), aspect ratio 16:9"
reload "$right
output DP-1 pos=0,0 mode=1280x1024*"
check "its new mode, without done" wait_line old.out \
  "kestrin-agent: screen now 1280x1024 (Wayland output (unnamed) at 0,0 on $wl), aspect ratio 5:4; configuring the attached receivers again"
check "nothing on stderr" quiet old
stop_agent
end_standins

standins kde "$left
$right
order DP-2 DP-1"
check "KDE stand-in: agent starts" start_agent k1
check "KDE's first output, away from 0,0" says k1.out \
  "kestrin-agent: screen 1280x1024 (Wayland output DP-2, first in KDE's output order, on $wl), aspect ratio 5:4"
reload "$left
$right
order DP-1 DP-2"
check "the order changed: followed" wait_line k1.out \
  "kestrin-agent: screen now 1920x1080 (Wayland output DP-1, first in KDE's output order, on $wl), aspect ratio 16:9; configuring the attached receivers again"
check "nothing on stderr" quiet k1
stop_agent
end_standins
exit $failures
