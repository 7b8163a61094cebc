#!/usr/bin/env bash
# emuhid.sh and the emulated DLLs agree: a receiver plugged in with the tool,
# with any of its faults, is found and configured through the real HID calls,
# and the tool shows what it was sent; unplugged, it is no longer found.
#   emuhid_tool_test.sh EMUHID_SH WINE_RUN DEVICES_TESTS_EXE
set -uo pipefail
emuhid=$1 wine_run=$2 driver=$3
state=${KESTRIN_WINE_STATE:?}
source "$(dirname "$0")/../../support/wine/wine-lib.sh"
kestrin_wine_state "$state"
dir=$state/emuhid-tool
rm -rf "$dir"
mkdir -p "$dir"
export KESTRIN_EMULATED_HID=$dir

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pen='hid#vid_2b1d&pid_0517#7&1f2e3d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}'
mode_report="report 80 01 02$(printf ' 00%.0s' $(seq 30))"
ratio_report="report 80 02 aa 60$(printf ' 00%.0s' $(seq 29))"

configure() {
  "$wine_run" "$driver" --driver configure "Z:${dir//\//\\}\\result" 1 170 96 'vid_2b1d&pid_0517' >/dev/null 2>&1 ||
    fail "driver exited with $?"
}

# Each fault as the tool names it: the receiver file stays readable by the
# emulated hid.dll (both reports recorded, one read-back), except "open".
for fault in set-mode set-ratio read-back wrong-mode wrong-width wrong-height open; do
  rm -rf "${dir:?}"/*
  "$emuhid" attach "$dir" "$pen" "$fault" || fail "attach with $fault"
  configure
  shown=$("$emuhid" show "$dir" "$pen")
  grep -qx "fault $fault" <<<"$shown" || fail "$fault: fault not shown"
  if [ "$fault" = open ]; then
    grep -q '^report' <<<"$shown" && fail "open: a receiver that does not open was sent reports"
  else
    [ "$(grep -c '^report' <<<"$shown")" = 2 ] || fail "$fault: expected two reports, got: $shown"
    grep -qx "read-backs 1" <<<"$shown" || fail "$fault: expected one read-back"
  fi
done

# Healthy receiver: settings kept, exact reports; the fault switched off again.
rm -rf "${dir:?}"/*
"$emuhid" attach "$dir" "$pen" open
"$emuhid" fault "$dir" "$pen" open off
configure
shown=$("$emuhid" show "$dir" "$pen")
for line in "mode 2" "width 170" "height 96" "$mode_report" "$ratio_report"; do
  grep -qx "$line" <<<"$shown" || fail "healthy: missing '$line' in: $shown"
done

# Unplugged: the next configuration finds nothing and sends nothing.
"$emuhid" detach "$dir" "$pen"
configure
[ "$("$emuhid" show "$dir" "$pen" | grep -c '^report')" = 2 ] || fail "detached receiver was sent reports"
[ -z "$("$emuhid" list "$dir")" ] || fail "list not empty after detach"

# The path Windows announces for it, and refusals.
[ "$("$emuhid" path "$pen")" = "\\\\?\\$pen" ] || fail "path"
"$emuhid" attach "$dir" "$pen" no-such-fault 2>/dev/null && fail "unknown fault accepted"
"$emuhid" attach "$dir" "$pen" && "$emuhid" attach "$dir" "$pen" 2>/dev/null && fail "attached twice"

rm -rf "$dir"
[ $failures -eq 0 ] && echo "emuhid tool: all checks passed"
exit $((failures > 0))
