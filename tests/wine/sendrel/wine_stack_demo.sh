# Inside the test VM, for scripts/windows-vm-demo.sh: the real Sendrel.exe
# under Wine with Wine's own HID stack, one receiver attached before it starts
# and one plugged in while it runs, each made through the kernel's /dev/uhid.
# Shows and checks each receiver's settings; the exit status is the number of
# failed checks.
source "$(dirname "$0")/../../support/wine/wine-in-vm.sh"

show_texts() {  # FROM-LINE: the agent's debugger texts, one call per line
  tail -n +"$1" "$AGENT_DIR/demo.log" | while IFS= read -r line; do
    case "$line" in
    text\ *)
      t=${line#text * \"}
      t=${t%\"}
      t=${t//\\n/}
      t=${t//\\\\/\\}
      printf '    %s\n' "$t"
      ;;
    esac
  done
}
configured() {  # NAME: 80 01 01 and 80 02 aa 60, read back once, kept
  reports_are "$1" "80 01 01" "80 02 aa 60" && has_setting "$1" "read-backs 1" &&
    has_setting "$1" "mode 1" && has_setting "$1" "width 170" && has_setting "$1" "height 96"
}

echo "Starting Wine in the VM on a 1366x768 virtual screen; no DLL of ours: Wine's own"
echo "setupapi.dll, hid.dll and HID drivers, with udevd feeding its HID bus..."
require "Wine's server starts" wine_vm_start
require "nothing of ours between the agent and Wine" no_ours_loaded

plug first 2b1d 0517
echo
echo "Receiver 1, vid_2b1d&pid_0517, $(node first) (made through /dev/uhid), attached before the agent starts:"
settings /tmp/first.state before:
echo
echo "Starting Sendrel.exe 1 (the built-in list); Wine's session starts with it, which takes a while under TCG..."
agent_start demo 1
require "the agent started" agent_started demo 180
within 180 read_back first
echo "  its debugger output during start-up:"
show_texts 1
seen=$(wc -l <"$AGENT_DIR/demo.log")
settings /tmp/first.state after:
check "receiver 1 configured at start: mouse mode, 170:96, read back once" configured first

plug second 3a52 4c19
echo
echo "Plugging in receiver 2, vid_3a52&pid_4c19, $(node second); Wine's plug and play tells the agent"
within 60 read_back second
echo "  the agent's debugger output for the arrival:"
show_texts $((seen + 1))
echo "  receiver 2, then receiver 1:"
settings /tmp/second.state after:
settings /tmp/first.state still:
check "receiver 2 configured on its arrival" configured second
check "receiver 1 left as it was" configured first

echo
echo "Closing the agent (WM_CLOSE)..."
agent_close
echo "  Sendrel.exe ended with exit code $AGENT_EXIT"
check "exit code 0" status_is "$AGENT_EXIT" 0
unplug first
unplug second
wine_vm_finish
