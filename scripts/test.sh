#!/usr/bin/env bash
# Every test of the project, from a fresh Debian 12 machine (run as root):
# installs what is missing, then configures, builds and tests each preset in
# turn, and ends with one line that adds up the test runs.
#
#   scripts/test.sh [--no-32bit]
#
# The 32-bit Windows programs need a kernel that runs 32-bit programs. Where
# it does not, their Wine tests are reported as skipped, with the reason;
# everything else still runs, the 64-bit Windows programs' tests in full.
# --no-32bit (or KESTRIN_NO_32BIT=1) makes any machine such a one for the
# whole run: the run starts again under a seccomp filter that ends every
# 32-bit program (tests/support/no-32bit), Wine's own included.
set -u
cd "$(dirname "$0")/.."

for arg in "$@"; do
  case "$arg" in
  --no-32bit) export KESTRIN_NO_32BIT=1 ;;
  *) echo "usage: scripts/test.sh [--no-32bit]" >&2; exit 2 ;;
  esac
done

# (Once: not again when the run has started again under the filter.)
[ -n "${KESTRIN_NO_32BIT_FILTER:-}" ] || bash scripts/setup.sh || exit 1
mkdir -p build

source tests/support/wine/wine-lib.sh
kestrin_enter_no_32bit scripts/test.sh "$@"
if kestrin_can_run_32bit; then
  echo "32-bit programs: this machine runs them; both Windows suites run (32-bit and 64-bit Wine)"
else
  echo "32-bit programs: not here, $KESTRIN_NO_32BIT_REASON; the 32-bit Windows suite's Wine tests are skipped, the 64-bit suite runs in full"
fi

# The counts of one preset's run, from the JUnit file CTest wrote.
junit_count() {  # FILE ATTRIBUTE
  sed -n "s/^[[:space:]]*$2=\"\([0-9]*\)\".*/\1/p" "$1" | head -n 1
}

status=0
passed=0 failed=0 skipped=0
report=()
for preset in native windows windows-x64; do
  echo "=== $preset: configure, build, test ==="
  junit=build/$preset/junit.xml
  rm -f "$junit"
  cmake --workflow --preset "$preset" 2>&1 | tee "build/test-$preset.log"
  rc=${PIPESTATUS[0]}
  if [ -f "$junit" ]; then
    tests=$(junit_count "$junit" tests) bad=$(junit_count "$junit" failures) skip=$(junit_count "$junit" skipped)
    passed=$((passed + tests - bad - skip))
    failed=$((failed + bad))
    skipped=$((skipped + skip))
    line="$preset: $((tests - bad - skip)) passed, $bad failed, $skip skipped"
    if [ "$skip" -gt 0 ] && [ -f "build/$preset/wine/skip" ]; then
      line+=" ($(cat "build/$preset/wine/skip"))"
    fi
    report+=("$line")
  fi
  if [ "$rc" -ne 0 ]; then
    status=1
    if [ ! -f "$junit" ]; then
      report+=("$preset: failed before its tests ran")
      failed=$((failed + 1))
    fi
  fi
done

echo
printf '%s\n' "${report[@]}"
echo "total: $passed passed, $failed failed, $skipped skipped"
exit $status
