# Which Wine runs a build's Windows programs, and whether it can run here.
# Sourced by every script that starts Windows programs.
#
#   kestrin_can_run_32bit      true when 32-bit programs run here; otherwise
#                              false, with the reason in KESTRIN_NO_32BIT_REASON:
#                              the kernel runs none (its 32-bit emulation is
#                              off), the run's no-32-bit filter ends them, or
#                              KESTRIN_NO_32BIT=1 leaves them out. Found out by
#                              starting the 32-bit loader, in every place it
#                              is asked (the test VM's kernel runs 32-bit
#                              programs where this machine's may not).
#   kestrin_enter_no_32bit SCRIPT [ARGUMENT...]
#                              with the switch on (KESTRIN_NO_32BIT=1) and the
#                              filter not yet in force, runs SCRIPT again,
#                              with its arguments, in place of the caller,
#                              under tests/support/no-32bit (built first by
#                              kestrin_no_32bit_tool): every process of the
#                              run, Wine's own start-up included, then meets
#                              a machine that runs no 32-bit program, as one
#                              whose kernel runs none. Otherwise returns.
#   kestrin_no_32bit_tool      prints the path of that tool, built with the
#                              host compiler when missing or older than its
#                              source (it is needed before CMake runs)
#   kestrin_use_wine BITS      defines `wine` for programs of that word size:
#                              32 the Debian wine script (32-bit loader, WoW64
#                              prefix), 64 the 64-bit loader called directly,
#                              which also works where no 32-bit program can
#                              start (the wine script always picks the 32-bit
#                              loader when wine32 is installed)
#   kestrin_system_folder PREFIX BITS
#                              the Unix path of the prefix's system folder for
#                              programs of that word size: system32, or for
#                              32-bit programs in a prefix with a 64-bit half
#                              syswow64 (where Windows gives a 32-bit program
#                              its system DLLs)
#   kestrin_wine_hid_dlls PREFIX BITS
#                              true when the hid.dll and setupapi.dll that a
#                              program of that word size can load from the
#                              prefix's system folder are Wine's own, byte for
#                              byte, or absent (Wine then loads its built-in
#                              ones); otherwise prints each one that is not
#   kestrin_emulated_dlls_in FOLDER BITS
#                              puts the emulated hid.dll and setupapi.dll of
#                              FOLDER into $WINEPREFIX's system folder for
#                              BITS and gives the programs that talk to
#                              receivers (KESTRIN_EMULATED_DLL_USERS) Wine's
#                              overrides hid,setupapi=native,builtin, so that
#                              Wine loads them there in place of its own
#                              (a caller whose Wine server ends afterwards
#                              waits for it to have saved the registry)
#   kestrin_wine_state STATE   uses a state prepared by wine-env.sh start:
#                              sets WINEPREFIX, WINEDEBUG and DISPLAY and the
#                              state's `wine`. When the state records that its
#                              programs cannot run on this machine, prints why
#                              and ends the sourcing script with status 77,
#                              which CTest reports as skipped.

KESTRIN_SKIP_STATUS=77

kestrin_can_run_32bit() {
  KESTRIN_NO_32BIT_REASON=
  if [ ! -e /lib/ld-linux.so.2 ]; then
    KESTRIN_NO_32BIT_REASON="no 32-bit C library here (/lib/ld-linux.so.2; scripts/setup.sh installs it with wine32:i386)"
    return 1
  fi
  local status=0
  # (In a subshell of its own, so that the shell's report of a program ended
  # by a signal goes where its output goes.)
  (/lib/ld-linux.so.2 --version >/dev/null 2>&1; exit $?) 2>/dev/null || status=$?
  case $status in
  0)
    [ "${KESTRIN_NO_32BIT:-0}" != 1 ] ||
      KESTRIN_NO_32BIT_REASON="32-bit programs left out of this run (KESTRIN_NO_32BIT=1)"
    ;;
  126)
    # "Exec format error": the kernel starts no 32-bit program.
    KESTRIN_NO_32BIT_REASON="this machine's kernel runs no 32-bit programs (32-bit emulation is off; the kernel parameter ia32_emulation=on turns it on)"
    ;;
  $((128 + 31)))
    # Ended by SIGSYS at its first system call: the no-32-bit filter.
    KESTRIN_NO_32BIT_REASON="32-bit programs switched off for this run (--no-32bit or KESTRIN_NO_32BIT=1: a seccomp filter ends every 32-bit program, as a kernel without 32-bit emulation refuses to start one)"
    ;;
  *)
    KESTRIN_NO_32BIT_REASON="32-bit programs fail to start here (/lib/ld-linux.so.2 --version ended with status $status)"
    ;;
  esac
  [ -z "$KESTRIN_NO_32BIT_REASON" ]
}

KESTRIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)

kestrin_no_32bit_tool() {
  local source=$KESTRIN_ROOT/tests/support/no-32bit/no_32bit_linux.cpp
  local tool=$KESTRIN_ROOT/build/no-32bit/no-32bit
  if [ ! -x "$tool" ] || [ "$source" -nt "$tool" ]; then
    mkdir -p "${tool%/*}" || return 1
    # Built beside its place and moved there, so that two runs building it at
    # once never start a half-written one.
    g++ -O2 -Wall -o "$tool.$$" "$source" && mv -f "$tool.$$" "$tool" ||
      { rm -f "$tool.$$"; echo "cannot build $tool from $source" >&2; return 1; }
  fi
  echo "$tool"
}

kestrin_enter_no_32bit() {  # SCRIPT [ARGUMENT...]
  [ "${KESTRIN_NO_32BIT:-0}" = 1 ] && [ -z "${KESTRIN_NO_32BIT_FILTER:-}" ] || return 0
  local tool
  tool=$(kestrin_no_32bit_tool) || exit 1
  # Inherited with the filter by everything the script starts, which so knows
  # that the filter is in force.
  export KESTRIN_NO_32BIT_FILTER=$tool
  exec "$tool" bash "$@"
}

kestrin_use_wine() {
  if [ "$1" = 64 ]; then
    export WINELOADER=/usr/lib/wine/wine64
    wine() { /usr/lib/wine/wine64 "$@"; }
  else
    unset WINELOADER
    wine() { command wine "$@"; }
  fi
  KESTRIN_WINE_BITS=$1
}

kestrin_system_folder() {
  local windows=$1/drive_c/windows
  if [ "$2" = 32 ] && [ -d "$windows/syswow64" ]; then
    echo "$windows/syswow64"
  else
    echo "$windows/system32"
  fi
}

# Wine's own DLLs of each word size, as installed.
KESTRIN_WINE_DLLS_64=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
KESTRIN_WINE_DLLS_32=/usr/lib/i386-linux-gnu/wine/i386-windows

kestrin_wine_hid_dlls() {  # PREFIX BITS
  local system wine dll ok=0
  system=$(kestrin_system_folder "$1" "$2")
  wine=KESTRIN_WINE_DLLS_$2
  for dll in hid.dll setupapi.dll; do
    [ -e "$system/$dll" ] || continue
    cmp -s "$system/$dll" "${!wine}/$dll" ||
      { echo "${system#"$1"/drive_c/windows/}/$dll is not Wine's own (${!wine}/$dll)"; ok=1; }
  done
  return $ok
}

# The programs that talk to receivers through hid.dll and setupapi.dll: the
# agent (and copies of it, which keep its name), the device tests that drive
# its procedures, the program the planted-DLL test builds to import hid.dll
# by name, the baseline for start-up timings that imports what the agent
# takes (scripts/perf-windows.sh), and hidprobe, which makes the agent's
# calls to compare the emulation with other HID stacks. Only these: Wine's
# own programs (wineboot, services, explorer) use setupapi.dll too and must
# keep Wine's, which a WINEDLLOVERRIDES for every process would take from
# them wherever the emulated DLLs lie in the system folder of their word size.
KESTRIN_EMULATED_DLL_USERS="Sendrel.exe devices_tests.exe hid_by_name.exe hidden_window_imports.exe hidprobe.exe"

kestrin_emulated_dlls_in() {  # FOLDER BITS
  local system dll program reg
  system=$(kestrin_system_folder "$WINEPREFIX" "$2")
  for dll in hid setupapi; do
    cp "$1/$dll.dll" "$system/$dll.dll" || { echo "no emulated $dll.dll in $1" >&2; return 1; }
  done
  reg=$(mktemp)
  {
    echo REGEDIT4
    for program in $KESTRIN_EMULATED_DLL_USERS; do
      printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s\\DllOverrides]\n' "$program"
      printf '"hid"="native,builtin"\n"setupapi"="native,builtin"\n'
    done
  } >"$reg"
  wine regedit /S "$reg" >/dev/null 2>&1
  local status=$?
  rm -f "$reg"
  return $status
}

kestrin_wine_state() {
  local state=$1
  if [ -f "$state/skip" ]; then
    echo "skipped: $(cat "$state/skip")"
    exit "$KESTRIN_SKIP_STATUS"
  fi
  if [ ! -f "$state/ready" ]; then
    echo "no prepared Wine prefix in $state (tests/support/wine/wine-env.sh start prepares one)" >&2
    exit 1
  fi
  export WINEPREFIX="$state/prefix"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export DISPLAY="${KESTRIN_DISPLAY:-$(cat "$state/display")}"
  kestrin_use_wine "$(cat "$state/bits")"
}
