# With udevd running: the installed udev rule gives the listed receivers'
# nodes the uaccess tag, and the agent, running as a user, acts on udevd's
# events, which come after udevd has set the node's access rights.
. /test/lib.sh

mkdir -p /run /lib/systemd /etc/udev/rules.d
mount -t tmpfs run /run
ln -s /bin/udevadm /lib/systemd/systemd-udevd
cp /test/70-kestrin-pen.rules /etc/udev/rules.d/
# On a desktop, logind turns the uaccess tag into an access right for the
# user at the seat; here a mode stands in for it.
echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", MODE="0666"' > /etc/udev/rules.d/99-seat-user-access.rules
export SYSTEMD_PAGER=

begin "udevd starts"
/lib/systemd/systemd-udevd --daemon > /tmp/udevd.log 2>&1
check "its control socket appears" wait_for 10000 test -S /run/udev/control

tagged() { udevadm info --query=property "$(node $1)" | grep -qx 'CURRENT_TAGS=:uaccess:'; }
mode_of() { ls -l "$(node $1)" | cut -c1-10; }

begin "the agent, as user 1000, configures receivers plugged in under udevd"
mkdir -p /tmp/run-1000 && chown 1000:1000 /tmp/run-1000 && chmod 700 /tmp/run-1000
XDG_RUNTIME_DIR=/tmp/run-1000 kestrin-uhid as-user 1000 1000 /bin/kestrin-agent --screen 1920x1080 \
  > /tmp/user.out 2> /tmp/user.err &
echo $! > /tmp/user.apid
check "agent starts and listens to udevd" wait_for 10000 says user.out "ready, waiting for receivers (udev events)"
for model in "a 2b1d 0517" "b 3a52 4c19" "c 2b1d 0003"; do
  set -- $model
  plug "$1" "$2" "$3"
  check "vid_$2&pid_$3: configured" wait_for 10000 says user.out "configured $(node $1) (vid_$2&pid_$3)"
  check "vid_$2&pid_$3: exact reports" reports_are "$1" "80 01 02" "80 02 10 09"
  check "vid_$2&pid_$3: node tagged uaccess by the rule" tagged "$1"
done
plug u 1234 5678
udevadm settle -t 10
check "an unlisted receiver's node is not tagged" eval '! tagged u'
check "and stays closed to the user" test "$(mode_of u)" = "crw-------"
check "nothing on stderr (no node was opened before its access was set)" quiet user
stop_agent user
check "agent stops with status 0" status_is $? 0
unplug a; unplug b; unplug c; unplug u

finish
