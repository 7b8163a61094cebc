#!/usr/bin/env bash
# kestrin-agent on the build machine, where no receiver is needed: its
# command line, and the screen size read from an X server (Xvfb; Xtigervnc
# with two monitors).
#   agent-host.sh KESTRIN-AGENT [X-SCREEN]
# X-SCREEN (tests/support/linux-vm/x_screen_linux.cpp) gives the X server a
# primary output, and Xtigervnc two monitors; without it only the X server's
# one output is tried.
set -u
agent=$1
xprimary=${2:-}
work=$(mktemp -d)
xvfb=
xvnc=
# Only the script itself cleans up: bash runs this trap in a background child
# too when the child is killed before it has started its program.
trap '[ "$BASHPID" = "$$" ] || exit; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; [ -n "$xvnc" ] && kill "$xvnc" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work
# Whatever session this runs in is not the one under test.
unset WAYLAND_DISPLAY DISPLAY
# An empty model list: whatever is attached to this machine is left alone.
printf '# none\n' > "$work/list"
failures=0
check() {  # DESCRIPTION COMMAND...
  local desc=$1
  shift
  if "$@"; then echo "ok   $desc"; else echo "FAIL $desc"; failures=$((failures + 1)); fi
}
run() {  # EXPECTED-STATUS ARGUMENT... ; output in $work/out, $work/err
  local want=$1
  shift
  "$agent" "$@" > "$work/out" 2> "$work/err"
  local rc=$?
  [ "$rc" -eq "$want" ] || { echo "  status $rc, expected $want"; cat "$work/err"; return 1; }
}
run_on() {  # DISPLAY EXPECTED-STATUS ARGUMENT...
  local display=$1
  shift
  DISPLAY=$display run "$@"
}
says() { grep -qF -- "$2" "$work/$1" || { echo "  $1:"; cat "$work/$1"; return 1; }; }

check "--help: status 0" run 0 --help
check "--help: usage on stdout" says out "usage: kestrin-agent [--output NAME] [--no-map] [--screen WIDTHxHEIGHT] [--no-follow] [--devices FILE]"
check "bad --screen: status 2" run 2 --screen 0x768
check "bad --screen: says what it wants" says err "--screen wants WIDTHxHEIGHT in pixels, each from 1 to 65535, not \"0x768\""
# Sizes whose pair has a 0 part: refused before anything is sent.
for size in 256x1:128:0 128x54079:0:211; do
  IFS=: read -r wxh w h <<< "$size"
  check "--screen $wxh: status 2" run 2 --screen "$wxh" --devices "$work/list"
  check "--screen $wxh: names the pair $w:$h" \
    says err "kestrin-agent: --screen $wxh gives the aspect ratio $w:$h, and a receiver cannot take a 0 part; give the screen's real size (see kestrin-agent --help)"
done
check "--list takes no value: status 2" run 2 --list=yes
check "unknown argument: status 2" run 2 1
# With no display server and no DRM card, no source answers. (A machine with
# a DRM card answers from the console: the VM tests cover that.)
if ! ls /dev/dri/card* >/dev/null 2>&1; then
  check "no source at all: status 2" run_on "" 2 --devices "$work/list"
  check "no source at all: says how to give the size" \
    says err "kestrin-agent: cannot know the main screen's size (neither WAYLAND_DISPLAY nor DISPLAY is set, and the console has no DRM card (/dev/dri/card*)); give it with --screen WIDTHxHEIGHT, for example --screen 1920x1080"
  check "an X display that cannot be opened: status 2" run_on ":nowhere" 2 --devices "$work/list"
  check "an X display that cannot be opened: one line, then the console is tried" \
    says err "kestrin-agent: cannot open the X display \":nowhere\"; trying the console (DRM)"
else
  echo "note: this machine has a DRM card; the case with no source at all is left to the VM tests"
fi

if ! command -v Xvfb >/dev/null; then
  echo "note: Xvfb is not installed; the screen size from an X server is not tried"
  exit $failures
fi
# Xvfb picks a free display number and writes it to descriptor 3; it keeps
# its state (the primary output) when the last client goes.
Xvfb -displayfd 3 -screen 0 1280x854x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
for _ in $(seq 500); do [ -s "$work/display" ] && break; sleep 0.01; done
display=:$(head -n 1 "$work/display")
# Starts the agent on the X server, waits until it is ready, stops it. The
# output of the run before is removed first: a "ready" left in it would stop
# the new agent before it has started (or the shell before it has run it).
run_on_x() {
  rm -f "$work/out" "$work/err"
  DISPLAY=${1:-$display} "$agent" --devices "$work/list" > "$work/out" 2> "$work/err" &
  local pid=$!
  for _ in $(seq 500); do grep -qs 'ready, waiting' "$work/out" && break; sleep 0.01; done
  kill -TERM "$pid"
  wait "$pid"
}
run_on_x
check "X server: status 0 after SIGTERM" test $? -eq 0
check "X server without a primary output: its one output, at 0,0" \
  says out "kestrin-agent: screen 1280x854 (RandR output screen at 0,0 on $display), aspect ratio 160:106"
# A WAYLAND_DISPLAY left over from an earlier session: one line, then X.
WAYLAND_DISPLAY=kestrin-no-compositor-0 run_on_x
check "no compositor on WAYLAND_DISPLAY: status 0 after SIGTERM" test $? -eq 0
check "no compositor on WAYLAND_DISPLAY: one line" \
  says err "kestrin-agent: cannot connect to a Wayland compositor on kestrin-no-compositor-0 (No such file or directory); trying X (DISPLAY=$display)"
check "no compositor on WAYLAND_DISPLAY: the X server's output" \
  says out "kestrin-agent: screen 1280x854 (RandR output screen at 0,0 on $display), aspect ratio 160:106"
if [ -n "$xprimary" ]; then
  check "X server: its output made primary" env DISPLAY="$display" "$xprimary" primary
  run_on_x
  check "X server with a primary output: that output's size" \
    says out "kestrin-agent: screen 1280x854 (RandR primary output screen on $display), aspect ratio 160:106"
fi

# The session ends: the agent says so once and ends with status 0 (its user
# unit must not start it again), not in Xlib's handler (status 1).
rm -f "$work/out" "$work/err"
DISPLAY=$display "$agent" --devices "$work/list" > "$work/out" 2> "$work/err" &
pid=$!
for _ in $(seq 500); do grep -qs 'ready, waiting' "$work/out" && break; sleep 0.01; done
kill "$xvfb"
wait "$xvfb"
xvfb=
wait "$pid"
check "X server gone: status 0" test $? -eq 0
check "X server gone: one line says so" \
  says out "kestrin-agent: the X server on $display went away (the session ended); stopping"
check "X server gone: nothing from Xlib" test "$(grep -vc 'lists no model' "$work/err")" -eq 0

# Two 1920x1080 monitors side by side, no primary, the first RandR output on
# the right: the monitor at 0,0 gives 16:9, not the 32:9 of both together.
if [ -n "$xprimary" ] && command -v Xtigervnc >/dev/null; then
  Xtigervnc -displayfd 3 -geometry 1920x1080 -depth 24 -SecurityTypes None -rfbport -1 \
    -rfbunixpath "$work/vnc" -nolisten tcp 3> "$work/vnc-display" 2> "$work/xvnc.log" &
  xvnc=$!
  for _ in $(seq 500); do [ -s "$work/vnc-display" ] && break; sleep 0.01; done
  vnc=:$(head -n 1 "$work/vnc-display")
  check "Xtigervnc: two monitors side by side" env DISPLAY="$vnc" "$xprimary" side-by-side "$work/vnc" 1920x1080
  run_on_x "$vnc"
  check "two monitors, no primary: the one at 0,0, 16:9" \
    says out "kestrin-agent: screen 1920x1080 (RandR output VNC-1 at 0,0 on $vnc), aspect ratio 16:9"
else
  echo "note: Xtigervnc or x-screen is missing; two monitors are not tried"
fi
exit $failures
