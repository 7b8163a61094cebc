# What the Windows timing scripts (perf-windows.sh, perf-windows-steps.sh,
# perf-windows-follow.sh) share: the word sizes to measure and their builds,
# each measurement's own Wine prefix and display with the emulated receiver
# DLLs, the receiver the agent configures, and the figures' arithmetic.
# Sourced from the repository's root folder, which becomes ROOT.
#
#   perf_arguments [RUNS] [WORD-SIZE...]
#                                    sets RUNS (default 10) and SIZES: the word
#                                    sizes given (32 or 64; any other ends the
#                                    script with status 2), or every one whose
#                                    build folder exists (both when neither
#                                    exists)
#   perf_each_size TITLE MEASURE     for each of SIZES: its build brought up to
#                                    date with its preset, then MEASURE BITS in
#                                    a subshell; 32 skipped, with the reason,
#                                    where this machine runs no 32-bit
#                                    programs. Ends the script, with status 1
#                                    when any measurement failed
#   perf_wine_start BITS FOLDER      in a measurement's subshell: a fresh prefix
#                                    and 1366x768 display in build/<preset>/FOLDER
#                                    (STATE), stopped when the subshell ends; the
#                                    Wine harness (wine, devchange) and the
#                                    emulated hid.dll and setupapi.dll. Sets
#                                    preset, BIN, STATE, EMUHID, HID and
#                                    RECEIVER_FILE (RECEIVER's file in HID)
#   perf_attach_receiver             a fresh HID folder with RECEIVER attached
#   perf_wait_configured             waits (up to 30 s, looking every 20 ms)
#                                    until RECEIVER has answered a read-back;
#                                    ends the subshell if it does not
#   perf_machine                     the results' line on Wine and the machine
# and the small ones: pause SECONDS, configured, now_us, median, ms.
source tests/support/wine/wine-lib.sh
ROOT=$PWD

preset_for() { if [ "$1" = 32 ]; then echo windows; else echo windows-x64; fi; }

perf_arguments() {
  RUNS=${1:-10}
  [ $# -gt 0 ] && shift
  if [ $# -gt 0 ]; then
    SIZES=$*
  else
    SIZES=
    for bits in 32 64; do
      [ -f "build/$(preset_for $bits)/CMakeCache.txt" ] && SIZES="$SIZES $bits"
    done
    [ -n "$SIZES" ] || SIZES="32 64"
  fi
  for bits in $SIZES; do
    case $bits in 32 | 64) ;; *) echo "perf: word size must be 32 or 64, not '$bits'" >&2; exit 2 ;; esac
  done
}

perf_each_size() {
  local status=0 bits
  for bits in $SIZES; do
    if [ "$bits" = 32 ] && ! kestrin_can_run_32bit; then
      echo "$1, 32-bit programs: skipped, $KESTRIN_NO_32BIT_REASON"
      continue
    fi
    preset=$(preset_for "$bits")
    if [ ! -f "build/$preset/CMakeCache.txt" ]; then
      cmake --preset "$preset" >/dev/null || exit 1
    fi
    cmake --build --preset "$preset" >/dev/null || { echo "perf: the $preset build failed" >&2; exit 1; }
    ("$2" "$bits") || status=1
  done
  exit $status
}

perf_wine_start() {
  preset=$(preset_for "$1")
  BIN=$ROOT/build/$preset/bin STATE=$ROOT/build/$preset/$2
  KESTRIN_WINE_BITS=$1 KESTRIN_EMULATED_DLLS=$ROOT/build/$preset/emulated-dlls \
    bash tests/support/wine/wine-env.sh start "$STATE" 1366x768 >/dev/null || exit 1
  trap "bash '$ROOT/tests/support/wine/wine-env.sh' stop '$STATE'" EXIT
  export KESTRIN_WINE_STATE=$STATE KESTRIN_BIN=$BIN
  source tests/support/wine/harness/harness.sh
  EMUHID=$ROOT/tests/support/wine/emuhid/emuhid.sh HID=$STATE/hid
  export KESTRIN_EMULATED_HID=$HID
  RECEIVER_FILE=$HID/${RECEIVER#\\\\?\\}
  exec {pause_fd}<> <(:)
}

RECEIVER='\\?\hid#vid_2b1d&pid_0517#7&9f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}'

perf_attach_receiver() {
  rm -rf "$HID"
  bash "$EMUHID" attach "$HID" "$RECEIVER"
}

# A pause starts no process: it is a read that times out on a pipe that never
# delivers (opened by perf_wine_start).
pause() { read -r -t "$1" -u "$pause_fd" _; }

configured() {  # the receiver's file says it has answered a read-back
  local line
  while read -r line; do [ "$line" = "read-backs 1" ] && return 0; done 2>/dev/null <"$RECEIVER_FILE"
  return 1
}

perf_wait_configured() {
  for _ in $(seq 1500); do
    configured && break
    pause 0.02
  done
  configured || { echo "perf: the agent did not configure its receiver" >&2; exit 1; }
}

perf_machine() { echo "  ($(wine --version), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"; }

now_us() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
# The median of whole numbers, one a line, as a whole number.
median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f ms", us / 1000}'; }
