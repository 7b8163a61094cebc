# Measurements inside the VM on sway (headless on the build machine, reached
# over virtio-serial): the time from a mode change to the last attached
# receiver verified, with 1 and 4 receivers (medians of 10), and the agent's
# memory and context switches while it waits on the compositor's socket.
. /test/lib.sh

require "sway and its IPC" eval 'start_wayland sway && start_sway_commands'
export WAYLAND_DISPLAY=wayland-0

: > /tmp/verified.log
for count in 1 4; do
  begin "sway, $count receiver(s): 10 mode changes"
  sway_output "HEADLESS-1 mode 1920x1080"
  perf_plug $count
  check "agent starts" start_agent perf --devices /tmp/perf-list
  : > /tmp/mode.ms
  for size in 1280x1024 1920x1080 1280x1024 1920x1080 1280x1024 1920x1080 1280x1024 1920x1080 1280x1024 1920x1080; do
    sway_output "HEADLESS-1 mode $size"
    after "$(tail -n 1 /tmp/sway.out | awk '{ print $2 }')" $count >> /tmp/mode.ms
  done
  echo "  sway mode change to the last of $count receiver(s) verified: $(spread /tmp/mode.ms)"
  check "every change reached every receiver" eval '! grep -q 999999 /tmp/mode.ms'
  [ $count -eq 4 ] && idle_check "following sway"
  check "nothing on stderr" quiet perf
  stop_agent perf
  perf_unplug $count
done
finish
