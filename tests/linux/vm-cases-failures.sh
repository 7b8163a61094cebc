# Receivers that fail, nodes the agent may not open, and instances.
. /test/lib.sh

begin "each failing receiver gets one line saying what went wrong"
check "agent starts" start_agent ag --screen 1920x1080
# fault, then the exact line the agent must write for it on stderr
row() {
  fault=$1
  before=$(wc -l < /tmp/ag.err)
  plug f 2b1d 0517 "fault $fault"
  prefix="kestrin-agent: $(node f) (vid_2b1d&pid_0517): "
  if wait_for 10000 grep -qF "$prefix" /tmp/ag.err; then
    tail -n +$((before + 1)) /tmp/ag.err > /tmp/row.actual
  else
    echo "(no line)" > /tmp/row.actual
  fi
  echo "$prefix$2" > /tmp/row.expected
  if cmp -s /tmp/row.expected /tmp/row.actual; then
    echo "  ok   $fault"
  else
    echo "  FAIL $fault"; echo "  expected:"; sed 's/^/    |/' /tmp/row.expected
    echo "  written:"; sed 's/^/    |/' /tmp/row.actual
    failures=$((failures + 1))
  fi
  unplug f
}
row set-mode "the receiver refused the output-mode report (digitizer mode); the receiver reports output mode 0 (unknown), not 2 (digitizer)"
row set-ratio "the receiver refused the aspect-ratio report (16:9); the receiver reports aspect ratio 0:0, not 16:9"
row read-back "the receiver did not report its settings back; digitizer mode and aspect ratio 16:9 are not confirmed"
row wrong-mode "the receiver reports output mode 1 (mouse), not 2 (digitizer)"
row wrong-width "the receiver reports aspect ratio 17:9, not 16:9"
row wrong-height "the receiver reports aspect ratio 16:10, not 16:9"
plug g 2b1d 0517
check "a sound receiver afterwards is confirmed" wait_for 10000 says ag.out "configured $(node g) (vid_2b1d&pid_0517)"
unplug g

begin "a second instance says so and ends with status 1"
kestrin-agent --screen 1920x1080 > /tmp/second.out 2> /tmp/second.err
check "exit status 1" status_is $? 1
check "says another one runs" \
  says_line second.err "kestrin-agent: another kestrin-agent is already running for this user (/tmp/run-root/kestrin-agent.lock)"

begin "another user's agent is not a second instance; a node it may not open is named with the udev rule"
plug p 2b1d 0517
plug q 3a52 4c19
chmod 600 "$(node p)"
chmod 666 "$(node q)"
mkdir -p /tmp/run-1000 && chown 1000:1000 /tmp/run-1000 && chmod 700 /tmp/run-1000
XDG_RUNTIME_DIR=/tmp/run-1000 kestrin-uhid as-user 1000 1000 /bin/kestrin-agent --screen 1920x1080 \
  > /tmp/user.out 2> /tmp/user.err &
echo $! > /tmp/user.apid
check "user 1000's agent starts beside root's" wait_for 10000 says user.out "ready, waiting"
check "the closed node is named, with the rule that opens it" \
  says_line user.err "kestrin-agent: no permission to open $(node p) (vid_2b1d&pid_0517); the udev rule 70-kestrin-pen.rules (in /usr/lib/udev/rules.d or /etc/udev/rules.d) gives the logged-in user access to listed receivers: install it, then plug the receiver in again"
check "one line for it, nothing else" status_is "$(wc -l < /tmp/user.err)" 1
check "the open node is still configured" says user.out "configured $(node q) (vid_3a52&pid_4c19)"
stop_agent user
check "user 1000's agent stops with status 0" status_is $? 0
unplug p; unplug q

begin "SIGTERM ends the agent cleanly, and a new one starts at once"
stop_agent ag TERM
check "status 0 after SIGTERM" status_is $? 0
check "says why it stops" says ag.out "SIGTERM received, stopping"
check "a new agent starts at once" start_agent ag2 --screen 1920x1080
stop_agent ag2 INT
check "status 0 after SIGINT" status_is $? 0

begin "a killed agent leaves no stale lock"
check "agent starts" start_agent k1 --screen 1920x1080
stop_agent k1 KILL
check "SIGKILL" status_is $? 137
check "the next agent starts" start_agent k2 --screen 1920x1080
check "nothing on stderr" quiet k2
stop_agent k2

begin "without XDG_RUNTIME_DIR the lock goes to /tmp, and the agent says so"
(unset XDG_RUNTIME_DIR; exec kestrin-agent --screen 1920x1080 > /tmp/nx.out 2> /tmp/nx.err) &
echo $! > /tmp/nx.apid
check "agent starts" wait_for 10000 says nx.out "ready, waiting"
check "names the lock file it uses" \
  says_line nx.err "kestrin-agent: XDG_RUNTIME_DIR is not set; using the lock file /tmp/kestrin-agent-0.lock"
check "a second one finds that lock" \
  sh -c 'unset XDG_RUNTIME_DIR; kestrin-agent --screen 1920x1080 >/dev/null 2>&1; [ $? -eq 1 ]'
stop_agent nx

finish
