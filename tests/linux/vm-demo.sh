# The demo, inside the VM: kestrin-agent configuring a receiver attached
# before it starts and one plugged in while it runs.
. /test/lib.sh

# Writes a receiver's starting settings (STATE-LINE...) and shows them.
prepare() {  # NAME STATE-LINE...
  d_name=$1
  shift
  : > /tmp/$d_name.preset
  for line in "$@"; do echo "$line" >> /tmp/$d_name.preset; done
}
settings() {  # FILE LABEL
  mode=$(sed -n 's/^mode //p' "$1")
  case $mode in
    0) mode="not set" ;;
    1) mode="mouse" ;;
    2) mode="digitizer" ;;
  esac
  printf '     %-7s output mode %-10s aspect ratio %s:%s\n' "$2" "$mode" \
    "$(sed -n 's/^width //p' "$1")" "$(sed -n 's/^height //p' "$1")"
}
agent_lines() { tail -n +$(($1 + 1)) /tmp/ag.out | sed 's/^/       | /'; }

echo
echo "kestrin-agent in a virtual machine (Linux $(uname -r)); pen receivers are plugged in through /dev/uhid"
echo
echo "1. A receiver vid_2b1d&pid_0517 is attached before the agent starts."
prepare a "mode 1" "width 4" "height 3"
settings /tmp/a.preset before:
plug a 2b1d 0517 "mode 1" "width 4" "height 3"
echo "   The agent starts (kestrin-agent --screen 1920x1080):"
start_agent ag --screen 1920x1080 || echo "   (the agent did not say it was ready)"
agent_lines 0
settings /tmp/a.state after:

echo
echo "2. A receiver vid_3a52&pid_4c19 is plugged in while the agent runs."
prepare b "mode 1" "width 8" "height 5"
settings /tmp/b.preset before:
seen=$(wc -l < /tmp/ag.out)
plug b 3a52 4c19 "mode 1" "width 8" "height 5"
wait_for 10000 says ag.out "$(node b) (vid_3a52&pid_4c19)"
agent_lines "$seen"
settings /tmp/b.state after:

echo
echo "3. The agent is stopped (SIGTERM)."
seen=$(wc -l < /tmp/ag.out)
stop_agent ag
echo "   exit status $?"
agent_lines "$seen"
echo
digitizer_16_9() { has_setting $1 "mode 2" && has_setting $1 "width 16" && has_setting $1 "height 9"; }
check "receiver 1 in digitizer mode at 16:9" digitizer_16_9 a
check "receiver 2 in digitizer mode at 16:9" digitizer_16_9 b
unplug a
unplug b
finish
