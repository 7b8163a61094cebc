# What start-mutter.sh and start-kwin.sh share: a private desktop session in
# a state folder, run as an unprivileged user (compositors refuse root or
# should not run as it), with its own runtime folder and session bus.
#
# STATE/run      the session's XDG_RUNTIME_DIR (0700, the user's)
# STATE/home     its HOME
# STATE/run/bus  the session bus socket (dbus-daemon, our own configuration:
#                any user may connect, nothing is activated)
# STATE/pids     what stop ends, one process ID a line
# STATE/*.log    what each program wrote
# Sourced; the caller sets session_name (for messages).

session_fail() {
  echo "$session_name: $*" >&2
  exit 1
}

# session_prepare STATE USER: makes the folders, owned by USER.
session_prepare() {
  state=$1
  session_user=$2
  id "$session_user" > /dev/null 2>&1 || session_fail "no user $session_user"
  [ -e "$state/pids" ] && session_fail "$state holds a running session; stop it first"
  mkdir -p "$state/run" "$state/home" || session_fail "cannot make $state"
  state=$(cd "$state" && pwd)
  chmod 755 "$state"
  chmod 700 "$state/run"
  if [ "$(id -u)" -eq 0 ]; then
    chown "$session_user:$(id -gn "$session_user")" "$state/run" "$state/home"
  fi
  if [ "$(id -u)" -eq 0 ] && [ "$session_user" != root ] &&
    ! setpriv --reuid="$session_user" --regid="$(id -g "$session_user")" --clear-groups test -x "$state/run"; then
    session_fail "$session_user cannot reach $state (a folder above it is closed to that user)"
  fi
  : > "$state/pids"
}

# session_run LOG COMMAND...: starts COMMAND as the session's user with the
# session's environment, in the background; its ID goes to STATE/pids and
# to $session_pid.
session_run() {
  local log=$1
  shift
  local as=()
  if [ "$(id -u)" -eq 0 ] && [ "$session_user" != root ]; then
    as=(setpriv --reuid="$session_user" --regid="$(id -g "$session_user")" --clear-groups)
  fi
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$state/home" XDG_RUNTIME_DIR="$state/run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$state/run/bus" ${session_extra_env[@]+"${session_extra_env[@]}"} \
    "${as[@]}" "$@" > "$state/$log" 2>&1 &
  session_pid=$!
  echo "$session_pid" >> "$state/pids"
}

# session_bus: starts the session bus and waits until it answers.
session_bus() {
  command -v dbus-daemon > /dev/null || session_fail "dbus-daemon is not installed (Debian: dbus-daemon)"
  cat > "$state/bus.conf" << EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$state/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  session_run bus.log dbus-daemon --config-file="$state/bus.conf" --nofork
  session_wait 30 "the session bus" session_bus_answers
}

session_bus_answers() {
  dbus-send --bus="unix:path=$state/run/bus" --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetId > /dev/null 2>&1
}

# session_owns NAME: whether NAME has an owner on the session bus.
session_owns() {
  dbus-send --bus="unix:path=$state/run/bus" --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2> /dev/null | grep -q 'boolean true'
}

# session_wait SECONDS WHAT COMMAND...: until COMMAND succeeds; fails naming
# WHAT, with the end of the logs, when it does not in time or a program of
# the session has ended.
session_wait() {
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds)) pid
  while ! "$@"; do
    while read -r pid; do
      session_alive "$pid" && continue
      session_logs
      session_stop
      session_fail "a program of the session ended before $what was ready"
    done < "$state/pids"
    if [ "$SECONDS" -ge "$end" ]; then
      session_logs
      session_stop
      session_fail "$what was not ready after $seconds s"
    fi
    sleep 0.05
  done
}

session_logs() {
  local log
  for log in "$state"/*.log; do
    echo "--- $log (last lines)" >&2
    tail -n 15 "$log" >&2
  done
}

# session_print: what a client needs, as NAME=VALUE lines.
session_print() {
  echo "WAYLAND_DISPLAY=$state/run/wayland-0"
  echo "DBUS_SESSION_BUS_ADDRESS=unix:path=$state/run/bus"
  echo "XDG_RUNTIME_DIR=$state/run"
}

# session_stop [STATE]: ends the session's programs, last started first
# (SIGTERM, SIGKILL after 10 s), and removes STATE/pids.
session_stop() {
  [ $# -gt 0 ] && state=$1
  [ -f "$state/pids" ] || return 0
  local pid
  for pid in $(tac "$state/pids"); do
    kill -TERM "$pid" 2> /dev/null || continue
    for _ in $(seq 1000); do session_alive "$pid" || break; sleep 0.01; done
    session_alive "$pid" && kill -KILL "$pid" 2> /dev/null
  done
  rm -f "$state/pids"
}

# session_alive PID: the process runs (an ended one that its new parent has
# not yet reaped counts as ended).
session_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2> /dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
