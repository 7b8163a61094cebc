#!/usr/bin/env bash
# Endurance of the real agent: CYCLES (default 50) arrivals of a listed
# receiver and as many of an unrelated one, announced as the system announces
# them (tests/support/wine/harness/soakdrive.cpp). Every listed arrival must
# configure its receiver once per matching list entry (the pen model is listed
# twice), no unrelated one may be sent anything, the debugger texts are one
# path per arrival and nothing else, and the agent's process must not grow
# between cycle 10 and the last. Both figures are read from outside the
# process: its handles from the system's handle list, as the wineserver keeps
# it (not at all), and its private memory, the anonymous resident memory of
# its Wine process from /proc (by at most ALLOWANCE KB, default 64; under Wine
# 8 GetProcessHandleCount gives 0 and GetProcessMemoryInfo no private figure
# for another process). The Wine process's resident memory and descriptors
# are shown beside them.
#   soak.sh BIN [CYCLES] [ALLOWANCE-KB]
source "$(dirname "$0")/common.sh" "$1"
CYCLES=${2:-50}
ALLOWANCE=${3:-64}
[ "$CYCLES" -ge 10 ] || { echo "soak: at least 10 cycles" >&2; exit 2; }
trap registry_clear EXIT
PEN='vid_2b1d&pid_0517'
OTHER='vid_1111&pid_2222'
registry_list "$PEN" 'vid_3a52&pid_4c19' "$PEN"

agent_start agent.log agent.out
agent_ready
cp agent.log start.log

# The agent's own Wine process, for /proc: the one whose command line is this
# build's Sendrel.exe (dbgrun's names it as an argument).
unix_pid=
agent_command="$(winpath "$KESTRIN_BIN/Sendrel.exe")"
for p in /proc/[0-9]*; do
  command=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
  case "$command" in "$agent_command"*) unix_pid=${p#/proc/} ;; esac
done
[ -n "$unix_pid" ] || expect_eq "the agent's Wine process found in /proc" found "not found"
proc_field() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$unix_pid/status" 2>/dev/null; }

started=$EPOCHREALTIME
: >soak.out
run_cycles() {  # FIRST LAST: prints "cycle LAST handles H private-kb K rss-kb R fds F"
  wine "$KESTRIN_BIN/soakdrive.exe" "$1" "$2" "$PEN" 2 "$OTHER" 1 170 96 | tr -d '\r' >part.out
  local rc=${PIPESTATUS[0]}
  cat part.out >>soak.out
  expect_eq "cycles $1 to $2" 0 "$rc"
  echo "$(grep '^cycle ' part.out) private-kb $(proc_field RssAnon) rss-kb $(proc_field VmRSS)" \
    "fds $(find "/proc/$unix_pid/fd" -mindepth 1 2>/dev/null | wc -l)" | tee -a figures.out
}
: >figures.out
run_cycles 1 1
run_cycles 2 10
run_cycles 11 "$CYCLES"
elapsed=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')

read -r _ _ _ h10 _ p10 _ r10 _ f10 < <(grep '^cycle 10 ' figures.out)
read -r _ _ _ hN _ pN _ rN _ fN < <(grep "^cycle $CYCLES " figures.out)
listed=$(awk '/^cycles/ { n += $4 } END { print n + 0 }' soak.out)
unrelated=$(awk '/^cycles/ { n += $6 } END { print n + 0 }' soak.out)
failures=$(awk '/^cycles/ { n += $8 } END { print n + 0 }' soak.out)
echo "$CYCLES cycles in $elapsed s: $listed listed arrivals configured, $unrelated unrelated ones left alone, $failures failures"
echo "cycle 10: $h10 handles, $p10 KB private, $r10 KB resident, $f10 descriptors"
echo "cycle $CYCLES: $hN handles, $pN KB private, $rN KB resident, $fN descriptors"
expect_eq "listed arrivals configured" "$CYCLES" "$listed"
expect_eq "unrelated arrivals left alone" "$CYCLES" "$unrelated"
expect_eq "handles at cycle $CYCLES against cycle 10" "$h10" "$hN"
[ "$((pN - p10))" -le "$ALLOWANCE" ] ||
  expect_eq "private memory growth within $ALLOWANCE KB" "at most $ALLOWANCE" "$((pN - p10))"

# After start-up, one text per arrival: its path.
{
  cat start.log
  for i in $(seq "$CYCLES"); do
    hex=$(printf '%x' "$i")
    echo "text 0 \"\\\\\\\\?\\\\hid#$PEN#8&$hex&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}\""
    echo "text 0 \"\\\\\\\\?\\\\hid#$OTHER#8&$hex&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}\""
  done
} >want.log
expect_file "debugger texts" agent.log <want.log

agent_close
expect_eq "exit code after WM_CLOSE" 0 "$AGENT_EXIT"
harness_finish
