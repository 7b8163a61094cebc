# The real Sendrel.exe against a HID stack we did not write: Wine's own
# setupapi.dll, hid.dll and HID drivers over receivers made through the
# kernel's /dev/uhid, in the test VM (the test sendrel_wine_stack runs it
# through tests/support/wine/wine-vm-run.sh). First the same SetupAPI and HID
# calls as the agent's, right and wrong, through this stack (hidprobe), for
# comparison with the emulated DLLs; then the agent, with exact debugger texts
# and report bytes, as the other agent tests compare them. The rows that every
# later one needs (`require`: Wine's server, nothing of ours in the way, the
# probe's receiver seen through Wine's HID bus, each agent started and still
# running) end the table when they fail.
#   wine_stack.sh EXPECTED-PROBE-OUTPUT
source "$(dirname "$0")/../../support/wine/wine-in-vm.sh"
probe_expected=$1

begin "Wine with its HID bus on udev"
require "Wine's server starts" wine_vm_start
require "nothing of ours between the agent and Wine" no_ours_loaded

# The screen is 1366x768 (170:96); Wine has no pen input platform, so the
# agent chooses mouse mode (1).
MODE='80 01 01'
RATIO='80 02 aa 60'
SET_MODE_FAILED=' Failed to communicate with device via HID SetCommandToDevice 0\n'
SET_RATIO_FAILED='Failed to communicate with device via HID SetCommandToDevice 1\n'
WRONG_MODE='Failed to communicate with device HidD_GetFeature\n'
WRONG_RATIO='Aspect ratio is incorrect 1 \n'

begin "the agent's calls, right and wrong, through Wine's stack"
# The receivers attached now (this one, and the next case's) are all found by
# Wine's HID bus in one pass when its session starts, with the first program:
# the probe runs again until its receiver is there, so that the agent, started
# afterwards, hears of no receiver attached before it.
plug probe 1234 0001
plug a 2b1d 0517
plug b 3a52 4c19
plug u 1234 5678
require "the probe's receiver found" probe_sees 'vid_1234&pid_0001'
{ echo "receiver:"; cat /tmp/probe.state; } >>probe.txt
probe_as_expected() { diff "$probe_expected" probe.txt >probe.diff && return 0; sed 's/^/    /' probe.diff; return 1; }
check "what each call gave back, as expected ($probe_expected)" probe_as_expected
unplug probe

begin "two listed receivers at start (built-in list) and an unlisted one"
# (The start-up pass runs once the agent has registered for arrivals.)
agent_start built 1
require "the agent started" agent_started built
check "first listed receiver configured" within 120 read_back a
check "second listed receiver configured" within 60 read_back b
check "exact reports, one read-back (a)" reports_are a "$MODE" "$RATIO"
check "exact reports, one read-back (b)" reports_are b "$MODE" "$RATIO"
check "read-backs (a)" has_setting a "read-backs 1"
check "read-backs (b)" has_setting b "read-backs 1"
want built "$(message_text 'param 1 \n')" "$(message_text 'Visat ver')" \
  "$(message_text 'vid_3a52&pid_4c19')" "$(message_text 'vid_2b1d&pid_0517')" "$(message_text 'vid_2b1d&pid_0003')"
check "start-up texts" texts_are built

begin "a receiver plugged in while the agent runs"
plug c 2b1d 0003
check "configured on its arrival" within 60 read_back c
check "exact reports" reports_are c "$MODE" "$RATIO"
want built "$(arrival_text 2b1d 0003)"
check "the arrival's path" texts_are built
check "the unlisted receiver received nothing" untouched u
unplug a
unplug b
unplug c

# One receiver at a time, of a listed model, each with its fault. TEXTS and
# REPORTS name the variables above, STATE holds lines of the receiver's
# starting state separated by ';', HOW is kestrin-uhid's behaviour.
# NAME|VID|PID|HOW|STATE|TEXTS AFTER THE PATH|REPORTS RECEIVED|READ-BACKS
while IFS='|' read -r name vid pid how state texts reports readbacks; do
  begin "$name"
  require "the agent still runs" agent_running
  IFS=';' read -r -a lines <<<"$state"
  PLUG_AS=$how plug "$name" "$vid" "$pid" "${lines[@]}"
  want built "$(arrival_text "$vid" "$pid")"
  for t in $texts; do want built "$(message_text "${!t}")"; done
  check "texts: the path, then the failures" within 60 texts_match built
  check "texts exactly" texts_are built
  bytes=()
  for r in $reports; do bytes+=("${!r}"); done
  check "the reports the receiver got" reports_are "$name" "${bytes[@]}"
  check "read-backs" has_setting "$name" "read-backs $readbacks"
  unplug "$name"
done <<'CASES'
wrong-mode|2b1d|0517||fault wrong-mode|WRONG_MODE|MODE RATIO|1
wrong-ratio|3a52|4c19||fault wrong-width;fault wrong-height|WRONG_RATIO WRONG_RATIO|MODE RATIO|1
never-answers|2b1d|0003|no-answer||SET_MODE_FAILED SET_RATIO_FAILED||0
pulled-out|2b1d|0517|pulled-out||SET_RATIO_FAILED|MODE|0
CASES

begin "after a receiver pulled out mid-configuration, another is plugged in and configured"
plug after 2b1d 0517
check "configured" within 60 read_back after
check "exact reports" reports_are after "$MODE" "$RATIO"
want built "$(arrival_text 2b1d 0517)"
check "texts" texts_are built
unplug after

begin "WM_CLOSE ends the agent"
agent_close
check "exit code 0" status_is "$AGENT_EXIT" 0
want built "exit 0 0"
check "texts, with the exit" texts_are built
output_is() {  # NAME LINE...: the agent's standard output
  local name=$1
  shift
  printf '%s\n' "$@" | cmp -s - "$AGENT_DIR/$name.out" && return 0
  echo "  standard output:"; sed 's/^/    /' "$AGENT_DIR/$name.out"
  return 1
}
check "standard output" output_is built "0: $(winpath "$AGENT_DIR/Sendrel.exe")" "1: 1"
unplug u

begin "the registry's list"
# Plugged in first, so that Wine has taken them in by the time the agent
# registers for arrivals.
plug r 2b1d 0003
plug n 2b1d 0517
wine reg add 'HKLM\Software\Kestrin Technologies\SupportedDevices' /v pen /t REG_SZ /d 'vid_2b1d&pid_0003' /f \
  "/reg:$KESTRIN_WINE_BITS" >/dev/null 2>&1
agent_start registry
require "the agent started" agent_started registry
check "the listed receiver configured" within 120 read_back r
check "exact reports" reports_are r "$MODE" "$RATIO"
check "a built-in model not in the registry's list is left alone" untouched n
agent_close
check "exit code 0" status_is "$AGENT_EXIT" 0
want registry "$(message_text 'no params \n')" "$(message_text 'Visat ver')" \
  "$(message_text 'vid_2b1d&pid_0003')" "$(message_text 'vid_2b1d&pid_0003')" "exit 0 0"
check "texts: the list loaded, then configured" texts_are registry
unplug r
unplug n

wine_vm_finish
