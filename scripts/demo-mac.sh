#!/usr/bin/env bash
# Orvane, the Mac agent, on the stand-in frameworks: two receivers attached
# before it starts, one of each model; then the display changes and two more
# are plugged in while it runs (one of them reads back a wrong mode); what the
# agent prints, each receiver's settings, and the end by SIGINT. Then the same
# receivers under Orvane --follow-screen: a display change and a sleep and wake.
set -u
cd "$(dirname "$0")/.."

echo "=== Orvane, the Mac agent (stand-in IOKit, emulated receivers) ==="
if [ ! -f build/native/build.ninja ]; then
  cmake --preset native >/dev/null || exit 1
fi
cmake --build --preset native --target Orvane orvane-devices >/dev/null || exit 1
agent=build/native/mac/Orvane
tool=build/native/tests/support/orvane-devices

if [ -e /dev/shm/sem.KestrinSemaphore ]; then
  if pgrep -x Orvane >/dev/null; then
    echo "demo-mac: an Orvane agent is running already; stop it first" >&2
    exit 1
  fi
  echo "(removing the lock KestrinSemaphore left by an agent that was killed)"
  rm -f /dev/shm/sem.KestrinSemaphore
fi

export ORVANE_DEVICES
ORVANE_DEVICES=$(mktemp -d /tmp/orvane-demo-XXXXXX)
export ORVANE_STANDIN_CHECK=$ORVANE_DEVICES/objects
trap 'rm -rf "$ORVANE_DEVICES"' EXIT
out=$ORVANE_DEVICES/out

# Ends the agent with SIGINT and shows what it printed; status is its exit status.
stop_agent() {
  kill -INT "$pid"
  wait "$pid"
  status=$?
  echo "- SIGINT sent; the agent printed:"
  sed 's/^/  | /' "$out"
  echo "  exit status $status; objects left: $(cat "$ORVANE_STANDIN_CHECK" 2>/dev/null)"
}

show() {
  for r in "$@"; do
    printf '  %-10s %s\n' "$r" "$("$tool" show "$r" | grep -E '^(mode|width|height|read-backs)' | tr '\n' ' ')"
  done
}

echo "- main display 1440 x 900; attached before the start: pen-1 (2B1D:0517), pen-2 (3A52:4C19)"
"$tool" display 1440 900
"$tool" attach pen-1 0x2B1D 0x0517
"$tool" attach pen-2 0x3A52 0x4C19

"$agent" >"$out" 2>&1 &
pid=$!
for _ in $(seq 500); do
  [ -s "$ORVANE_DEVICES/status" ] && break
  sleep 0.01
done
echo "- Orvane started (pid $pid) and configured them before its run loop ran:"
show pen-1 pen-2

echo "- display changed to 1366 x 768; plugged in while running: pen-3 (2B1D:0517), pen-4 (3A52:4C19, reads back a wrong mode)"
"$tool" display 1366 768
"$tool" attach pen-3 0x2B1D 0x0517
"$tool" wait pen-3 handled
"$tool" attach pen-4 0x3A52 0x4C19 --fault wrong-mode
"$tool" wait pen-4 handled
show pen-1 pen-2 pen-3 pen-4
echo "  (pen-1 and pen-2 keep 8:5: a display change applies to the next arrival only)"

echo "- a second start while it runs:"
env -u ORVANE_STANDIN_CHECK "$agent" | sed 's/^/  | /'
echo "  exit status ${PIPESTATUS[0]}"

stop_agent
[ -e /dev/shm/sem.KestrinSemaphore ] && echo "  lock still there" || echo "  lock removed"
[ "$status" -eq 0 ] || exit 1

echo
echo "- Orvane --follow-screen started; it configures the four attached receivers (8:5 on 1366 x 768 is 170:96):"
"$agent" --follow-screen >"$out" 2>&1 &
pid=$!
for _ in $(seq 500); do
  grep -q '^power' "$ORVANE_DEVICES/status" 2>/dev/null && break
  sleep 0.01
done
show pen-1 pen-2 pen-3 pen-4
echo "- display changed to 1920 x 1080 (16:9); the agent configures every attached receiver again:"
"$tool" display 1920 1080
show pen-1 pen-2 pen-3 pen-4
echo "- the Mac sleeps (the agent acknowledges; the receivers lose their settings):"
"$tool" sleep
show pen-1 pen-2
echo "- the Mac wakes:"
"$tool" wake
show pen-1 pen-2 pen-3 pen-4
stop_agent
[ "$status" -eq 0 ]
