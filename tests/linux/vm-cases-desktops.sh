# The pen on KDE Plasma and GNOME: the compositors run in the VM
# (desktops-vm-lib.sh), where the receivers' pens are. KWin 5.27 on DRM and
# libinput takes the pen in and serves its input-device interface; mutter 43
# headless reads GNOME's tablet setting (it has no input devices of its own
# there: the setting is checked as mutter reads it, through GSettings).
# GNOME's stand-ins give what mutter cannot be made to answer. Run by
# desktops-vm-run.sh.
source "$(dirname "$0")/../support/linux-vm/desktops-vm-lib.sh"

keep_logs() { cp /tmp/*.log /tmp/*.out /tmp/*.err /tmp/*.state "$RECORD" . 2> /dev/null; }
trap keep_logs EXIT

# --- KDE Plasma ---
begin "KWin on DRM and libinput, outputs Virtual-1 (1920x1080) and Virtual-2 (1024x768), a receiver's pen"
plug a 2b1d 0517  # before KWin starts: taken in with the others
check "KWin up" kwin_vm_start
[ $failures -eq 0 ] || { finish; exit; }
check "KWin shows a's pen" kwin_shows a
check "  with no output chosen for it" eval '[ -z "$(kwin_output a)" ]'
A_NAME="Kestrin virtual receiver 2b1d:0517 Stylus"
PREFIX="kestrin-agent: $(node a) (vid_2b1d&pid_0517)"

begin "the agent maps the pen to the main output through KWin's interface"
check "agent starts" start_agent k1
check "the screen line" says_line k1.out \
  "kestrin-agent: screen 1920x1080 (Wayland output Virtual-1, first in KDE's output order, on wayland-0), aspect ratio 16:9"
check "the mapping line" says_line k1.out "$PREFIX: pen mapped to Virtual-1, 1920x1080 at 0,0 (the main monitor)"
check "KWin's outputName of the pen: Virtual-1" eval '[ "$(kwin_output a)" = Virtual-1 ]'
check "KWin saved it as its own tablet setting" eval "grep -A1 -xF '[Libinput][11037][1303][$A_NAME]' \
  $HOME/.config/kcminputrc | grep -qx OutputName=Virtual-1"
check "recorded as the agent's own" record_holds "KDE Plasma" "$A_NAME" Virtual-1
check "a configured at 16:9" reports_are a "80 01 02" "80 02 10 09"
check "--list names it" eval 'kestrin-agent --list > /tmp/list1.out 2> /tmp/list1.err'
check "  set by the agent" says_line list1.out \
  "kestrin-agent: $(node a): pen mapped to Virtual-1, 1920x1080 at 0,0 (KWin's outputName Virtual-1 of $(pen_event a), set by kestrin-agent)"

begin "the user chooses Virtual-2 for the pen in KDE's settings: kept, and its proportions sent"
a_from=$(report_count a)
check "KWin takes the choice" kwin_set_output a Virtual-2
check "a configured at 4:3" within 30 eval 'reports_since a "$a_from" "80 01 02" "80 02 04 03" > /dev/null'
check "the line" within 10 says_line k1.out \
  "$PREFIX: pen mapped to Virtual-2, 1024x768 at 1920,0 (the user's own mapping, kept: KWin's outputName Virtual-2 of $(pen_event a))"
check "KWin still holds Virtual-2" eval '[ "$(kwin_output a)" = Virtual-2 ]'
check "--list names it as the user's" eval 'kestrin-agent --list > /tmp/list2.out 2> /tmp/list2.err'
check "  the user's own" says_line list2.out \
  "kestrin-agent: $(node a): pen mapped to Virtual-2, 1024x768 at 1920,0 (KWin's outputName Virtual-2 of $(pen_event a), the user's own)"

begin "the user's choice names an output not shown: kept, the main monitor's proportions sent"
a_from=$(report_count a)
check "KWin takes HDMI-A-1" kwin_set_output a HDMI-A-1
check "a configured at 16:9" within 30 eval 'reports_since a "$a_from" "80 01 02" "80 02 10 09" > /dev/null'
check "one line" within 10 says_line k1.err \
  "$PREFIX: KWin's outputName HDMI-A-1 of $(pen_event a) maps the pen to HDMI-A-1, which is not shown (Virtual-1, Virtual-2); the mapping is left as it is and the receiver takes the main monitor's proportions"
check "KWin still holds HDMI-A-1" eval '[ "$(kwin_output a)" = HDMI-A-1 ]'

begin "a receiver plugged in while the agent runs: its pen mapped as KWin takes it in"
plug b 3a52 4c19
check "b configured at 16:9" within 30 eval 'reports_are b "80 01 02" "80 02 10 09" > /dev/null'
check "its line" within 10 says_line k1.out \
  "kestrin-agent: $(node b) (vid_3a52&pid_4c19): pen mapped to Virtual-1, 1920x1080 at 0,0 (the main monitor)"
check "KWin shows b's pen" kwin_shows b
check "  mapped to Virtual-1" within 10 eval '[ "$(kwin_output b)" = Virtual-1 ]'
check "the agent stops" stop_agent k1
unplug b

begin "--output Virtual-2 goes before the user's choice"
a_from=$(report_count a)
check "agent starts" start_agent k2 --output Virtual-2
check "the mapping line" says_line k2.out "$PREFIX: pen mapped to Virtual-2, 1024x768 at 1920,0 (--output)"
check "KWin's outputName: Virtual-2" eval '[ "$(kwin_output a)" = Virtual-2 ]'
check "recorded as the agent's own" record_holds "KDE Plasma" "$A_NAME" Virtual-2
check "a configured at 4:3" reports_since a "$a_from" "80 01 02" "80 02 04 03"
check "nothing on stderr" quiet k2
check "the agent stops" stop_agent k2

begin "unplugged and plugged in again: KWin gives the pen its setting back, the agent's own"
unplug a
plug a 2b1d 0517
check "KWin shows a's pen" kwin_shows a
check "  mapped to Virtual-2" within 10 eval '[ "$(kwin_output a)" = Virtual-2 ]'
check "agent starts" start_agent k3
check "the main monitor again: the setting was the agent's" says_line k3.out \
  "kestrin-agent: $(node a) (vid_2b1d&pid_0517): pen mapped to Virtual-1, 1920x1080 at 0,0 (the main monitor)"
check "KWin's outputName: Virtual-1" eval '[ "$(kwin_output a)" = Virtual-1 ]'
check "nothing on stderr" quiet k3
check "the agent stops" stop_agent k3
kwin_vm_stop

begin "KWin's virtual backend takes no input devices: no interface to map the pen, one line"
check "KWin --virtual up, two outputs" eval 'bash "$KESTRIN_START_KWIN" start /tmp/kwin-virtual --user root --outputs 2 > /tmp/kwin-virtual.env'
export $(cat /tmp/kwin-virtual.env)
a_from=$(report_count a)
check "agent starts" start_agent kv
check "one line" says_line kv.out \
  "kestrin-agent: the Wayland compositor on $WAYLAND_DISPLAY offers no interface this agent knows for mapping the pen to one monitor (KWin shows no input devices on the session bus (/org/kde/KWin/InputDevice: No such object path '/org/kde/KWin/InputDevice'); no sway IPC (\$SWAYSOCK is not set)); with several monitors the pen may span them all: map it to one output in the compositor's own configuration (on sway: input <identifier> map_to_output <output>, the identifier as swaymsg -t get_inputs shows it)"
check "a configured for the main output, 16:9" reports_since a "$a_from" "80 01 02" "80 02 10 09"
check "the agent stops" stop_agent kv
bash "$KESTRIN_START_KWIN" stop /tmp/kwin-virtual

# --- GNOME ---
begin "mutter headless, Meta-0 (1920x1080, primary) and Meta-1 (1280x1024), the model's tablet setting"
PREFIX="kestrin-agent: $(node a) (vid_2b1d&pid_0517)"
UNSET="['', '', '']"
check "mutter up" mutter_vm_start
check "the setting is unset" eval '[ "$(gnome_setting)" = "$UNSET" ]'
META0="['MetaVendor', 'MetaVirtualMonitor', '0x00']"
META1="['MetaVendor', 'MetaVirtualMonitor', '0x01']"

begin "the agent writes the setting as mutter reads it: the main monitor's EDID from DisplayConfig"
a_from=$(report_count a)
check "agent starts" start_agent g1
check "the screen line" says_line g1.out \
  "kestrin-agent: screen 1920x1080 (Wayland output Meta-0, GNOME's primary monitor, on $WAYLAND_DISPLAY), aspect ratio 16:9"
check "the mapping line" says_line g1.out "$PREFIX: pen mapped to Meta-0, 1920x1080 at 0,0 (the main monitor)"
check "GSettings gives it back" eval '[ "$(gnome_setting)" = "$META0" ]'
check "recorded as the agent's own" record_holds GNOME 2b1d:0517 "$META0"
check "a configured at 16:9" reports_since a "$a_from" "80 01 02" "80 02 10 09"
check "idle: no thread wakes (GLib's included), memory flat" idle_threads g1

begin "the user chooses Meta-1 in GNOME's settings: kept, and its proportions sent"
a_from=$(report_count a)
gnome_set "$META1"
check "a configured at 5:4" within 30 eval 'reports_since a "$a_from" "80 01 02" "80 02 05 04" > /dev/null'
check "the line" within 10 says_line g1.out \
  "$PREFIX: pen mapped to Meta-1, 1280x1024 at 1920,0 (the user's own mapping, kept: GNOME's tablet setting $META1)"
check "the setting stays the user's" eval '[ "$(gnome_setting)" = "$META1" ]'

begin "the user's setting names a monitor not shown: kept, the main monitor's proportions sent"
a_from=$(report_count a)
OTHER="['DEL', 'DELL U2414H', '7MT0186A0XAL']"
gnome_set "$OTHER"
check "a configured at 16:9" within 30 eval 'reports_since a "$a_from" "80 01 02" "80 02 10 09" > /dev/null'
check "one line" within 10 says_line g1.err \
  "$PREFIX: GNOME's tablet setting $OTHER maps the pen to no monitor shown (Meta-0, Meta-1); the mapping is left as it is and the receiver takes the main monitor's proportions"
check "the setting stays the user's" eval '[ "$(gnome_setting)" = "$OTHER" ]'

begin "the user resets the setting: the agent maps the pen again"
gnome_reset
check "the setting is the main monitor's again" within 30 eval '[ "$(gnome_setting)" = "$META0" ]'
check "the agent stops" stop_agent g1

begin "--output Meta-1"
a_from=$(report_count a)
check "agent starts" start_agent g2 --output Meta-1
check "the mapping line" says_line g2.out "$PREFIX: pen mapped to Meta-1, 1280x1024 at 1920,0 (--output)"
check "the setting names Meta-1" eval '[ "$(gnome_setting)" = "$META1" ]'
check "a configured at 5:4" reports_since a "$a_from" "80 01 02" "80 02 05 04"
check "nothing on stderr" quiet g2
check "the agent stops" stop_agent g2
mutter_vm_stop

# --- GNOME's stand-ins: DisplayConfig answers mutter does not give here ---
# A session bus with GNOME's settings service, displayconfig-standin and
# wayland-standin serving one table.
gnome_standins() {  # TABLE-TEXT
  printf '%s\n' "$1" > /tmp/table
  rm -f /tmp/dc.out /tmp/wl.out
  displayconfig-standin /tmp/table > /tmp/dc.out 2>&1 &
  echo $! > /tmp/dc.pid
  wayland-standin "$XDG_RUNTIME_DIR/wayland-s" /tmp/table > /tmp/wl.out 2>&1 &
  echo $! > /tmp/wl.pid
  within 30 grep -qs 'displayconfig-standin: ready' /tmp/dc.out && within 30 grep -qs 'wayland-standin: ready' /tmp/wl.out
}
end_standins() { kill "$(cat /tmp/dc.pid)" "$(cat /tmp/wl.pid)"; wait "$(cat /tmp/dc.pid)" "$(cat /tmp/wl.pid)" 2> /dev/null; }
export HOME=/tmp/gnome-home
mkdir -p "$HOME"
start_session_bus bus-s
export WAYLAND_DISPLAY=wayland-s
/usr/libexec/dconf-service > /tmp/dconf-s.log 2>&1 &
GOOD='output DP-1 pos=0,0 mode=1920x1080* make=GSM model="LG HDR 4K" serial=0x0006b4a1 primary
output DP-2 pos=1920,0 mode=1280x1024* make=DEL model="DELL U2414H" serial=7MT0186A0XAL'
DC="GNOME's display configuration (org.gnome.Mutter.DisplayConfig)"

begin "a monitor without EDID data: one line, nothing written, the receiver configured"
check "stand-ins up" gnome_standins 'output DP-1 pos=0,0 mode=1920x1080* make=unknown model=unknown serial=unknown primary
output DP-2 pos=1920,0 mode=1280x1024* make=DEL model="DELL U2414H" serial=7MT0186A0XAL'
a_from=$(report_count a)
check "agent starts" start_agent s1
check "one line" says_line s1.err \
  "$PREFIX: the pen cannot be mapped to DP-1 (GNOME cannot map a tablet to DP-1: the monitor's EDID does not give its vendor, product and serial (GNOME reports ['unknown', 'unknown', 'unknown'])); the receiver is configured for it all the same"
check "a configured at 16:9" reports_since a "$a_from" "80 01 02" "80 02 10 09"
check "nothing written" eval '[ "$(gnome_setting)" = "$UNSET" ]'
check "the agent stops" stop_agent s1
end_standins

begin "DisplayConfig answers with an error: one line, the receiver configured"
check "stand-ins up" gnome_standins "$GOOD
reply error"
a_from=$(report_count a)
check "agent starts" start_agent s2
check "one line" says_line s2.err \
  "$PREFIX: the pen cannot be mapped to DP-1 ($DC: GetCurrentState failed: the display configuration is not available); the receiver is configured for it all the same"
check "a configured at 16:9" reports_since a "$a_from" "80 01 02" "80 02 10 09"
check "the agent stops" stop_agent s2
end_standins

begin "DisplayConfig answers with a reply of another shape: one line, the receiver configured"
check "stand-ins up" gnome_standins "$GOOD
reply wrong-shape"
a_from=$(report_count a)
check "agent starts" start_agent s3
check "one line" says_line s3.err \
  "$PREFIX: the pen cannot be mapped to DP-1 ($DC: GetCurrentState answered with the signature \"ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss))a{sv}\", not \"ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}\"); the receiver is configured for it all the same"
check "a configured at 16:9" reports_since a "$a_from" "80 01 02" "80 02 10 09"
check "the agent stops" stop_agent s3
end_standins

begin "with an answer again: the setting written from the stand-in's EDID"
check "stand-ins up" gnome_standins "$GOOD"
check "agent starts" start_agent s4
check "the mapping line" says_line s4.out "$PREFIX: pen mapped to DP-1, 1920x1080 at 0,0 (the main monitor)"
check "the setting" eval '[ "$(gnome_setting)" = "['\''GSM'\'', '\''LG HDR 4K'\'', '\''0x0006b4a1'\'']" ]'
check "nothing on stderr" quiet s4
check "the agent stops" stop_agent s4
end_standins
finish
