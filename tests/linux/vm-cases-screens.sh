# The main screen on the console (a QEMU display device with the kernel's
# bochs DRM driver, no display server) and on weston, an older compositor
# (wl_output version 3 without names, xdg_output version 2) running headless
# on the build machine with one 1280x1024 output turned 90°.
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

unplug a
finish
