#!/usr/bin/env bash
# Measures, under this machine's Wine, what the installer's design rests on
# and what it costs:
#   - the order in which registry values are enumerated (the agent reads its
#     models in that order): values created in a scrambled order, read back;
#   - whether uninstalling removes a key that the package's values left empty
#     (the Run key in a fresh prefix holds nothing but the agent's value);
#   - wall time of msiexec install, upgrade and uninstall, and package size.
#
#   measure.sh [BUILD_DIR]      BUILD_DIR defaults to build/windows
#
# Works in a Wine prefix and display of its own (BUILD_DIR/measure-installer),
# removed at the end.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
msi=$(ls "$build"/installer/KestrinPen-*.msi | head -n 1)
newer=$(ls "$build"/installer/tests/KestrinPen-*.msi | grep -v rebuild | head -n 1)
state=$build/measure-installer
export KESTRIN_WINE_STATE=$state
"$root/tests/wine/wine-env.sh" start "$state" >/dev/null || exit 1
trap '"$root/tests/wine/wine-env.sh" stop "$state"; rm -rf "$state"' EXIT
w() { "$root/tests/wine/wine-run.sh" "$@"; }
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
names() { w reg query "$1" /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/^    \(.*\)    REG_.*/\1/p' | tr '\n' ' '; }
# Milliseconds a command takes, and its exit code when not 0.
millis() {
  local t0 t1 rc
  t0=$(date +%s%N); "$@" >/dev/null 2>&1; rc=$?; t1=$(date +%s%N)
  printf '%d ms' $(((t1 - t0) / 1000000))
  [ "$rc" -eq 0 ] || printf ' (exit code %d)' "$rc"
}

echo "## registry value enumeration order (32-bit view)"
probe='HKLM\Software\KestrinOrderProbe'
created="Model3 zeta Model1 alpha Model2"
for n in $created; do w reg add "$probe" /v "$n" /d x /f /reg:32 >/dev/null 2>&1; done
echo "created:    $created"
echo "enumerated: $(names "$probe")"
w reg delete "$probe" /f /reg:32 >/dev/null 2>&1

echo "## package"
echo "$(basename "$msi"): $(stat -c %s "$msi") bytes"

run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
echo "## the Run key after uninstall, when it held only the agent's value"
if w reg query "$run_key" /reg:32 >/dev/null 2>&1; then echo "before install: Run key present, values: [$(names "$run_key")]"; else echo "before install: no Run key"; fi
w msiexec /i "$(winpath "$msi")" /qn >/dev/null 2>&1
w msiexec /x "$(winpath "$msi")" /qn >/dev/null 2>&1
if w reg query "$run_key" /reg:32 >/dev/null 2>&1; then echo "after uninstall: Run key present"; else echo "after uninstall: Run key removed"; fi

echo "## msiexec wall time (5 rounds)"
for round in 1 2 3 4 5; do
  i=$(millis w msiexec /i "$(winpath "$msi")" /qn)
  u=$(millis w msiexec /i "$(winpath "$newer")" /qn)
  x=$(millis w msiexec /x "$(winpath "$newer")" /qn)
  echo "round $round: install $i, upgrade $u, uninstall $x"
done

