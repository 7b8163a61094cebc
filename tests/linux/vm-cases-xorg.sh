# The pen's mapping on a real Xorg, in the test VM on the build machine's root
# (tests/support/linux-vm/xorg-vm-run.sh): two 1920x1080 monitors side by
# side, the receiver's pen an X tablet through udev and xf86-input-libinput,
# and where the pen's corners put the X pointer.
source "$(dirname "$0")/../support/linux-vm/xorg-lib.sh"

begin "Xorg with two monitors side by side and the receiver's pen"
check "Xorg runs with DUMMY0 at 0,0 and DUMMY1 at 1920,0, no primary" xorg_start
plug r 2b1d 0517
check "the receiver's pen is an event node" eval '[ -n "$(event_nodes r)" ]'
check "X makes the pen's tool device at its first proximity" pen_tool r
x_devices r | sed 's/^/  /'

begin "the rig itself, without the agent"
check "unmapped, the pen spans both monitors (its corners are the root window's)" pen_lands r root
for d in $(x_devices r | awk -F'\t' '$2 ~ / Pen \(0\)$/ { print $1 }'); do x-screen matrix "$d" DUMMY0; done
check "with the tool's matrix set to DUMMY0 as xinput does, it lands on DUMMY0" pen_lands r DUMMY0
for d in $(x_devices r | awk -F'\t' '$2 ~ / Pen \(0\)$/ { print $1 }'); do x-screen matrix "$d" identity; done
unplug r

xorg_stop
finish
