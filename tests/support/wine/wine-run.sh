#!/usr/bin/env bash
# Runs a Windows program under this build's Wine: the prefix, virtual display
# and loader that tests/support/wine/wine-env.sh set up for the build's word size.
# Used as the cross-compiling emulator, so CTest runs
# "wine-run.sh program.exe args..."; ends with 77 (skipped) where the build's
# programs cannot run on this machine.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/wine-lib.sh"
kestrin_wine_state "${KESTRIN_WINE_STATE:?KESTRIN_WINE_STATE names the wine state folder (set by the test run)}"
wine "$@"
