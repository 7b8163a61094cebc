# Sourced (bash) inside the test VM that runs on the build machine's root
# (tests/support/linux-vm/vm-host-root.sh, started by wine-vm-run.sh): the
# Windows programs under Wine with Wine's own HID stack, over receivers made
# through /dev/uhid. Also brings in the receiver helpers of the Linux VM
# tests (reports_are, untouched, has_setting, read_back, node, check, begin,
# finish: linux-vm/vm-lib.sh).
#
# Needs: KESTRIN_WINE_BITS (32 or 64), KESTRIN_BIN (the build's Windows
# programs), KESTRIN_VM_PREFIX (the prefix made by vm-prefix.sh, used
# read-only), KESTRIN_UHID (kestrin-uhid), KESTRIN_UDEVADM (udevd's program,
# from fetch-vm.sh). With KESTRIN_NO_32BIT=1 (the prefix was made where no
# 32-bit program runs) the script starts again under the no-32-bit filter, so
# that no 32-bit program runs here either.
#
#   wine_vm_start         udevd, Xvfb (1366x768), the prefix with a writable
#                         layer, the agent's folder, and a Wine server that
#                         stays up (its session starts with the first
#                         program, once, not per program)
#   wine_vm_stop          ends Wine and the display
#   agent_start NAME [ARG...]  Sendrel.exe under dbgrun in the background:
#                         debugger texts in /tmp/agent/NAME.log, standard
#                         output in /tmp/agent/NAME.out
#   agent_ready           until the agent's message loop answers
#   probe_sees DEVICE-ID  hidprobe's calls on the receiver of that ID
#                         (vid_xxxx&pid_yyyy), written to ./probe.txt; runs
#                         the probe again until it finds the receiver, for
#                         at most 120 s, but not when it could not start
#   agent_started NAME    the agent's first debugger text has arrived
#   agent_running         the agent (under dbgrun) has not ended
#   agent_close           WM_CLOSE; waits for the end; AGENT_EXIT
#   want NAME LINE...     adds lines to what NAME's debugger log must hold
#   texts_are NAME        the log holds exactly what was wanted (shows both if not)
#   arrival_text VID PID  the log line of an arrival as Wine announces it
#   message_text TEXT     the log line of an agent message (line end as \n)
#   no_ours_loaded        nothing of ours between the agent and Wine
#   plug NAME VID PID [STATE-LINE...], unplug NAME
#                         as vm-lib.sh's, waiting by the clock (within); plug
#                         also returns once a receiver that is pulled out at
#                         its second request (PLUG_AS=pulled-out) has been
#                         used and taken away before its node was seen
#   within SECONDS COMMAND...  (vm-lib.sh's) runs COMMAND every 0.1 s until it
#                         succeeds, for at most SECONDS of wall-clock time
#   wine_vm_finish        keeps the logs and receivers' states in the work
#                         folder (./evidence), ends Wine, and returns the
#                         number of failed checks; also what a failed
#                         `require` (vm-lib.sh) ends the script with
set -u
WINE_VM_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${KESTRIN_WINE_BITS:?}" "${KESTRIN_BIN:?}" "${KESTRIN_VM_PREFIX:?}" "${KESTRIN_UHID:?}" "${KESTRIN_UDEVADM:?}"
source "$WINE_VM_LIB/wine-lib.sh"
kestrin_enter_no_32bit "$0" "$@"

. "$WINE_VM_LIB/../linux-vm/vm-lib.sh"
vm_programs
# `wine` started as a program (by timeout, exec) rather than as the function
# of kestrin_use_wine starts the loader of the programs' word size too:
# Debian's wine script would start the 32-bit loader, which, for a 64-bit
# program, must load the prefix's 32-bit kernel32.dll before it hands over.
# (Not a link: the loader finds its own files by the name it was started as.)
if [ "$KESTRIN_WINE_BITS" = 64 ]; then
  rm -f /tmp/vm-bin/wine
  printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "$@"\n' >/tmp/vm-bin/wine
  chmod 755 /tmp/vm-bin/wine
fi
kestrin_use_wine "$KESTRIN_WINE_BITS"

AGENT_DIR=/tmp/agent
AGENT_PID=
AGENT_EXIT=
HID_CLASS='{4d1e55b2-f16f-11cf-88cb-001111000030}'

wine_vm_start() {
  # Wine's HID bus driver hears of hidraw nodes from udevd's events.
  systemd-udevd --daemon >/tmp/udevd.log 2>&1 || { echo "vm: udevd did not start"; return 1; }
  Xvfb :0 -screen 0 1366x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
  XVFB_PID=$!
  mkdir -p /tmp/wine/upper /tmp/wine/work /tmp/wine/prefix
  mount -t overlay -o "lowerdir=$KESTRIN_VM_PREFIX,upperdir=/tmp/wine/upper,workdir=/tmp/wine/work" overlay /tmp/wine/prefix ||
    { echo "vm: cannot lay a writable layer over $KESTRIN_VM_PREFIX"; return 1; }
  # The agent and the harness programs in a folder of their own: none of our
  # DLLs beside them.
  mkdir -p "$AGENT_DIR"
  cp "$KESTRIN_BIN/Sendrel.exe" "$KESTRIN_BIN/dbgrun.exe" "$KESTRIN_BIN/devchange.exe" "$KESTRIN_BIN/hidprobe.exe" "$AGENT_DIR/"
  export WINEPREFIX=/tmp/wine/prefix DISPLAY=:0 WINEDEBUG=-all
  # Wine's own hid.dll and setupapi.dll only; no menu entries; a crash ends
  # the program instead of waiting in the debugger.
  export WINEDLLOVERRIDES='hid,setupapi=b;winemenubuilder.exe,winedbg.exe=d'
  within 30 test -S /tmp/.X11-unix/X0 || { echo "vm: Xvfb did not start"; cat /tmp/xvfb.log; return 1; }
  # The session (services, plug and play, the HID drivers) starts with the
  # first program and then stays.
  wineserver -p
}

wine_vm_stop() {
  wineserver -k 2>/dev/null
  kill "$XVFB_PID" 2>/dev/null
  return 0
}

plug() {  # NAME VID PID [STATE-LINE...]
  local name=$1 vid=$2 pid=$3
  shift 3
  : >"/tmp/$name.state"
  [ $# -eq 0 ] || printf '%s\n' "$@" >>"/tmp/$name.state"
  echo "$vid $pid" >"/tmp/$name.ids"
  # shellcheck disable=SC2086
  # Without the pen's collection: Wine 8's udev bus never announces a
  # receiver whose HID device also carries a pen when it is plugged in after
  # Wine's start (one there at the start is found); these are the receivers
  # the calls were calibrated with.
  kestrin-uhid plug "$vid" "$pid" "/tmp/$name.state" no-pen ${PLUG_AS:-} &
  echo $! >"/tmp/$name.pid"
  if within 30 eval "node_of $vid $pid >/tmp/$name.node || grep -q '^report' /tmp/$name.state"; then
    [ -s "/tmp/$name.node" ] || echo gone >"/tmp/$name.node"
  else
    echo "  FAIL $name got no hidraw node"
    failures=$((failures + 1))
    echo none >"/tmp/$name.node"
  fi
}

unplug() {  # NAME
  local vid pid
  kill -TERM "$(cat "/tmp/$1.pid")"
  wait "$(cat "/tmp/$1.pid")"
  read -r vid pid <"/tmp/$1.ids"
  within 30 no_node_of "$vid" "$pid" || echo "  note: $1's node did not go away"
}

wine_vm_finish() {
  mkdir -p evidence
  cp "$AGENT_DIR"/*.log "$AGENT_DIR"/*.out /tmp/*.state /tmp/*.want /tmp/udevd.log evidence/ 2>/dev/null
  wine_vm_stop
  finish
}
stop_here() { wine_vm_finish; }

winpath() { printf 'Z:%s' "${1//\//\\}"; }

agent_start() {  # NAME [ARG...]
  local name=$1
  shift
  rm -f "$AGENT_DIR/$name.log" "$AGENT_DIR/$name.out" "/tmp/$name.want"
  touch "/tmp/$name.want"
  (cd "$AGENT_DIR" && exec wine dbgrun.exe --stdout "$(winpath "$AGENT_DIR/$name.out")" "$(winpath "$AGENT_DIR/$name.log")" \
    "$(winpath "$AGENT_DIR/Sendrel.exe")" "$@") >/dev/null 2>&1 &
  AGENT_PID=$!
}

probe_sees() {  # DEVICE-ID
  local limit=$(($(date +%s) + 120)) status
  while :; do
    (cd "$AGENT_DIR" && timeout 120 wine hidprobe.exe "$1") 2>probe.err | tr -d '\r' >probe.txt
    status=${PIPESTATUS[0]}
    # A probe that writes nothing did not start: no use trying again.
    if [ ! -s probe.txt ]; then
      echo "  the probe wrote nothing (status $status)"
      sed 's/^/    /' probe.err | head -n 5
      return 1
    fi
    grep -q '^no interface holds' probe.txt || return 0
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

# dbgrun writes each text as it arrives; the agent's first comes at its start.
agent_started() { within "${2:-120}" grep -qs '^text ' "$AGENT_DIR/$1.log"; }  # NAME [SECONDS]
agent_running() { kill -0 "$AGENT_PID" 2>/dev/null || { echo "  the agent has ended"; return 1; }; }

devchange() { (cd "$AGENT_DIR" && timeout 130 wine devchange.exe "$@"); }

agent_ready() { devchange wait 120 >/dev/null; }

agent_close() {
  devchange close >/dev/null
  if ! within 60 eval '! kill -0 "$AGENT_PID" 2>/dev/null'; then
    echo "  the agent did not end within 60 s of WM_CLOSE"
    kill "$AGENT_PID"
  fi
  wait "$AGENT_PID"
  AGENT_EXIT=$?
}

want() {  # NAME LINE...
  local name=$1
  shift
  printf '%s\n' "$@" >>"/tmp/$name.want"
}

texts_are() {  # NAME
  cmp -s "/tmp/$1.want" "$AGENT_DIR/$1.log" && return 0
  echo "  debugger texts expected:"; sed 's/^/    /' "/tmp/$1.want"
  echo "  debugger texts written:"; sed 's/^/    /' "$AGENT_DIR/$1.log"
  return 1
}
# Quietly, for waiting on the texts to be complete.
texts_match() { cmp -s "/tmp/$1.want" "$AGENT_DIR/$1.log"; }

upper_hex() { echo "$1" | tr a-f A-F; }
# As dbgrun writes it: the path's backslashes doubled.
arrival_text() {  # VID PID
  printf 'text 0 "\\\\\\\\?\\\\HID#VID_%s&PID_%s#0&0000&0&0#%s"' "$(upper_hex "$1")" "$(upper_hex "$2")" "$HID_CLASS"
}
message_text() { printf 'text 0 "%s"' "$1"; }

# Nothing of ours between the agent and Wine: the prefix's system folder for
# the agent's word size holds Wine's own hid.dll and setupapi.dll (or none),
# and the agent's folder holds no DLL.
no_ours_loaded() {
  local ok=0
  kestrin_wine_hid_dlls "$WINEPREFIX" "$KESTRIN_WINE_BITS" | sed 's/^/  /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  if ls "$AGENT_DIR"/*.dll >/dev/null 2>&1; then
    echo "  DLLs beside the agent: $(ls "$AGENT_DIR"/*.dll)"
    ok=1
  fi
  return $ok
}
