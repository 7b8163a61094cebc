# With udevd running: the package's maintainer scripts put the udev rule in
# force for receivers already plugged in (and take it back on removal), the
# rule gives the listed receivers' nodes the uaccess tag, and the agent,
# running as a user, acts on udevd's events, which come after udevd has set
# the node's access rights.
. /test/lib.sh

mkdir -p /run /lib/systemd /etc/udev/rules.d /usr/lib/udev/rules.d
ln -s /usr/lib/udev /lib/udev  # as on Debian, where /lib is /usr/lib
mount -t tmpfs run /run
ln -s /bin/udevadm /lib/systemd/systemd-udevd
printf 'root:x:0:0::/:/bin/sh\nuser:x:1000:1000::/tmp:/bin/sh\n' > /etc/passwd
printf 'root:x:0:\nuser:x:1000:\n' > /etc/group
# systemd is not here: a stand-in notes what the scripts ask of it, and says
# that user 1000's graphical session is up.
cat > /bin/systemctl <<'STUB'
#!/bin/sh
echo "$*" >> /tmp/systemctl.log
case "$*" in *is-active*) [ "$3" = user@ ] ;; esac
STUB
chmod 755 /bin/systemctl
mkdir -p /run/user/1000 && chown 1000:1000 /run/user/1000
# On a desktop, logind turns the uaccess tag into an access right for the
# user at the seat; here a mode stands in for it.
echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", MODE="0666"' > /etc/udev/rules.d/99-seat-user-access.rules
export SYSTEMD_PAGER=

begin "udevd starts"
/lib/systemd/systemd-udevd --daemon > /tmp/udevd.log 2>&1
require "its control socket appears" wait_for 10000 test -S /run/udev/control

tagged() { udevadm info --query=property "$(node $1)" | grep -qx 'CURRENT_TAGS=:uaccess:'; }
mode_of() { ls -l "$(node $1)" | cut -c1-10; }
called() { grep -qxF -- "$1" /tmp/systemctl.log || { echo "  systemctl was asked:"; sed 's/^/    /' /tmp/systemctl.log; return 1; }; }

begin "installing the package: a receiver plugged in before it gets the rule's access at once"
plug r 2b1d 0517
plug o 1234 9999
udevadm settle -t 10
check "before: not tagged" eval '! tagged r'
cp /test/70-kestrin-pen.rules /usr/lib/udev/rules.d/
sh /test/postinst configure
check "postinst ends with status 0" status_is $? 0
udevadm settle -t 10
check "the listed receiver's node is tagged uaccess" tagged r
check "and open to the user" test "$(mode_of r)" = "crw-rw-rw-"
check "an unlisted receiver's node is not" eval '! tagged o'
check "the user unit is enabled for every user" called "--global enable kestrin-agent.service"
check "a running graphical session starts the agent now" called "--user -M user@ start kestrin-agent.service"
unplug r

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

begin "removing the package takes both back"
plug r 2b1d 0517
udevadm settle -t 10
check "a listed receiver plugged in is tagged" tagged r
: > /tmp/systemctl.log
sh /test/prerm remove
check "prerm ends with status 0" status_is $? 0
rm /usr/lib/udev/rules.d/70-kestrin-pen.rules
sh /test/postrm remove
check "postrm ends with status 0" status_is $? 0
udevadm settle -t 10
check "the receiver still plugged in loses the tag" eval '! tagged r'
check "the user unit is disabled for every user" called "--global disable kestrin-agent.service"
check "running agents are stopped" called "--user -M user@ stop kestrin-agent.service"
check "the note of nodes is gone" test ! -e /run/kestrin-agent-nodes
unplug r; unplug o

finish
