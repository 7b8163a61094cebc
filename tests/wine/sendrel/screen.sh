#!/usr/bin/env bash
# The aspect-ratio pair that reaches the receiver follows the screen the agent
# starts on. Each size gets a display of its own; the Wine server is restarted
# around the change so that Wine sees the new size, and again at the end so
# that later tests see the fixture's display. Without a display the agent's
# window cannot be created.
source "$(dirname "$0")/common.sh" "$1"
PATH_0003=$(hid_path 'vid_2b1d&pid_0003' 4d)
FIXTURE_DISPLAY=$DISPLAY
started=()
restore() {
  wineserver -k 2>/dev/null || true
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap restore EXIT

while read -r size width height; do
  if [ "$size" = fixture ]; then
    display=$FIXTURE_DISPLAY
  else
    display=$(bash "$SENDREL_TESTS_DIR/../../support/wine/wine-env.sh" display "$KESTRIN_WINE_STATE" "$size")
    started+=("$(tail -n 1 "$KESTRIN_WINE_STATE/xvfb.pids")")
  fi
  wineserver -k 2>/dev/null || true
  export DISPLAY=$display
  rm -rf "$HID_DIR"
  attach "$PATH_0003"
  agent_start "$size.log" "$size.out" 1
  agent_ready
  agent_close
  expect_eq "$size: exit code" 0 "$AGENT_EXIT"
  expect_receiver "$size: receiver" "$PATH_0003" 1 "$width" "$height" 1
done <<'ROWS'
fixture 170 96
1024x768 4 3
1021x768 255 192
ROWS

# Without any display Wine cannot create the agent's window: the agent gives
# up after its message (which Wine cannot show either), with exit code 0, and
# configures nothing.
wineserver -k 2>/dev/null || true
export DISPLAY=
rm -rf "$HID_DIR"
attach "$PATH_0003"
agent_start no-display.log no-display.out 1
agent_end
expect_eq "no display: exit code" 0 "$AGENT_EXIT"
expect_file "no display: debugger texts" no-display.log <<'X'
text 0 "param 1 \n"
exit 0 0
X
expect_receiver "no display: receiver" "$PATH_0003" 0 0 0 0
harness_finish
