#!/usr/bin/env bash
# Times Halvex and Lumora, the real executables under Wine, from inside
# Windows (so Wine's own start of the measuring program is not counted):
# how long each takes from its start until it has ended, and until the
# program it starts has recorded its command line.
#   bash scripts/measure-starters.sh [RUNS]     (default 20 runs per figure)
# Uses a Wine prefix and display of its own in build/windows/measure-starters.
set -eu
cd "$(dirname "$0")/.."
runs=${1:-20}
bash scripts/setup.sh >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows >/dev/null
state=$PWD/build/windows/measure-starters
tests/support/wine/wine-env.sh start "$state" >/dev/null
trap 'tests/support/wine/wine-env.sh stop "$state"' EXIT
export KESTRIN_WINE_STATE=$state
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
tests/support/wine/wine-run.sh build/windows/bin/lumora_cases.exe timing C:/kestrin-tests/lumora "$runs" | grep -v '^ok '
tests/support/wine/wine-run.sh build/windows/bin/halvex_cases.exe timing C:/kestrin-tests/halvex "$runs" | grep -v '^ok '
