#!/usr/bin/env bash
# What `cmake --install` puts in place for the Linux agent:
#   install-check.sh BUILD_DIR
set -u
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
check() {
  local desc=$1
  shift
  if "$@"; then echo "ok   $desc"; else echo "FAIL $desc"; failures=$((failures + 1)); fi
}
DESTDIR="$root" cmake --install "$build" --prefix /usr --component linux-agent > "$root.log" 2>&1
check "installs" test $? -eq 0 -a -x "$root/usr/bin/kestrin-agent"
rules=$root/usr/lib/udev/rules.d/70-kestrin-pen.rules
unit=$root/usr/lib/systemd/user/kestrin-agent.service
check "udev rule in /usr/lib/udev/rules.d" test -f "$rules"
for vidpid in 3A52:4C19 2B1D:0517 2B1D:0003; do
  check "udev rule tags $vidpid uaccess" \
    grep -qxF "SUBSYSTEM==\"hidraw\", SUBSYSTEMS==\"hid\", KERNELS==\"*:$vidpid.*\", TAG+=\"uaccess\"" "$rules"
done
check "udev rule has nothing else" test "$(grep -cv '^#\|^$' "$rules")" -eq 3
check "user unit starts the installed program" grep -qx "ExecStart=/usr/bin/kestrin-agent" "$unit"
check "user unit comes with the graphical session" grep -qx "WantedBy=graphical-session.target" "$unit"
rm -f "$root.log"
exit $failures
