#!/usr/bin/env bash
# Every test of the project, from a fresh Debian 12 machine (run as root):
# installs what is missing, then configures, builds and tests each preset in
# turn, and ends with one line that adds up the test runs.
set -u
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1
mkdir -p build

status=0
passed=0
failed=0
for preset in native windows; do
  echo "=== $preset: configure, build, test ==="
  log=build/test-$preset.log
  cmake --workflow --preset "$preset" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  if [ "$rc" -ne 0 ]; then
    status=1
    [ -n "$summary" ] || { echo "=== $preset: failed before its tests ran ==="; failed=$((failed + 1)); }
  fi
done

echo
echo "total: $passed passed, $failed failed"
exit $status
