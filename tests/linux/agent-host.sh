#!/usr/bin/env bash
# kestrin-agent on the build machine, where no receiver is needed: its
# command line, and the screen size read from an X server (Xvfb).
#   agent-host.sh KESTRIN-AGENT [X-SCREEN]
# X-SCREEN (tests/support/linux-vm/x_screen_linux.cpp) gives the X server a primary
# output; without it only the root window's size is tried.
set -u
agent=$1
xprimary=${2:-}
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work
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
check "--help: usage on stdout" says out "usage: kestrin-agent [--screen WIDTHxHEIGHT] [--no-follow] [--devices FILE]"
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
check "no DISPLAY: status 2" run_on "" 2 --devices "$work/list"
check "no DISPLAY: says how to give the size" \
  says err "cannot know the main screen's size (DISPLAY is not set); give it with --screen WIDTHxHEIGHT, for example --screen 1920x1080"
check "an X display that cannot be opened: status 2" run_on ":nowhere" 2 --devices "$work/list"
check "an X display that cannot be opened: named" says err "cannot open the X display \":nowhere\""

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
# Starts the agent on the X server, waits until it is ready, stops it.
run_on_x() {
  DISPLAY=$display "$agent" --devices "$work/list" > "$work/out" 2> "$work/err" &
  local pid=$!
  for _ in $(seq 500); do grep -qs 'ready, waiting' "$work/out" && break; sleep 0.01; done
  kill -TERM "$pid"
  wait "$pid"
}
run_on_x
check "X server: status 0 after SIGTERM" test $? -eq 0
check "X server without a primary output: the root window's size" \
  says out "kestrin-agent: screen 1280x854 (root window on $display), aspect ratio 160:106"
if [ -n "$xprimary" ]; then
  check "X server: its output made primary" env DISPLAY="$display" "$xprimary" primary
  run_on_x
  check "X server with a primary output: that output's size" \
    says out "kestrin-agent: screen 1280x854 (RandR primary output screen on $display), aspect ratio 160:106"
fi

# The session ends: the agent says so once and ends with status 0 (its user
# unit must not start it again), not in Xlib's handler (status 1).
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
exit $failures
