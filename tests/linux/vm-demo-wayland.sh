# The demo's Wayland part, inside the VM: kestrin-agent on a sway session (sway
# runs headless on the build machine), configuring a receiver at start and
# following a mode change made as the display settings would make it.
. /test/lib.sh
{ start_wayland sway && start_sway_commands; } > /dev/null 2>&1 || echo "(sway could not be reached)"
export WAYLAND_DISPLAY=wayland-0

agent_lines() { agent_lines_of wl.out "$1"; }

echo
echo "6. A Wayland session: sway with one 1920x1080 output (WAYLAND_DISPLAY=wayland-0)."
plug c 2b1d 0517 "mode 1" "width 4" "height 3"
settings /tmp/c.state before:
start_agent wl || echo "   (the agent did not say it was ready)"
agent_lines 0
settings /tmp/c.state after:

echo
echo "7. The output's mode becomes 1280x1024 (sway's command "output HEADLESS-1 mode 1280x1024")."
seen=$(wc -l < /tmp/wl.out)
sway_output "HEADLESS-1 mode 1280x1024" || echo "   (sway did not change the mode)"
wait_for 10000 says wl.out "configured $(node c) (vid_2b1d&pid_0517): digitizer mode, aspect ratio 5:4"
agent_lines "$seen"
settings /tmp/c.state after:
stop_agent wl > /dev/null
echo
digitizer_5_4() { has_setting $1 "mode 2" && has_setting $1 "width 5" && has_setting $1 "height 4"; }
check "the receiver on sway in digitizer mode at 5:4 after the mode change" digitizer_5_4 c
unplug c
finish
