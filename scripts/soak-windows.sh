#!/usr/bin/env bash
# Endurance of Sendrel, the real program under Wine, for each word size that
# runs on this machine (32-bit is skipped, with the reason, where the kernel
# runs no 32-bit programs):
#   - CYCLES (default 1,000) arrivals of a listed receiver and as many of an
#     unrelated one (tests/wine/sendrel/soak.sh): every listed one configured
#     once per matching list entry, the unrelated ones sent nothing, the
#     agent alive, its handles (from the system's handle list) and private
#     memory (its Wine process's anonymous resident memory, /proc) at cycle
#     10 and at the last cycle;
#   - receivers pulled out mid-exchange, and one that never answers with each
#     call given up after HANG-MS (default 5000, what Windows' USB stack
#     waits for a control transfer) while another is plugged in behind it
#     (tests/wine/sendrel/unanswered.sh): how long it holds the agent up.
# Each word size gets its own prefix and display under build/<preset>/soak,
# removed at the end; its build is brought up to date with its preset first.
#   scripts/soak-windows.sh [CYCLES] [HANG-MS]
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD
CYCLES=${1:-1000}
HANG=${2:-5000}
source tests/support/wine/wine-lib.sh

status=0
for bits in 32 64; do
  if [ "$bits" = 32 ]; then preset=windows; else preset=windows-x64; fi
  echo "=== Sendrel under Wine, $bits-bit programs (preset $preset) ==="
  if [ "$bits" = 32 ] && ! kestrin_can_run_32bit; then
    echo "skipped: $KESTRIN_NO_32BIT_REASON"
    continue
  fi
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" >/dev/null || exit 1
  fi
  cmake --build --preset "$preset" >/dev/null || { echo "soak: the $preset build failed" >&2; exit 1; }
  state=$ROOT/build/$preset/soak
  KESTRIN_WINE_BITS=$bits KESTRIN_EMULATED_DLLS=$ROOT/build/$preset/emulated-dlls \
    bash tests/support/wine/wine-env.sh start "$state" >/dev/null || exit 1
  (
    export KESTRIN_WINE_STATE=$state KESTRIN_WINE_BITS=$bits
    echo "--- $CYCLES cycles of a listed and an unrelated arrival"
    bash tests/wine/sendrel/soak.sh "$ROOT/build/$preset/bin" "$CYCLES" || exit 1
    echo "--- receivers pulled out mid-exchange, and one that never answers"
    bash tests/wine/sendrel/unanswered.sh "$ROOT/build/$preset/bin" "$HANG" || exit 1
  ) || status=1
  bash tests/support/wine/wine-env.sh stop "$state"
done
exit $status
