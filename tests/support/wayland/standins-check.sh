#!/usr/bin/env bash
# The screen-source stand-ins checked through generic clients: what
# wayland-standin sends (seen by wayland-outputs) for each protocol version,
# faulty value and change, and what displayconfig-standin answers on a
# private session bus (seen by dbus-send and dbus-monitor).
#   standins-check.sh WAYLAND-STANDIN WAYLAND-OUTPUTS DISPLAYCONFIG-STANDIN
set -u
standin=$1
outputs=$2
displayconfig=$3
work=$(mktemp -d)
pids=()
# Only the script itself cleans up: bash runs this trap in a background child
# too when the child is killed before it has started its program.
trap '[ "$BASHPID" = "$$" ] || exit; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
failures=0
check() {  # DESCRIPTION COMMAND...
  local desc=$1
  shift
  if "$@"; then echo "ok   $desc"; else echo "FAIL $desc"; failures=$((failures + 1)); fi
}
# Waits (bounded, generously: the machine may be busy) until FILE holds LINE.
wait_for() {  # FILE LINE
  for _ in $(seq 2000); do grep -qxF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.01; done
  echo "  $1 never said: $2"
  cat "$1" 2>/dev/null | sed 's/^/  | /'
  return 1
}
same() {  # EXPECTED-FILE ACTUAL-FILE
  diff -u "$1" "$2" > "$work/diff" && return 0
  sed 's/^/  /' "$work/diff"
  return 1
}
sock=$work/wl
# Starts wayland-standin on $sock with OPTIONS... and TABLE; waits until ready.
serve() {
  rm -f "$work/standin.out"  # a "ready" of an earlier start is not this one's
  "$standin" "$@" "$sock" "$work/table" > "$work/standin.out" 2> "$work/standin.err" &
  standin_pid=$!
  pids+=("$standin_pid")
  wait_for "$work/standin.out" "wayland-standin: ready"
}
stop() {  # PID: SIGTERM, then its status must be 0
  kill -TERM "$1"
  wait "$1"
}
snapshot() { WAYLAND_DISPLAY=$sock "$outputs" > "$work/got" 2> "$work/got.err"; }
reload() {  # EXPECTED-LINE
  kill -HUP "$standin_pid"
  wait_for "$work/standin.out" "$1"
}

# --- wayland-standin: what each protocol version carries ---
cat > "$work/table" << 'EOF'
# a 4K monitor at 1.5 and a rotated one to its right
output DP-1 desc="Dell Inc. 27" make=Dell model=U2720Q pos=0,0 mm=600x340 mode=3840x2160@60*+ mode=1920x1080@59.94 scale=1.5
output HDMI-A-1 pos=2560,0 mode=1280x1024@75.025* transform=1  # size follows: 1024x1280
order HDMI-A-1 DP-1
EOF
serve
snapshot
cat > "$work/want" << 'EOF'
global 1 zxdg_output_manager_v1 3
global 2 wl_output 4
global 3 wl_output 4
global 4 kde_output_order_v1 1
output 2 geometry 0 0 600 340 0 "Dell" "U2720Q" 0
output 2 mode 3 3840 2160 60000
output 2 mode 0 1920 1080 59940
output 2 scale 2
output 2 name "DP-1"
output 2 description "Dell Inc. 27"
output 2 done
xdg 2 logical_position 0 0
xdg 2 logical_size 2560 1440
xdg 2 name "DP-1"
xdg 2 description "Dell Inc. 27"
output 2 done
output 3 geometry 2560 0 0 0 0 "" "" 1
output 3 mode 1 1280 1024 75025
output 3 scale 1
output 3 name "HDMI-A-1"
output 3 description ""
output 3 done
xdg 3 logical_position 2560 0
xdg 3 logical_size 1024 1280
xdg 3 name "HDMI-A-1"
xdg 3 description ""
output 3 done
order output "HDMI-A-1"
order output "DP-1"
order done
EOF
check "wl_output 4, xdg_output 3, KDE order: every event" same "$work/want" "$work/got"
check "SIGTERM: status 0" stop "$standin_pid"
check "SIGTERM: the socket is removed" test ! -e "$sock"

# Older versions: wl_output 3 has no name, 1 neither scale nor done;
# xdg_output 1-2 close with their own done, 1 without name.
for versions in "3 2" "1 1" "2 0"; do
  read -r wl xdg <<< "$versions"
  cat > "$work/table" << 'EOF'
output Virtual-1 desc=Virtual mode=1024x768@60* pos=0,0
EOF
  serve --wl-output="$wl" --xdg-output="$xdg"
  snapshot
  stop "$standin_pid"
  case $versions in
    "3 2") cat > "$work/want" << 'EOF' ;;
global 1 zxdg_output_manager_v1 2
global 2 wl_output 3
output 2 geometry 0 0 0 0 0 "" "" 0
output 2 mode 1 1024 768 60000
output 2 scale 1
output 2 done
xdg 2 logical_position 0 0
xdg 2 logical_size 1024 768
xdg 2 name "Virtual-1"
xdg 2 description "Virtual"
xdg 2 done
EOF
    "1 1") cat > "$work/want" << 'EOF' ;;
global 1 zxdg_output_manager_v1 1
global 2 wl_output 1
output 2 geometry 0 0 0 0 0 "" "" 0
output 2 mode 1 1024 768 60000
xdg 2 logical_position 0 0
xdg 2 logical_size 1024 768
xdg 2 done
EOF
    "2 0") cat > "$work/want" << 'EOF' ;;
global 1 wl_output 2
output 1 geometry 0 0 0 0 0 "" "" 0
output 1 mode 1 1024 768 60000
output 1 scale 1
output 1 done
EOF
  esac
  check "wl_output $wl, xdg_output $xdg: the events of those versions" same "$work/want" "$work/got"
done

# What no compositor sends on request: no outputs, no current mode, a 0x0
# mode, a transform outside 0-7, a disabled output (not advertised).
: > "$work/table"
serve --xdg-output=0
snapshot
check "an empty table: no globals at all" same /dev/null "$work/got"
stop "$standin_pid"
cat > "$work/table" << 'EOF'
output A mode=1920x1080 mode=1280x1024+
output B mode=0x0* transform=9
output C mode=800x600* disabled
EOF
serve --xdg-output=0
snapshot
stop "$standin_pid"
cat > "$work/want" << 'EOF'
global 1 wl_output 4
global 2 wl_output 4
output 1 geometry 0 0 0 0 0 "" "" 0
output 1 mode 0 1920 1080 60000
output 1 mode 2 1280 1024 60000
output 1 scale 1
output 1 name "A"
output 1 description ""
output 1 done
output 2 geometry 0 0 0 0 0 "" "" 9
output 2 mode 1 0 0 60000
output 2 scale 1
output 2 name "B"
output 2 description ""
output 2 done
EOF
check "no current mode, a 0x0 mode, transform 9 sent as given" same "$work/want" "$work/got"

# --- wayland-standin: changes on SIGHUP, to a client that stays ---
cat > "$work/table" << 'EOF'
output HEADLESS-1 mode=1920x1080* pos=0,0
output HEADLESS-2 mode=1920x1080* pos=1920,0
order HEADLESS-1 HEADLESS-2
EOF
serve --xdg-output=2
WAYLAND_DISPLAY=$sock "$outputs" --watch > "$work/watch" 2>&1 &
watch_pid=$!
pids+=("$watch_pid")
wait_for "$work/watch" "order done"
: > "$work/watch.seen"
changes() {  # what the client received since the last call
  wait_for "$work/watch" "$1" || return 1
  tail -n +"$(($(wc -l < "$work/watch.seen") + 1))" "$work/watch" > "$work/got"
  cp "$work/watch" "$work/watch.seen"
}
changes "order done"
cat > "$work/table" << 'EOF'
output HEADLESS-1 mode=1280x1024* pos=0,0
output HEADLESS-2 mode=1920x1080* pos=1920,0
order HEADLESS-1 HEADLESS-2
EOF
reload "wayland-standin: reloaded 2 outputs"
changes "output 2 done"
printf '%s\n' "output 2 mode 1 1280 1024 60000" "xdg 2 logical_size 1280 1024" "xdg 2 done" "output 2 done" > "$work/want"
check "SIGHUP, a mode changed: that output's mode and logical size, then done; the other and the order silent" \
  same "$work/want" "$work/got"
cat > "$work/table" << 'EOF'
output HEADLESS-1 mode=1280x1024* pos=0,0 transform=1
output HEADLESS-3 mode=800x600* pos=1024,0
order HEADLESS-3 HEADLESS-1
EOF
reload "wayland-standin: reloaded 2 outputs"
changes "xdg 5 done"
# The new output's events follow the order: the client binds it only once it
# has seen the global.
cat > "$work/want" << 'EOF'
output 2 geometry 0 0 0 0 0 "" "" 1
xdg 2 logical_size 1024 1280
xdg 2 done
output 2 done
global_remove 3
global 5 wl_output 4
order output "HEADLESS-3"
order output "HEADLESS-1"
order done
output 5 geometry 1024 0 0 0 0 "" "" 0
output 5 mode 1 800 600 60000
output 5 scale 1
output 5 name "HEADLESS-3"
output 5 description ""
output 5 done
xdg 5 logical_position 1024 0
xdg 5 logical_size 800 600
xdg 5 name "HEADLESS-3"
xdg 5 description ""
xdg 5 done
EOF
check "SIGHUP: a transform, one output gone, one new, a new order" same "$work/want" "$work/got"
echo "output HEADLESS-1 mode=1280x1024* bad=1" > "$work/table"
reload "wayland-standin: reload refused: line 1: unknown key bad"
check "a faulty table on SIGHUP: refused, the server still serves" snapshot
check "a faulty table on SIGHUP: the previous outputs kept" grep -qxF 'xdg 5 name "HEADLESS-3"' "$work/got"
check "SIGTERM with a client connected: status 0" stop "$standin_pid"
wait_for "$work/watch" "ended: Broken pipe"
check "SIGTERM with a client connected: the client sees the connection end" wait "$watch_pid"

# --resend-done: a reload that changes nothing still sends done, as
# compositors do; xdg_output 3 has no done of its own.
printf 'output X mode=640x480*\norder\n' > "$work/table"
serve --resend-done
WAYLAND_DISPLAY=$sock "$outputs" --watch > "$work/watch" 2>&1 &
watch_pid=$!
pids+=("$watch_pid")
wait_for "$work/watch" "order done"
cp "$work/watch" "$work/watch.seen"
reload "wayland-standin: reloaded 1 outputs"
printf 'output X mode=640x480*\n' > "$work/table"
reload "wayland-standin: reloaded 1 outputs"
changes "global_remove 3"
printf '%s\n' "output 2 done" "output 2 done" "global_remove 3" > "$work/want"
check "--resend-done: done alone for an unchanged output; the order line gone removes its global" \
  same "$work/want" "$work/got"
stop "$standin_pid"
wait "$watch_pid"

# The socket path: a stale socket (left by a killed server) is replaced, a live one refused, anything
# else left alone.
serve
kill -KILL "$standin_pid"
wait "$standin_pid" 2>/dev/null
serve
check "a stale socket at the path: replaced" snapshot
"$standin" "$sock" "$work/table" > /dev/null 2> "$work/second.err"
check "a live socket at the path: status 1" test $? -eq 1
check "a live socket at the path: says so" grep -qF "a server already listens on $sock" "$work/second.err"
stop "$standin_pid"
echo keep > "$sock"
"$standin" "$sock" "$work/table" > /dev/null 2> "$work/file.err"
check "a plain file at the path: status 1, the file kept" test $? -eq 1 -a "$(cat "$sock")" = keep
rm -f "$sock"
printf 'output A mode=1x1*\noutput A\n' > "$work/table"
"$standin" "$sock" "$work/table" > /dev/null 2> "$work/bad.err"
check "a faulty table at start: status 2" test $? -eq 2
check "a faulty table at start: names the line" grep -qF "line 2: output A is given twice" "$work/bad.err"

# --- displayconfig-standin on a private session bus ---
dbus-daemon --session --address="unix:path=$work/bus" --nofork --print-address=1 > "$work/bus.address" 2> "$work/bus.err" &
bus_pid=$!
pids+=("$bus_pid")
for _ in $(seq 2000); do [ -s "$work/bus.address" ] && break; sleep 0.01; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
cat > "$work/table" << 'EOF'
output eDP-1 make=BOE model=0x0bca serial=0x00000000 desc="Built-in display" mode=2256x1504@59.999*+ mode=1920x1200@60 scale=1.5
output DP-1 make=DEL model="DELL U2720Q" serial=ABC123 desc="Dell 27" pos=1504,0 mode=3840x2160@60*+ primary
output DP-2 make=DEL model="DELL U2720Q" serial=DEF456 mode=3840x2160@60* mirror=DP-1
output HDMI-1 make=GSM model=LG serial=1 mode=1920x1080@60* disabled
EOF
rm -f "$work/dc.out"
"$displayconfig" "$work/table" > "$work/dc.out" 2> "$work/dc.err" &
dc_pid=$!
pids+=("$dc_pid")
wait_for "$work/dc.out" "displayconfig-standin: ready"
get_state() {
  dbus-send --session --print-reply --reply-timeout=5000 --dest=org.gnome.Mutter.DisplayConfig \
    /org/gnome/Mutter/DisplayConfig org.gnome.Mutter.DisplayConfig.GetCurrentState > "$work/got" 2>&1
  # The reply's sender and serial differ from run to run.
  sed -i -e '1s/sender=[^ ]*/sender=S/' -e '1s/reply_serial=[0-9]*/reply_serial=N/' "$work/got"
}
get_state
# dbus-send's text shows the reply's shape: each value with its type.
tr -s ' ' < "$work/got" | sed 's/^ //' > "$work/got.flat"
cat > "$work/want" << 'EOF'
method return time=T sender=S -> destination=D serial=N reply_serial=N
uint32 1
array [
struct {
struct {
string "eDP-1"
string "BOE"
string "0x0bca"
string "0x00000000"
}
array [
struct {
string "2256x1504@59.999"
int32 2256
int32 1504
double 59.999
double 1
array [
double 1
]
array [
dict entry(
string "is-current"
variant boolean true
)
dict entry(
string "is-preferred"
variant boolean true
)
]
}
struct {
string "1920x1200@60.000"
int32 1920
int32 1200
double 60
double 1
array [
double 1
]
array [
]
}
]
array [
dict entry(
string "is-builtin"
variant boolean false
)
dict entry(
string "display-name"
variant string "Built-in display"
)
]
}
EOF
sed -i -e '1s/time=[^ ]*/time=T/' -e '1s/destination=[^ ]*/destination=D/' -e '1s/ serial=[0-9]*/ serial=N/' "$work/got.flat"
head -n "$(wc -l < "$work/want")" "$work/got.flat" > "$work/got.head"
check "GetCurrentState: serial 1, the first monitor with its modes and properties, typed as mutter's" \
  same "$work/want" "$work/got.head"
# The logical monitors: eDP-1 alone at 1.5, DP-1 primary with its mirror
# DP-2; HDMI-1 is a monitor without one.
grep -c '^string "HDMI-1"$' "$work/got.flat" > "$work/count"
check "a disabled monitor: listed once, in no logical monitor" test "$(cat "$work/count")" = 1
tr '\n' ' ' < "$work/got.flat" > "$work/got.line"
check "logical monitors: eDP-1 at 0,0 scale 1.5, not primary" \
  grep -qF 'struct { int32 0 int32 0 double 1.5 uint32 0 boolean false array [ struct { string "eDP-1" string "BOE" string "0x0bca" string "0x00000000" } ] array [ ] }' "$work/got.line"
check "logical monitors: DP-1 at 1504,0 primary, with its mirror DP-2" \
  grep -qF 'struct { int32 1504 int32 0 double 1 uint32 0 boolean true array [ struct { string "DP-1" string "DEL" string "DELL U2720Q" string "ABC123" } struct { string "DP-2" string "DEL" string "DELL U2720Q" string "DEF456" } ] array [ ] }' "$work/got.line"
check "properties: layout-mode 2, legacy-ui-scaling-factor 1" \
  grep -qF '] array [ dict entry( string "layout-mode" variant uint32 2 ) dict entry( string "legacy-ui-scaling-factor" variant int32 1 ) ]' "$work/got.line"

dbus-monitor --session "type='signal',interface='org.gnome.Mutter.DisplayConfig'" > "$work/monitor" 2>&1 &
monitor_pid=$!
pids+=("$monitor_pid")
for _ in $(seq 2000); do grep -q 'member=NameAcquired' "$work/monitor" && break; sleep 0.01; done
sleep 0.2  # the match rule is in place once dbus-monitor is a monitor
printf 'output DP-1 mode=1280x1024@60* primary\nreply wrong-shape\n' > "$work/table"
kill -HUP "$dc_pid"
wait_for "$work/dc.out" "displayconfig-standin: reloaded 1 monitors"
for _ in $(seq 2000); do grep -q 'member=MonitorsChanged' "$work/monitor" && break; sleep 0.01; done
check "SIGHUP: MonitorsChanged from /org/gnome/Mutter/DisplayConfig" \
  grep -q 'path=/org/gnome/Mutter/DisplayConfig; interface=org.gnome.Mutter.DisplayConfig; member=MonitorsChanged' "$work/monitor"
get_state
tr -s ' \n' ' ' < "$work/got" > "$work/got.line"
check "reply wrong-shape: serial 2, logical monitors without their properties" \
  grep -qF 'uint32 2 ' "$work/got.line"
check "reply wrong-shape: the logical monitor struct ends after its monitors" \
  grep -qF 'boolean true array [ struct { string "DP-1" string "" string "" string "" } ] } ] array [ dict entry(' "$work/got.line"
printf 'reply error\n' > "$work/table"
kill -HUP "$dc_pid"
wait_for "$work/dc.out" "displayconfig-standin: reloaded 0 monitors"
get_state
check "reply error: org.freedesktop.DBus.Error.Failed" \
  grep -qF 'Error org.freedesktop.DBus.Error.Failed: the display configuration is not available' "$work/got"
printf 'reply silent\n' > "$work/table"
kill -HUP "$dc_pid"
wait_for "$work/dc.out" "displayconfig-standin: reloaded 0 monitors"
dbus-send --session --print-reply --reply-timeout=300 --dest=org.gnome.Mutter.DisplayConfig \
  /org/gnome/Mutter/DisplayConfig org.gnome.Mutter.DisplayConfig.GetCurrentState > "$work/got" 2>&1
check "reply silent: no answer" grep -qF 'Error org.freedesktop.DBus.Error.NoReply' "$work/got"
printf 'reply sometimes\n' > "$work/table"
kill -HUP "$dc_pid"
wait_for "$work/dc.out" "displayconfig-standin: reload refused: line 1: reply takes one of normal, wrong-shape, error, silent"
check "SIGTERM: status 0" stop "$dc_pid"
"$displayconfig" "$work/table" > /dev/null 2> "$work/dc.err"
check "a faulty table at start: status 2, the line named" \
  test $? -eq 2 -a "$(cat "$work/dc.err")" = "displayconfig-standin: $work/table: line 1: reply takes one of normal, wrong-shape, error, silent"
: > "$work/table"
rm -f "$work/dc.out"
"$displayconfig" "$work/table" > "$work/dc.out" 2> "$work/dc.err" &
dc_pid=$!
pids+=("$dc_pid")
wait_for "$work/dc.out" "displayconfig-standin: ready"
kill "$bus_pid"
wait "$bus_pid"
for _ in $(seq 2000); do kill -0 "$dc_pid" 2>/dev/null || break; sleep 0.01; done
check "the bus going away ends the stand-in" wait "$dc_pid"

exit $failures
