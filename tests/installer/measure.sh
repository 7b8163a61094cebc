#!/usr/bin/env bash
# Measures, under this machine's Wine, what the installer's design rests on
# and what it costs:
#   - the order in which registry values are enumerated (the agent reads its
#     models in that order): values created in a scrambled order, read back;
#   - whether uninstalling removes a key that the package's values left empty
#     (the Run key in a fresh prefix holds nothing but the agent's value);
#   - wall time of msiexec install, upgrade and uninstall, and package size;
#   - a first installation with the basic UI (/qb), which starts the agent
#     without waiting for it: msiexec's wall time, and the time from its end
#     until the agent's window answers;
#   - for the x64 package, when the x86 package is built too: wall time of
#     installing either over the other.
#
#   measure.sh [BUILD_DIR]      BUILD_DIR defaults to build/windows-x64
#
# BUILD_DIR is a Windows build of either word size (build/windows for the x86
# package, build/windows-x64 for the x64 one); its package is measured under
# the Wine of its word size, in the registry view of its word size. Works in a
# Wine prefix and display of its own (BUILD_DIR/measure-installer), removed at
# the end.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/windows-x64}" && pwd) || exit 1
msi=$(ls "$build"/installer/KestrinPen-*-x86.msi "$build"/installer/KestrinPen-*-x64.msi 2>/dev/null | head -n 1)
if [ -z "$msi" ]; then
  echo "no package in $build/installer: build it first (cmake --build --preset ...)" >&2
  exit 1
fi
cmake --build "$build" --target installer_msi_newer >/dev/null || exit 1
newer=$(ls "$build"/tests/installer/KestrinPen-*.msi 2>/dev/null | grep -v rebuild | head -n 1)
case "$msi" in
*-x64.msi) bits=64 ;;
*) bits=32 ;;
esac
echo "## package"
echo "$(basename "$msi"): $(stat -c %s "$msi") bytes"

state=$build/measure-installer
export KESTRIN_WINE_STATE=$state KESTRIN_WINE_BITS=$bits
"$root/tests/support/wine/wine-env.sh" start "$state" >/dev/null || exit 1
trap '"$root/tests/support/wine/wine-env.sh" stop "$state"; rm -rf "$state"' EXIT
if [ -f "$state/skip" ]; then
  echo "cannot measure $(basename "$msi") here: $(cat "$state/skip")" >&2
  exit 1
fi
w() { "$root/tests/support/wine/wine-run.sh" "$@"; }
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
names() { w reg query "$1" /reg:$bits 2>/dev/null | tr -d '\r' | sed -n 's/^    \(.*\)    REG_.*/\1/p' | tr '\n' ' '; }
# Milliseconds a command takes, and its exit code when not 0.
millis() {
  local t0 t1 rc
  t0=$(date +%s%N); "$@" >/dev/null 2>&1; rc=$?; t1=$(date +%s%N)
  printf '%d ms' $(((t1 - t0) / 1000000))
  [ "$rc" -eq 0 ] || printf ' (exit code %d)' "$rc"
}

echo "## Wine $(w --version 2>/dev/null | tr -d '\r'), $bits-bit prefix; load average $(cut -d' ' -f1-3 /proc/loadavg)"

echo "## registry value enumeration order ($bits-bit view)"
probe='HKLM\Software\KestrinOrderProbe'
created="Model3 zeta Model1 alpha Model2"
for n in $created; do w reg add "$probe" /v "$n" /d x /f /reg:$bits >/dev/null 2>&1; done
echo "created:    $created"
echo "enumerated: $(names "$probe")"
w reg delete "$probe" /f /reg:$bits >/dev/null 2>&1

run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
echo "## the Run key ($bits-bit view) after uninstall, when it held only the agent's value"
if w reg query "$run_key" /reg:$bits >/dev/null 2>&1; then echo "before install: Run key present, values: [$(names "$run_key")]"; else echo "before install: no Run key"; fi
w msiexec /i "$(winpath "$msi")" /qn >/dev/null 2>&1
w msiexec /x "$(winpath "$msi")" /qn >/dev/null 2>&1
if w reg query "$run_key" /reg:$bits >/dev/null 2>&1; then echo "after uninstall: Run key present"; else echo "after uninstall: Run key removed"; fi

echo "## msiexec wall time (5 rounds)"
for round in 1 2 3 4 5; do
  i=$(millis w msiexec /i "$(winpath "$msi")" /qn)
  u=$(millis w msiexec /i "$(winpath "$newer")" /qn)
  x=$(millis w msiexec /x "$(winpath "$newer")" /qn)
  echo "round $round: install $i, upgrade $u, uninstall $x"
done

echo "## first installation with the basic UI, which starts the agent (5 rounds)"
devchange=$build/bin/devchange.exe
for round in 1 2 3 4 5; do
  i=$(millis w msiexec /i "$(winpath "$msi")" /qb)
  a=$(millis w "$devchange" wait 30)
  w "$devchange" close >/dev/null 2>&1
  w "$devchange" gone 10 >/dev/null 2>&1
  w msiexec /x "$(winpath "$msi")" /qn >/dev/null 2>&1
  echo "round $round: install /qb $i, then the agent's window answers after $a"
done

# Either word size's package over the other's, with the 64-bit msiexec (the
# one 64-bit Windows runs). Where no 32-bit program runs, the x86 package's
# own action (a 32-bit DLL) keeps Wine's msiexec waiting for a 32-bit action
# server that cannot start: that is measured once, then a copy without the
# action is used.
x86_msi=$root/build/windows/installer/$(basename "$msi" -x64.msi)-x86.msi
if [ "$bits" = 64 ] && [ -f "$x86_msi" ]; then
  source "$root/tests/support/wine/wine-lib.sh"
  echo "## the x86 package and the x64 package over each other"
  x86_install=$x86_msi
  if ! kestrin_can_run_32bit; then
    echo "no 32-bit programs here: $KESTRIN_NO_32BIT_REASON"
    echo "$(basename "$x86_msi") into the empty prefix, stopped after 30 s: $(millis timeout 30 "$root/tests/support/wine/wine-run.sh" msiexec /i "$(winpath "$x86_msi")" /qn)"
    WINEPREFIX=$state/prefix wineserver -k 2>/dev/null
    x86_install=$state/$(basename "$x86_msi")
    cp "$x86_msi" "$x86_install"
    msibuild "$x86_install" -q "DELETE FROM \`InstallExecuteSequence\` WHERE \`Action\` = 'CloseInstalledAgent'" || exit 1
    echo "from here on a copy without its 32-bit action"
  fi
  w msiexec /i "$(winpath "$msi")" /qn >/dev/null 2>&1
  for round in 1 2 3 4 5; do
    a=$(millis w msiexec /i "$(winpath "$x86_install")" /qn)
    b=$(millis w msiexec /i "$(winpath "$msi")" /qn)
    echo "round $round: x86 over x64 $a, x64 over x86 $b"
  done
  w msiexec /x "$(winpath "$msi")" /qn >/dev/null 2>&1
fi
