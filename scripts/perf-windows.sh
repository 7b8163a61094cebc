#!/usr/bin/env bash
# Sendrel's timings under Wine against an emulated receiver, each beside the
# start-up time of the smallest Win32 program under the same Wine:
#   - start-up: from starting Sendrel.exe to its first receiver configured and
#     verified (the receiver has answered the read-back);
#   - arrival: from sending a HID arrival to the agent having handled it, which
#     includes the whole configuration and its read-back check (measured inside
#     Wine, around SendMessageW);
#   - idle: the agent's CPU time while nothing happens (it should be zero: no
#     timers, no polling).
# Medians over RUNS runs (default 10). Uses its own prefix and display under
# build/windows/perf and removes them at the end. Usage: perf-windows.sh [RUNS]
set -u
cd "$(dirname "$0")/.."
RUNS=${1:-10}
ROOT=$PWD

if [ ! -x build/windows/bin/Sendrel.exe ] || [ ! -f build/windows/bin/hid.dll ]; then
  cmake --preset windows >/dev/null && cmake --build --preset windows >/dev/null || exit 1
fi
BIN=$ROOT/build/windows/bin
STATE=$ROOT/build/windows/perf
bash tests/support/wine/wine-env.sh start "$STATE" 1366x768 >/dev/null || exit 1
trap 'bash "$ROOT/tests/support/wine/wine-env.sh" stop "$STATE"' EXIT

export KESTRIN_WINE_STATE=$STATE KESTRIN_BIN=$BIN
source tests/support/wine/harness/harness.sh
EMUHID=$ROOT/tests/support/wine/emuhid/emuhid.sh
HID=$STATE/hid
export KESTRIN_EMULATED_HID=$HID WINEDLLOVERRIDES="hid,setupapi=n,b"
RECEIVER='\\?\hid#vid_2b1d&pid_0517#7&9f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}'

now_us() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

# Warm Wine up once so that the first run does not pay for the server start.
wine "$BIN/trivial.exe"

: >"$STATE/baseline.us"
for _ in $(seq "$RUNS"); do
  t0=$(now_us)
  wine "$BIN/trivial.exe" || { echo "perf: trivial.exe failed" >&2; exit 1; }
  echo $(($(now_us) - t0)) >>"$STATE/baseline.us"
done

configured() {  # the receiver's file says it has answered a read-back
  local line
  while read -r line; do [ "$line" = "read-backs 1" ] && return 0; done <"$HID/${RECEIVER#\\\\?\\}" 2>/dev/null
  return 1
}

: >"$STATE/startup.us"
for _ in $(seq "$RUNS"); do
  rm -rf "$HID"
  bash "$EMUHID" attach "$HID" "$RECEIVER"
  t0=$(now_us)
  wine "$BIN/Sendrel.exe" 1 >/dev/null &
  pid=$!
  ok=0
  for _ in $(seq 20000); do
    if configured; then ok=1; break; fi
    sleep 0.002
  done
  t1=$(now_us)
  [ $ok = 1 ] || { echo "perf: the agent did not configure its receiver" >&2; exit 1; }
  echo $((t1 - t0)) >>"$STATE/startup.us"
  devchange wait 30 >/dev/null && devchange close
  wait "$pid"
done

# One agent for the arrivals and the idle check.
rm -rf "$HID"
bash "$EMUHID" attach "$HID" "$RECEIVER"
wine "$BIN/Sendrel.exe" 1 >/dev/null &
pid=$!
devchange wait 30
devchange arrive-timed "$RECEIVER" "$RUNS" | tr -d '\r' >"$STATE/arrival.us"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
idle_before=$(ticks "$pid")
sleep 5
idle_after=$(ticks "$pid")
devchange close
wait "$pid"

base=$(median <"$STATE/baseline.us")
start=$(median <"$STATE/startup.us")
arrive=$(median <"$STATE/arrival.us")
ms() { awk -v us="$1" 'BEGIN {printf "%.1f ms", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
{
  echo "Sendrel under Wine, medians of $RUNS runs ($(wine --version), $(nproc) cores)"
  echo "  trivial Win32 program, start to exit:        $(ms "$base")"
  echo "  agent, start to first receiver configured:   $(ms "$start")   ($(ratio "$start" "$base") x the trivial program)"
  echo "  arrival message to verified configuration:   $(ms "$arrive")   ($(ratio "$arrive" "$base") x the trivial program)"
  echo "  agent's CPU time over 5 s idle:              $((idle_after - idle_before)) clock ticks"
} | tee "$STATE/results.txt"
