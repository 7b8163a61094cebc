# Figures of the pen's mapping on a real Xorg (two monitors, the receiver's
# pen through udev and xf86-input-libinput) in the test VM on the build
# machine's root (xorg-vm-run.sh; scripts/perf-linux.sh runs it with the
# release build): over 10 plug-ins while the agent runs, the time from the
# receiver's creation to its read-back answered (its pen mapped and the
# receiver configured: the agent maps before it configures; and, for
# comparison, with --no-map), and from X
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
SYSTEMD_IGNORE_CHROOT=1 udevadm monitor --kernel --udev --subsystem-match=hidraw > /tmp/monitor.out 2>&1 &
monitor=$!
wait_for 10000 grep -q 'UDEV - the event' /tmp/monitor.out

# 10 plug-ins while the agent (/tmp/perf.apid) runs: the plug-in times in
# /tmp/plug.ms, split in /tmp/kernel.ms, /tmp/udevd.ms and /tmp/agent.ms
# (udevd's event to the read-back); with MAPS, the tool devices' times in
# /tmp/tool.ms, the pen's corners checked at the first and last plug-in, and
# the agent's resident memory after them in rss1 and rss10.
plug_ins() {  # [MAPS]
  : > /tmp/plug.ms; : > /tmp/kernel.ms; : > /tmp/udevd.ms; : > /tmp/agent.ms; : > /tmp/tool.ms; : > /tmp/xadded.ms
  for i in $(seq 10); do
    rm -f /tmp/times.log
    KESTRIN_UHID_TIMES=/tmp/times.log plug p 2b1d 0517
    wait_for 10000 grep -q '^read-back' /tmp/times.log
    # udevadm's times are CLOCK_MONOTONIC in seconds, the tool's in nanoseconds.
    created=$(awk '$1 == "created" { print $2 }' /tmp/times.log)
    readback=$(awk '$1 == "read-back" { print $2 }' /tmp/times.log)
    awk -v c="$created" -v r="$readback" 'BEGIN { printf "%.2f\n", (r - c) / 1e6 }' >> /tmp/plug.ms
    for source in KERNEL UDEV; do
      grep "^$source *\[.* add .*(hidraw)" /tmp/monitor.out | tail -n 1 | sed 's/^[A-Z]* *\[\([0-9.]*\)\].*/\1/'
    done | { read -r k; read -r u
      awk -v c="$created" -v r="$readback" -v k="$k" -v u="$u" 'BEGIN {
        printf "%.2f\n", k * 1000 - c / 1e6 >> "/tmp/kernel.ms"; printf "%.2f\n", u * 1000 - c / 1e6 >> "/tmp/udevd.ms"
        printf "%.2f\n", r / 1e6 - u * 1000 >> "/tmp/agent.ms" }'; }
    # When X had added the receiver's device (its first device added since).
    within 10 eval "awk -v c=$created '\$1 == \"added\" && \$3 > c' /tmp/watch.out | grep -q ."
    awk -v c="$created" '$1 == "added" && $3 > c && !a { a = $3 } END { printf "%.2f\n", (a - c) / 1e6 }' \
      /tmp/watch.out >> /tmp/xadded.ms
    if [ -n "${1:-}" ]; then
      watched=$(wc -l < /tmp/watch.out)
      pen_tool p
      # The tool device's id, then its matrix set (by the agent: nothing else runs).
      tool=$(tool_device p)
      wait_for 10000 eval "tail -n +$((watched + 1)) /tmp/watch.out | grep -q '^matrix $tool '"
      tail -n +$((watched + 1)) /tmp/watch.out | awk -v id="$tool" '$1 == "added" && $2 == id && !a { a = $3 }
        $1 == "matrix" && $2 == id && !m { m = $3 } END { printf "%.2f\n", (m - a) / 1e6 }' >> /tmp/tool.ms
      [ "$i" -eq 1 ] || [ "$i" -eq 10 ] && check "plug-in $i: the pen's corners are DUMMY0's" pen_lands p DUMMY0
    fi
    unplug p
    case $i in 1) rss1=$(sample | cut -d' ' -f1) ;; 10) rss10=$(sample | cut -d' ' -f1) ;; esac
  done
  check "every plug-in timed" eval '[ $(grep -c . /tmp/plug.ms) -eq 10 ]'
}

begin "with --no-map, for comparison"
check "agent starts" start_agent perf --no-map
plug_ins
echo "  plug-in to receiver configured (created to read-back answered): $(spread /tmp/plug.ms)"
echo "    the agent's part, from udevd's hidraw add event: $(spread /tmp/agent.ms)"
echo "    X had added the receiver's device: $(spread /tmp/xadded.ms) after plug-in"
stop_agent perf

begin "mapping the pen"
check "agent starts" start_agent perf
plug_ins maps
echo "  plug-in to pen mapped and receiver configured (created to read-back answered): $(spread /tmp/plug.ms)"
echo "    to the kernel's hidraw add event: median $(median < /tmp/kernel.ms) ms; to udevd's: median $(median < /tmp/udevd.ms) ms"
echo "    the agent's part, from udevd's event: $(spread /tmp/agent.ms)"
echo "    X had added the receiver's device: $(spread /tmp/xadded.ms) after plug-in"
echo "  the pen's tool device added by X to its matrix set by the agent: $(spread /tmp/tool.ms)"
echo "  agent's resident memory with mapping on: $rss1 kB after the first plug-in, $rss10 kB after the tenth"
check "every tool device timed" eval '[ $(grep -c . /tmp/tool.ms) -eq 10 ] && ! grep -q -- - /tmp/tool.ms'
idle_check "mapping the pen on X"
check "nothing on stderr" quiet perf
stop_agent perf
kill $monitor
xorg_stop
finish
