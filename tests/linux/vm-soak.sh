# Endurance: a receiver plugged in and out again and again while a second one
# stays attached; every cycle must end in a verified configuration, and the
# agent's memory, descriptors and uevent socket must not grow. The number of
# cycles comes from /test/soak-cycles (scripts/soak-linux.sh), else 50.
. /test/lib.sh

cycles=$(cat /test/soak-cycles 2>/dev/null || echo 50)
begin "$cycles plug-in/unplug cycles, with a second receiver attached throughout"
plug s 3a52 4c19
require "agent starts" start_agent soak --screen 1920x1080
check "the attached receiver is configured at start" reports_are s "80 01 02" "80 02 10 09"
kestrin-uhid soak 2b1d 0517 "$cycles" "$(cat /tmp/soak.apid)" 16 9 > /tmp/cycles.log
rc=$?
sed 's/^/  /' /tmp/cycles.log
check "every cycle ended in a verified configuration" status_is $rc 0
check "the agent is alive" kill -0 "$(cat /tmp/soak.apid)"
check "one line per configuration, all confirmed" \
  status_is "$(grep -c 'confirmed by the receiver' /tmp/soak.out)" $((cycles + 1))
check "nothing on stderr" quiet soak
check "the attached receiver was not disturbed" eval 'reports_are s "80 01 02" "80 02 10 09" && has_setting s "read-backs 1"'
# "after cycle N: agent resident R kB, D descriptors, uevent socket Q bytes queued, X dropped"
figures() { grep "^after cycle $1:" /tmp/cycles.log | tr -cs '0-9' ' '; }
set -- $(figures 10)
rss10=$2 fds10=$3 queued10=$4 dropped10=$5
set -- $(figures "$cycles")
check "descriptors after the last cycle as after the tenth" status_is "$3" "$fds10"
check "nothing queued or dropped on the uevent socket" eval "[ $4 -eq 0 ] && [ $5 -eq 0 ] && [ $queued10 -eq 0 ] && [ $dropped10 -eq 0 ]"
# Allocators keep a little; 1,000 cycles leaking even 64 bytes each would
# show. AddressSanitizer's own allocator grows for a while whatever the
# program does (its leak check at exit speaks for that build), so the memory
# is compared in the optimised build, which scripts/soak-linux.sh runs.
if grep -q libasan /proc/"$(cat /tmp/soak.apid)"/maps; then
  echo "  note: resident memory not compared in a build with AddressSanitizer (scripts/soak-linux.sh compares it)"
else
  check "resident memory within 64 kB of the tenth cycle's" eval "[ $2 -le $((rss10 + 64)) ]"
fi
stop_agent soak
check "the agent stops with status 0" status_is $? 0
check "nothing on stderr at exit either (no leak found)" quiet soak
unplug s
finish
