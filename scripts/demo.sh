#!/usr/bin/env bash
# The main job, from a fresh Debian 12 machine (run as root): installs what is
# missing, builds, and shows each agent configuring emulated receivers.
#   scripts/demo.sh [--no-32bit]   (--no-32bit, or KESTRIN_NO_32BIT=1: the
#                                   whole run as on a machine that runs no
#                                   32-bit programs, under a seccomp filter
#                                   that ends every one (tests/support/no-32bit);
#                                   so the 64-bit Windows agent is shown)
set -u
cd "$(dirname "$0")/.."
for arg in "$@"; do
  case "$arg" in
  --no-32bit) export KESTRIN_NO_32BIT=1 ;;
  *) echo "usage: scripts/demo.sh [--no-32bit]" >&2; exit 2 ;;
  esac
done
# (Once: not again when the run has started again under the filter.)
[ -n "${KESTRIN_NO_32BIT_FILTER:-}" ] || bash scripts/setup.sh || exit 1
source tests/support/wine/wine-lib.sh
kestrin_enter_no_32bit scripts/demo.sh "$@"

# Which Windows agent the demo shows, said first (scripts/demo-windows.sh
# makes the same choice).
if kestrin_can_run_32bit; then
  echo "Windows part: the 32-bit Sendrel.exe under 32-bit Wine"
else
  echo "Windows part: the 64-bit Sendrel.exe under 64-bit Wine, because $KESTRIN_NO_32BIT_REASON"
fi
status=0
for part in scripts/demo-*.sh; do
  [ -e "$part" ] || continue
  bash "$part" || status=1
done
exit $status
