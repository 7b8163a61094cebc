# The main screen on the console (a QEMU display device with the kernel's
# bochs DRM driver, no display server), on weston, an older compositor
# (wl_output version 3 without names, xdg_output version 2) running headless
# on the build machine with one 1280x1024 output turned 90°, and on
# wayland-standin (tests/support/wayland, run in the VM) for what no real
# compositor sends on request: no output, no current mode, a 0x0 mode, a
# transform outside 0-7.
. /test/lib.sh

plug a 2b1d 0517

begin "the console: the display device's mode, no display server"
unset WAYLAND_DISPLAY DISPLAY
check "the DRM driver" load_drm
check "agent starts" start_agent co
check "the start-up line names the connector" \
  says_line co.out "kestrin-agent: screen 1280x1024 (DRM connector Virtual-1 on /dev/dri/card0), aspect ratio 5:4"
check "a configured at 5:4" reports_are a "80 01 02" "80 02 05 04"
check "nothing on stderr" quiet co
stop_agent co
check "agent stops with status 0" status_is $? 0

begin "the console: a user who may not open the card"
mkdir -p /tmp/run-1000 && chown 1000:1000 /tmp/run-1000 && chmod 700 /tmp/run-1000
XDG_RUNTIME_DIR=/tmp/run-1000 kestrin-uhid as-user 1000 1000 /bin/kestrin-agent > /tmp/cu.out 2> /tmp/cu.err
check "status 2: no source answers" status_is $? 2
check "one line names the cause" says_line cu.err \
  "kestrin-agent: cannot know the main screen's size (neither WAYLAND_DISPLAY nor DISPLAY is set, and cannot open /dev/dri/card0 (Permission denied): a user may read it as a member of the video group, or in a seat session through logind's uaccess); give it with --screen WIDTHxHEIGHT, for example --screen 1920x1080"

begin "weston: an output without a wl_output name, named by xdg_output"
check "weston reached" start_wayland
a_from=$(report_count a)
WAYLAND_DISPLAY=wayland-0 start_agent we
check "agent starts" status_is $? 0
check "the start-up line: the output turned, 4:5" \
  says_line we.out "kestrin-agent: screen 1024x1280 (Wayland output headless at 0,0 on wayland-0), aspect ratio 4:5"
check "a configured at 4:5" reports_since a "$a_from" "80 01 02" "80 02 04 05"
check "nothing on stderr" quiet we
stop_agent we
check "agent stops with status 0" status_is $? 0

# --- outputs that give no usable main screen (wayland-standin) ---
export WAYLAND_DISPLAY=/tmp/wl
start_standin() {  # TABLE-TEXT
  printf '%s\n' "$1" > /tmp/table
  rm -f /tmp/standin.out  # a "ready" of an earlier start is not this one's
  wayland-standin /tmp/wl /tmp/table > /tmp/standin.out 2>&1 &
  echo $! > /tmp/standin.pid
  wait_for 10000 grep -qs 'wayland-standin: ready' /tmp/standin.out
}
reload() {  # TABLE-TEXT
  printf '%s\n' "$1" > /tmp/table
  r_before=$(grep -c reloaded /tmp/standin.out)
  kill -HUP "$(cat /tmp/standin.pid)"
  wait_for 10000 eval '[ "$(grep -c reloaded /tmp/standin.out)" -gt "$r_before" ]'
}
stop_standin() {
  kill "$(cat /tmp/standin.pid)"
  wait "$(cat /tmp/standin.pid)"
}
# At start: one line, the receiver waits and gets nothing; once the output
# becomes usable, the receiver is configured with its pair.
at_start() {  # WHAT TABLE-TEXT REASON
  begin "at start, $1: one line, nothing sent until the output is usable"
  check "the stand-in serves it" start_standin "$2"
  a_from=$(report_count a)
  check "agent starts" start_agent bad
  check "one line" says_line bad.out \
    "kestrin-agent: no main screen yet ($3); receivers are configured once the Wayland compositor on /tmp/wl shows one"
  check "the receiver waits" says_line bad.out \
    "kestrin-agent: $(node a) (vid_2b1d&pid_0517) waits: the main screen's size is not known yet"
  check "nothing sent" reports_since a "$a_from"
  check "the output becomes usable" reload 'output DP-1 mode=1920x1080*'
  check "configured at 16:9" wait_for 10000 eval "[ \$(report_count a) -ge $((a_from + 2)) ]"
  check "exactly once" reports_since a "$a_from" "80 01 02" "80 02 10 09"
  stop_agent bad
  check "agent stops with status 0" status_is $? 0
  stop_standin
}
at_start "no output" "" "the Wayland compositor on /tmp/wl advertises no output"
at_start "no current mode" "output DP-1 mode=1920x1080" \
  "the Wayland compositor on /tmp/wl: output DP-1 has no current mode"
at_start "a 0x0 mode" "output DP-1 mode=0x0*" "the Wayland compositor on /tmp/wl: output DP-1 reports the mode 0x0"
at_start "transform 9" "output DP-1 mode=1920x1080* transform=9" \
  "the Wayland compositor on /tmp/wl: output DP-1 reports the transform 9, not one of 0 to 7"

begin "later: an output that becomes unusable keeps the receivers' pair, with one line"
check "the stand-in serves a 16:9 output" start_standin 'output DP-1 mode=1920x1080*'
check "agent starts" start_agent bad
a_from=$(report_count a)
check "the mode becomes 0x0" reload 'output DP-1 mode=0x0*'
check "one line" wait_for 10000 says_line bad.err \
  "kestrin-agent: the screen changed, but the Wayland compositor on /tmp/wl: output DP-1 reports the mode 0x0; the receivers keep 16:9"
check "the transform becomes 9" reload 'output DP-1 mode=1280x1024* transform=9'
check "one line" wait_for 10000 says_line bad.err \
  "kestrin-agent: the screen changed, but the Wayland compositor on /tmp/wl: output DP-1 reports the transform 9, not one of 0 to 7; the receivers keep 16:9"
check "the output goes away" reload ''
check "one line" wait_for 10000 says_line bad.err \
  "kestrin-agent: the screen changed, but the Wayland compositor on /tmp/wl advertises no output; the receivers keep 16:9"
check "nothing sent meanwhile" reports_since a "$a_from"
check "a usable 5:4 output comes" reload 'output DP-2 mode=1280x1024*'
check "configured at 5:4" wait_for 10000 eval "[ \$(report_count a) -ge $((a_from + 2)) ]"
check "exactly once" reports_since a "$a_from" "80 01 02" "80 02 05 04"
check "three lines on stderr, no more" status_is "$(wc -l < /tmp/bad.err)" 3
stop_agent bad
check "agent stops with status 0" status_is $? 0
stop_standin

unplug a
finish
