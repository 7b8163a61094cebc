# Figures of the pen's mapping on a real Xorg (two monitors, the receiver's
# pen through udev and xf86-input-libinput) in the test VM on the build
# machine's root (xorg-vm-run.sh; scripts/perf-linux.sh runs it with the
# release build): over 10 plug-ins while the agent runs, the time from the
# receiver's creation to its read-back answered (its pen mapped and the
# receiver configured: the agent maps before it configures), and from X
# adding the pen's tool device at its first proximity to that device's
# matrix set by the agent; the agent's resident memory after the first and
# the last plug-in; then its context switches and memory over 10 idle seconds.
# The plug-in time is split at the hidraw "add" event as the kernel sends it
# and as udevd passes it on (after its rules ran for the receiver's devices),
# which is when the agent hears of it.
source "$(dirname "$0")/../support/linux-vm/xorg-lib.sh"

check "Xorg runs with two monitors" xorg_start
x-screen watch > /tmp/watch.out 2>&1 &
wait_for 10000 grep -q watching /tmp/watch.out
check "agent starts" start_agent perf
SYSTEMD_IGNORE_CHROOT=1 udevadm monitor --kernel --udev --subsystem-match=hidraw > /tmp/monitor.out 2>&1 &
monitor=$!
wait_for 10000 grep -q 'UDEV - the event' /tmp/monitor.out
: > /tmp/kernel.ms
: > /tmp/udevd.ms
: > /tmp/plug.ms
: > /tmp/tool.ms
for i in $(seq 10); do
  rm -f /tmp/times.log
  KESTRIN_UHID_TIMES=/tmp/times.log plug p 2b1d 0517
  wait_for 10000 grep -q '^read-back' /tmp/times.log
  awk '$1 == "created" { c = $2 } $1 == "read-back" { r = $2 } END { printf "%.2f\n", (r - c) / 1e6 }' /tmp/times.log >> /tmp/plug.ms
  # udevadm's times: CLOCK_MONOTONIC in seconds, as the tool's in nanoseconds.
  created=$(awk '$1 == "created" { print $2 }' /tmp/times.log)
  for source in KERNEL UDEV; do
    grep "^$source *\[.* add .*(hidraw)" /tmp/monitor.out | tail -n 1 |
      sed 's/^[A-Z]* *\[\([0-9.]*\)\].*/\1/' | awk -v c="$created" '{ printf "%.2f\n", $1 * 1000 - c / 1e6 }'
  done | { read -r k; read -r u; echo "$k" >> /tmp/kernel.ms; echo "$u" >> /tmp/udevd.ms; }
  watched=$(wc -l < /tmp/watch.out)
  pen_tool p
  # The tool device's id, then its matrix set (by the agent: nothing else runs).
  tool=$(x_devices p | awk -F'\t' '$2 ~ / Pen \(0\)$/ { print $1 }')
  wait_for 10000 eval "tail -n +$((watched + 1)) /tmp/watch.out | grep -q '^matrix $tool '"
  tail -n +$((watched + 1)) /tmp/watch.out | awk -v id="$tool" '$1 == "added" && $2 == id && !a { a = $3 }
    $1 == "matrix" && $2 == id && !m { m = $3 } END { printf "%.2f\n", (m - a) / 1e6 }' >> /tmp/tool.ms
  [ "$i" -eq 1 ] || [ "$i" -eq 10 ] && check "plug-in $i: the pen's corners are DUMMY0's" pen_lands p DUMMY0
  unplug p
  case $i in 1) rss1=$(sample | cut -d' ' -f1) ;; 10) rss10=$(sample | cut -d' ' -f1) ;; esac
done
echo "  plug-in to pen mapped and receiver configured (created to read-back answered): median $(median < /tmp/plug.ms) ms ($(sort -n /tmp/plug.ms | tr '\n' ' '))"
echo "    of which: to the kernel's hidraw add $(median < /tmp/kernel.ms) ms, to udevd's $(median < /tmp/udevd.ms) ms (medians)"
echo "  the pen's tool device added by X to its matrix set by the agent: median $(median < /tmp/tool.ms) ms ($(sort -n /tmp/tool.ms | tr '\n' ' '))"
echo "  agent's resident memory with mapping on: $rss1 kB after the first plug-in, $rss10 kB after the tenth"
check "every plug-in and tool device timed" eval '[ $(grep -c . /tmp/plug.ms) -eq 10 ] && [ $(grep -c . /tmp/tool.ms) -eq 10 ] && ! grep -q -- - /tmp/tool.ms'
idle_check "mapping the pen on X"
check "nothing on stderr" quiet perf
stop_agent perf
kill $monitor
xorg_stop
finish
