#!/usr/bin/env bash
# Demo of Sendrel, the Windows agent: the real Sendrel.exe under Wine on a
# virtual 1366x768 screen whose size can change (Xtigervnc), with emulated
# receivers. One receiver is attached when the agent starts, a second one is
# plugged in while it runs; then the screen changes to 1920x1080. The demo's
# prefix holds FollowScreen = 1 (HKLM\Software\Kestrin Technologies), so the
# agent configures both receivers again for the new screen. Shows what the
# agent wrote to the debugger and each receiver's settings before and after,
# then closes the agent and reports its exit code.
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD

# The 32-bit agent where this machine runs 32-bit programs, else the 64-bit one.
source tests/support/wine/wine-lib.sh
if kestrin_can_run_32bit; then
  PRESET=windows BITS=32
  echo "=== Sendrel, the Windows agent (32-bit build, under 32-bit Wine) ==="
else
  PRESET=windows-x64 BITS=64
  echo "=== Sendrel, the Windows agent (64-bit build, under 64-bit Wine: $KESTRIN_NO_32BIT_REASON) ==="
fi
BUILD=build/$PRESET
if [ ! -x $BUILD/bin/Sendrel.exe ] || [ ! -f $BUILD/emulated-dlls/hid.dll ] || [ ! -x $BUILD/bin/dbgrun.exe ]; then
  echo "building the Windows programs..."
  mkdir -p build
  { cmake --preset $PRESET && cmake --build --preset $PRESET; } >build/demo-windows-build.log 2>&1 ||
    { echo "build failed, see build/demo-windows-build.log"; exit 1; }
fi
BIN=$ROOT/$BUILD/bin
STATE=$ROOT/$BUILD/demo
echo "preparing a Wine prefix and a 1366x768 virtual screen in $BUILD/demo..."
# The emulated hid.dll and setupapi.dll go where the system's lie, in the
# prefix's system folder; the agent takes them from there as on Windows.
KESTRIN_WINE_BITS=$BITS KESTRIN_EMULATED_DLLS=$ROOT/$BUILD/emulated-dlls \
  bash tests/support/wine/wine-env.sh start "$STATE" 1366x768 >/dev/null || { echo "could not prepare Wine"; exit 1; }
trap 'bash "$ROOT/tests/support/wine/wine-env.sh" stop "$STATE"' EXIT

export KESTRIN_WINE_STATE=$STATE KESTRIN_BIN=$BIN
source tests/support/wine/harness/harness.sh
# The screen: an X server whose size can change while Wine runs on it.
DISPLAY=$(bash tests/support/wine/wine-env.sh resizable "$STATE" 1366x768) || { echo "could not start Xtigervnc"; exit 1; }
export DISPLAY
# The agent follows the screen only where an administrator asked for it.
wine reg add 'HKLM\Software\Kestrin Technologies' /v FollowScreen /t REG_DWORD /d 1 /f /reg:$BITS >/dev/null 2>&1
echo "this demo's prefix holds FollowScreen = 1 (DWORD) under HKLM\Software\Kestrin Technologies"
EMUHID=$ROOT/tests/support/wine/emuhid/emuhid.sh
HID=$STATE/hid
rm -rf "$HID"
export KESTRIN_EMULATED_HID=$HID
FIRST='\\?\hid#vid_2b1d&pid_0517#7&1f2e3d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}'
SECOND='\\?\hid#vid_3a52&pid_4c19&mi_00#7&2a3b4c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}'

settings() {  # PATH: one readable line from the receiver's state
  bash "$EMUHID" show "$HID" "$1" | awk '
    $1 == "mode" { mode = $2 } $1 == "width" { w = $2 } $1 == "height" { h = $2 }
    $1 == "read-backs" { rb = $2 } $1 == "report" { reports++ }
    END {
      if (mode == 1) m = "mouse"; else if (mode == 2) m = "digitizer"; else m = "not set";
      printf "output mode %s (%d), aspect ratio %d:%d  [%d reports received, %d read-backs]\n", m, mode, w, h, reports, rb
    }'
}

# Each step is checked as well as shown: the receivers' settings after it.
FAILED=()
check_settings() {  # STEP PATH MODE WIDTH HEIGHT
  local got want
  got=$(bash "$EMUHID" show "$HID" "$2" | awk '$1 == "mode" || $1 == "width" || $1 == "height" { printf "%s ", $2 }')
  want="$3 $4 $5 "
  if [ "$got" = "$want" ]; then
    echo "  check: $1: mode $3, aspect ratio $4:$5, as expected"
  else
    echo "  CHECK FAILED: $1: expected mode $3 and aspect ratio $4:$5, the receiver holds mode, width, height = $got"
    FAILED+=("$1")
  fi
}

show_texts() {  # LOG FROM-LINE: the debugger texts, one call per line
  tail -n +"$2" "$1" | while IFS= read -r line; do
    case "$line" in
    text\ *)
      t=${line#text * \"}
      t=${t%\"}
      t=${t//\\n/}   # the line ends the agent writes
      t=${t//\\\\/\\}
      printf '    %s\n' "$t"
      ;;
    esac
  done
}

bash "$EMUHID" attach "$HID" "$FIRST"
echo
echo "Receiver 1, $FIRST"
echo "  attached before the agent starts:  $(settings "$FIRST")"

echo
echo "Starting Sendrel.exe 1 (built-in list of models)..."
agent_start "$STATE/agent.log" "$STATE/agent.out" 1
agent_ready || exit 1
echo "  its debugger output during start-up:"
show_texts "$STATE/agent.log" 1
seen=$(wc -l <"$STATE/agent.log")
echo "  its standard output:"
sed 's/^/    /' "$STATE/agent.out"
echo "  receiver 1 now:                    $(settings "$FIRST")"
echo "  (Wine has no pen input platform, so the agent chose mouse mode; the"
echo "   aspect ratio 170:96 is the 1366x768 screen's.)"
check_settings "receiver 1 configured at the agent's start" "$FIRST" 1 170 96

echo
echo "Plugging in receiver 2, $SECOND"
bash "$EMUHID" attach "$HID" "$SECOND"
echo "  before the agent hears of it:      $(settings "$SECOND")"
devchange arrive "$SECOND"
echo "  the agent's debugger output for the arrival:"
show_texts "$STATE/agent.log" $((seen + 1))
echo "  receiver 2 now:                    $(settings "$SECOND")"
echo "  receiver 1 still:                  $(settings "$FIRST")"
check_settings "receiver 2 configured on its arrival" "$SECOND" 1 170 96

echo
echo "Changing the screen to 1920x1080 (xrandr on the X server Wine draws on)..."
echo "  receiver 1 before:                 $(settings "$FIRST")"
echo "  receiver 2 before:                 $(settings "$SECOND")"
seen=$(wc -l <"$STATE/agent.log")
xrandr --output VNC-0 --mode 1920x1080 || echo "  CHECK FAILED: xrandr could not change the screen's size"
# Windows tells every top-level window of a new display mode; Wine does not,
# so the demo sends the message, as Windows would.
echo "  WM_DISPLAYCHANGE for $(devchange watch-display 1920x1080 | tr -d '\r' | cut -d' ' -f1)"
echo "  the agent's debugger output for the change:"
show_texts "$STATE/agent.log" $((seen + 1))
echo "  receiver 1 after:                  $(settings "$FIRST")"
echo "  receiver 2 after:                  $(settings "$SECOND")"
echo "  (1920x1080 is 16:9. Without FollowScreen = 1 the agent keeps the pair it"
echo "   started with, 170:96, until it is started again.)"
check_settings "receiver 1 configured again after the screen change" "$FIRST" 1 16 9
check_settings "receiver 2 configured again after the screen change" "$SECOND" 1 16 9

echo
echo "Closing the agent (WM_CLOSE)..."
agent_close
echo "  Sendrel.exe ended with exit code $AGENT_EXIT"
[ "$AGENT_EXIT" = 0 ] || FAILED+=("the agent's exit code after WM_CLOSE (0 expected, got $AGENT_EXIT)")

echo
if [ ${#FAILED[@]} -ne 0 ]; then
  echo "Windows demo: ${#FAILED[@]} check(s) failed:"
  printf '  - %s\n' "${FAILED[@]}"
  exit 1
fi
echo "Windows demo: every check passed (start, arrival, screen change, exit code)"
bash "$ROOT/scripts/windows-vm-demo.sh"   # the same agent over Wine's own HID stack, in the VM
