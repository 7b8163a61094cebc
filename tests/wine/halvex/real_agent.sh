#!/usr/bin/env bash
# Halvex with the real agent beside it, run under dbgrun following its
# children (tests/support/wine/harness):
#   1. the agent is copied into the prefix's own temporary folder and the copy
#      is started with the argument 1: it echoes its arguments on standard
#      output and writes "param 1 \n" to the debugger, and Halvex itself
#      writes nothing and ends with 0;
#   2. a second Halvex while that agent runs starts nothing;
#   3. the agent is closed with WM_CLOSE and ends with 0.
#   real_agent.sh BINDIR
set -u
bin=${1:?usage: real_agent.sh BINDIR}
source "$(dirname "$0")/../../support/wine/wine-lib.sh"
kestrin_wine_state "${KESTRIN_WINE_STATE:?KESTRIN_WINE_STATE names the wine state folder}"

failures=0
expect() {  # expect WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what" >&2; failures=$((failures + 1)); fi
}
wait_for_line() {  # wait_for_line FILE LINE: up to 20 s
  for _ in $(seq 400); do
    grep -qxF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
# The debugger numbers the processes in the order they start: Halvex is 0. The
# agent is usually 1, but Wine may start a helper of its own for the console
# program first, so the agent's number is read from its first text.
agent=
wait_for_agent_text() {  # wait_for_agent_text FILE TEXT: sets agent, up to 20 s
  local line
  for _ in $(seq 400); do
    line=$(grep -m1 -xE "text [1-9][0-9]* $2" "$1" 2>/dev/null) && { agent=${line#text }; agent=${agent%% *}; return 0; }
    sleep 0.05
  done
  return 1
}

root=$WINEPREFIX/drive_c/kestrin-tests/halvex-agent
rm -rf "$root"
mkdir -p "$root"
cp "$bin/Halvex.exe" "$bin/Sendrel.exe" "$root/"
temp=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 4 -type d -name Temp | head -n 1)
expect "the prefix has a temporary folder ($temp)" test -d "$temp"
rm -f "$temp/Sendrel.exe"
wintemp='C:\'$(realpath --relative-to="$WINEPREFIX/drive_c" "$temp" | tr / '\\')

# 1. Halvex and the agent it starts, both under the debugger.
wine "$bin/dbgrun.exe" --children --stdout 'C:\kestrin-tests\halvex-agent\out.txt' \
  'C:\kestrin-tests\halvex-agent\log.txt' 'C:\kestrin-tests\halvex-agent\Halvex.exe' &
dbgrun=$!
expect "Halvex ends with 0" wait_for_line "$root/log.txt" 'exit 0 0'
expect "the started agent writes \"param 1 \\n\" to the debugger" wait_for_agent_text "$root/log.txt" '"param 1 \\n"'
expect "the agent's window answers" wine "$bin/devchange.exe" wait 20
expect "the copy in the temporary folder is Sendrel.exe" cmp -s "$bin/Sendrel.exe" "$temp/Sendrel.exe"
expect "the agent's argument lines: the copy's path, then 1" \
  diff <(printf '0: %s\\Sendrel.exe\n1: 1\n' "$wintemp") <(tr -d '\r' <"$root/out.txt")

# 2. A second Halvex while the agent runs: nothing started, nothing written.
wine "$bin/dbgrun.exe" --children --stdout 'C:\kestrin-tests\halvex-agent\out2.txt' \
  'C:\kestrin-tests\halvex-agent\log2.txt' 'C:\kestrin-tests\halvex-agent\Halvex.exe'
expect "with an agent running, Halvex alone runs and ends with 0" diff <(echo 'exit 0 0') "$root/log2.txt"
expect "and writes nothing" test ! -s "$root/out2.txt"

# 3. Close the agent; the debugger then sees it end.
wine "$bin/devchange.exe" close >/dev/null
expect "the agent ends with 0 after WM_CLOSE" wait_for_line "$root/log.txt" "exit ${agent:-1} 0"
for _ in $(seq 200); do
  kill -0 "$dbgrun" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$dbgrun" 2>/dev/null; then
  expect "dbgrun ends" false
  wine "$bin/devchange.exe" close >/dev/null 2>&1
  kill "$dbgrun" 2>/dev/null
fi
wait "$dbgrun"
rm -f "$temp/Sendrel.exe"

if [ "$failures" -ne 0 ]; then
  echo "FAILED: $failures failed checks"
  exit 1
fi
echo "PASSED: 0 failed checks"
