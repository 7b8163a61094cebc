# Sourced (bash) by the X cases in the test VM that runs on the build
# machine's root (vm-host-root.sh, started by xorg-vm-run.sh): a real Xorg
# with two monitors, taking the receivers' pens as input devices through
# udev, and where the pen's corners put the X pointer. Brings in vm-lib.sh's
# helpers (plug, unplug, event_nodes, reports_are, has_setting, check, finish,
# ...).
#
# Needs: KESTRIN_UHID (kestrin-uhid), KESTRIN_X_SCREEN (x-screen),
# KESTRIN_UDEVADM (udevd's program, from fetch-vm.sh); KESTRIN_AGENT
# (kestrin-agent) for the cases that run it.
#
#   xorg_start            udevd, then Xorg on :0 with the dummy video driver
#                         and xf86-input-libinput: DUMMY0 at 0,0 and DUMMY1 at
#                         1920,0, both 1920x1080, neither primary
#   xorg_layout [MODE]    that layout again (after a case changed it), with
#                         DUMMY1 in MODE (1280x1024 also offered)
#   xorg_stop             ends Xorg
#   output_rectangle OUTPUT   "X Y WIDTH HEIGHT" of an output that shows
#                         something, as xrandr reports it; "root": the root
#                         window, the box around every monitor
#   x_devices NAME        the receiver's X devices: x-screen's lines of the
#                         devices whose "Device Node" is one of its event nodes
#                         (vm-lib.sh's event_nodes)
#   tool_device NAME      the X id of the receiver's tool device ("... Pen (0)")
#   pen_tool NAME         brings the pen into range once and out again, so that
#                         xf86-input-libinput makes the tool's device ("... Pen
#                         (0)"); returns once X shows it
#   pen_lands NAME OUTPUT the pen at (0,0) puts the pointer at OUTPUT's
#                         top-left pixel and at (32767,32767) at its
#                         bottom-right one; says where it went when not
#
# libinput smooths a tool's motion over its last few positions, but starts
# afresh at each entry into proximity: a pen that comes into range at a
# point puts the pointer exactly there, where one moved there in steps stops
# a few pixels short.
set -u
XORG_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${KESTRIN_UHID:?}" "${KESTRIN_X_SCREEN:?}" "${KESTRIN_UDEVADM:?}"

. "$XORG_LIB/vm-lib.sh"
vm_programs x-screen="$KESTRIN_X_SCREEN" kestrin-agent="${KESTRIN_AGENT:-}"

PEN_MAX=32767
XORG_PID=

xorg_start() {
  # The root is read-only: xkbcomp writes the server's keymaps here.
  mount -t tmpfs tmp /var/lib/xkb || return 1
  # Xorg takes input devices from udevd's database (ID_INPUT and the rest).
  start_udevd || return 1
  cat >/tmp/xorg.conf <<'CONF'
Section "ServerFlags"
  Option "AutoAddGPU" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080"
    Virtual 3840 1080
  EndSubSection
EndSection
CONF
  Xorg :0 -config /tmp/xorg.conf -logfile /tmp/Xorg.log -noreset -nolisten tcp >/tmp/xorg.out 2>&1 &
  XORG_PID=$!
  export DISPLAY=:0
  within 60 eval 'x-screen pointer >/dev/null 2>&1' || { echo "vm: Xorg did not start"; tail -n 20 /tmp/Xorg.log; return 1; }
  xrandr --addmode DUMMY1 1920x1080 && xrandr --addmode DUMMY1 1280x1024 && xorg_layout
}

# The dummy driver connects DUMMY0 only; DUMMY1 is connected by giving it a
# mode. The server marks the first output primary: none is.
xorg_layout() {  # [MODE]
  local mode=${1:-1920x1080}
  xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode "$mode" --pos 1920x0 &&
    x-screen primary none &&
    [ "$(output_rectangle DUMMY0)" = "0 0 1920 1080" ] && [ "$(output_rectangle DUMMY1)" = "1920 0 ${mode/x/ }" ] ||
    { echo "  the layout is not two monitors side by side:"; xrandr --query | grep -w connected; return 1; }
}

xorg_stop() {
  [ -n "$XORG_PID" ] || return 0
  kill "$XORG_PID" 2>/dev/null
  wait "$XORG_PID"
  XORG_PID=
}

output_rectangle() {  # OUTPUT|root
  [ "$1" = root ] && { xrandr --query | sed -n 's/^Screen 0: .* current \([0-9]*\) x \([0-9]*\),.*/0 0 \1 \2/p'; return; }
  xrandr --query | sed -n "s/^$1 connected \(primary \)\{0,1\}\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\) .*/\4 \5 \2 \3/p"
}

x_devices() {  # NAME
  x-screen devices | awk -F'\t' -v nodes=" $(event_nodes "$1" | tr '\n' ' ')" 'index(nodes, " " $3 " ") > 0'
}
tool_device() { x_devices "$1" | awk -F'\t' '$2 ~ / Pen \(0\)$/ { print $1 }'; }  # NAME

pen_send() { echo "$2 $3 $4" >"/tmp/$1.state.pen"; }  # NAME X Y tip|hover|out

pen_tool() {  # NAME
  t_name=$1
  within 30 eval '[ -n "$(x_devices "$t_name")" ]' || { echo "  X shows no device of $1"; return 1; }
  pen_send "$1" 16384 16384 hover
  pen_send "$1" 16384 16384 out
  within 30 eval '[ -n "$(tool_device "$t_name")" ]' || { echo "  X made no tool device for $1"; return 1; }
}

pen_lands() {  # NAME OUTPUT
  local x y w h ok=0 at
  read -r x y w h <<<"$(output_rectangle "$2")"
  [ -n "${h:-}" ] || { echo "  $2 shows nothing"; return 1; }
  pen_send "$1" 0 0 out
  pen_send "$1" 0 0 hover
  if ! at=$(x-screen pointer "$x" "$y" 5); then
    echo "  the pen at (0,0) put the pointer at $at, not at $2's top-left corner $x $y"
    ok=1
  fi
  pen_send "$1" $PEN_MAX $PEN_MAX out
  pen_send "$1" $PEN_MAX $PEN_MAX hover
  if ! at=$(x-screen pointer $((x + w - 1)) $((y + h - 1)) 5); then
    echo "  the pen at ($PEN_MAX,$PEN_MAX) put the pointer at $at, not at $2's bottom-right corner $((x + w - 1)) $((y + h - 1))"
    ok=1
  fi
  pen_send "$1" $PEN_MAX $PEN_MAX out
  return $ok
}
