#!/usr/bin/env bash
# Runs a Windows program under this build's Wine: the prefix and the virtual
# display that tests/wine/wine-env.sh set up. Used as the cross-compiling
# emulator, so CTest runs "wine-run.sh program.exe args...".
set -u
state=${KESTRIN_WINE_STATE:?KESTRIN_WINE_STATE names the wine state folder (set by the test run)}
if [ ! -f "$state/ready" ]; then
  echo "wine-run: no prepared Wine prefix in $state (run tests/wine/wine-env.sh start first)" >&2
  exit 125
fi
export WINEPREFIX="$state/prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export DISPLAY="${KESTRIN_DISPLAY:-$(cat "$state/display")}"
exec wine "$@"
