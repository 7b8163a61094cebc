# Measurements inside the VM: hot-plug latency, and the agent's memory and
# context switches while it waits.
. /test/lib.sh

sample() {  # resident kB, voluntary and involuntary context switches
  awk '/^VmRSS/ { r = $2 } /^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 }
       END { print r, v, n }' /proc/"$(cat /tmp/perf.apid)"/status
}

echo "clock source: $(cat /sys/devices/system/clocksource/clocksource0/current_clocksource)"
check "agent starts" start_agent perf --screen 1920x1080
set -- $(sample)
rss_ready=$1
check "20 plug-ins measured" kestrin-uhid measure 2b1d 0517 20
set -- $(sample)
rss0=$1 vol0=$2 invol0=$3
sleep 10
set -- $(sample)
rss1=$1 vol1=$2 invol1=$3
echo "agent resident memory: $rss_ready kB when ready, $rss0 kB after 20 plug-ins, $rss1 kB after 10 idle seconds"
echo "agent context switches over 10 idle seconds: voluntary $vol0 -> $vol1, involuntary $invol0 -> $invol1"
check "resident memory does not grow while idle" [ "$rss1" -le "$rss0" ]
check "no voluntary context switch while idle" [ "$vol1" -eq "$vol0" ]
check "nothing on stderr" quiet perf
stop_agent perf
finish
