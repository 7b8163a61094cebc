#!/usr/bin/env bash
# Receivers that go away or never answer, against the real agent.
#  - Pulled out mid-exchange (after the first report, and after both reports,
#    before the read-back): the failure is written as any failure of that
#    step is, the handle is closed (the agent holds as many handles as
#    before), and the same receiver plugged in again is configured normally.
#  - A receiver that never answers (each feature call fails after HANG ms, as
#    the USB stack gives a control transfer up; 5000 on Windows, 1000 here by
#    default): its arrival, sent as the system sends it (bounded wait), is
#    answered within the agent's hand-over wait; a second receiver plugged in
#    meanwhile is not lost but configured once the first is done, in order;
#    the texts name the failed steps after the receiver's path; and closing
#    the agent while such a receiver holds it ends the agent once that
#    configuration is over.
# Prints how long the window took to answer and how long the receiver that
# never answers held up the one behind it.
#   unanswered.sh BIN [HANG-MS]
source "$(dirname "$0")/common.sh" "$1"
HANG=${2:-1000}
PEN='vid_2b1d&pid_0517'
PARTNER='vid_3a52&pid_4c19'
SET_MODE_FAILED=' Failed to communicate with device via HID SetCommandToDevice 0\n'
SET_RATIO_FAILED='Failed to communicate with device via HID SetCommandToDevice 1\n'
ZEROS30=$(printf ' 00%.0s' $(seq 30))
ZEROS29=$(printf ' 00%.0s' $(seq 29))
MODE_REPORT="report 80 01 01$ZEROS30"
RATIO_REPORT="report 80 02 aa 60$ZEROS29"

# A debugger text as dbgrun logs it: a path's backslashes doubled, a message
# as written here (its line end already in dbgrun's \n form).
path_text() { printf 'text 0 "%s"\n' "$(printf '%s' "$1" | sed 's/\\/\\\\/g')"; }
message_text() { printf 'text 0 "%s"\n' "$1"; }
handles() { devchange stats | tr -d '\r' | awk '{ print $4 }'; }
now_us() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
modified_us() { local t; t=$(stat -c %.6Y "$1"); echo $((10#${t/./})); }

# The built-in list: each model once. A model's pass configures the first of
# its receivers that opens, so each case unplugs its receivers when done.
agent_start agent.log agent.out 1
agent_ready
# The agent's first arrival from another process settles a few handles of
# Wine's own for good; the handle counts below are taken after it.
WARM=$(hid_path "$PEN" 0f)
attach "$WARM"
devchange arrive "$WARM"
expect_receiver "first arrival" "$WARM" 1 170 96 1
detach "$WARM"

# --- Pulled out mid-exchange -------------------------------------------------
# OPTION   texts after the path   what the receiver got
while IFS='|' read -r option texts shown; do
  path=$(hid_path "$PEN" "${option#pull-after=}f")
  attach "$path" "$option"
  before=$(handles)
  cp agent.log before.log
  devchange arrive "$path"
  { cat before.log; path_text "$path"; [ -z "$texts" ] || message_text "$texts"; } >want.log
  expect_file "$option: texts" agent.log <want.log
  bash "$EMUHID" show "$HID_DIR" "$path" >shown.txt
  printf '%b' "$shown" | expect_file "$option: what the receiver got" shown.txt
  expect_eq "$option: the receiver has left the list" "" "$(grep -F "${path#\\\\?\\}" "$HID_DIR/interfaces")"
  expect_eq "$option: handles after the arrival" "$before" "$(handles)"
  # Plugged in again: configured as any receiver is.
  attach "$path"
  devchange arrive "$path"
  expect_receiver "$option: plugged in again" "$path" 1 170 96 1
  detach "$path"
done <<ROWS
pull-after=1|$SET_RATIO_FAILED|mode 1\nwidth 0\nheight 0\nread-backs 0\n$MODE_REPORT\n
pull-after=2||mode 1\nwidth 170\nheight 96\nread-backs 0\n$MODE_REPORT\n$RATIO_REPORT\n
ROWS

# --- A receiver that never answers, and one plugged in behind it -------------
MUTE=$(hid_path "$PEN" 9a)
BEHIND=$(hid_path "$PARTNER" 9b)
attach "$MUTE" "hang=$HANG"
cp agent.log before.log
t0=$(now_us)
devchange arrive-system "$MUTE" | tr -d '\r' >mute.out
t_mute=$(now_us)
attach "$BEHIND"
devchange arrive-system "$BEHIND" | tr -d '\r' >behind.out
t_behind=$(now_us)
expect_eq "the silent receiver's arrival delivered" delivered "$(cut -d' ' -f1 mute.out)"
expect_eq "the arrival behind it delivered" delivered "$(cut -d' ' -f1 behind.out)"
BEHIND_FILE=$HID_DIR/${BEHIND#\\\\?\\}
for _ in $(seq $((HANG * 3 / 50 + 200))); do
  grep -qx 'read-backs 1' "$BEHIND_FILE" && break
  sleep 0.05
done
expect_receiver "the receiver behind the silent one" "$BEHIND" 1 170 96 1
held=$(($(modified_us "$BEHIND_FILE") - t0))
{
  cat before.log
  path_text "$MUTE"
  message_text "$SET_MODE_FAILED"
  message_text "$SET_RATIO_FAILED"
  path_text "$BEHIND"
} >want.log
expect_file "texts: the silent receiver's steps, then the one behind it" agent.log <want.log
bash "$EMUHID" show "$HID_DIR" "$MUTE" >shown.txt
expect_file "the silent receiver saw nothing" shown.txt <<X
mode 0
width 0
height 0
read-backs 0
X
echo "a receiver that never answers (each call given up after $HANG ms):"
echo "  window answered its arrival in $(((t_mute - t0) / 1000)) ms, the arrival behind it in $(((t_behind - t_mute) / 1000)) ms"
echo "  the receiver behind it was verified $((held / 1000)) ms after the silent one's arrival"
[ "$held" -ge $((HANG * 3 * 1000)) ] || expect_eq "held up for the three calls" ">= $((HANG * 3)) ms" "$((held / 1000)) ms"
[ "$held" -lt $(((HANG * 3 + 2000) * 1000)) ] || expect_eq "held up for no longer than the three calls" "< $((HANG * 3 + 2000)) ms" "$((held / 1000)) ms"

# Closing while it holds the agent: the configuration under way ends, and so
# does the agent.
t0=$(now_us)
devchange arrive-system "$MUTE" >/dev/null
agent_close
closed=$(($(now_us) - t0))
expect_eq "exit code after WM_CLOSE" 0 "$AGENT_EXIT"
[ "$closed" -lt $(((HANG * 3 + 3000) * 1000)) ] ||
  expect_eq "ended once the configuration under way was over" "< $((HANG * 3 + 3000)) ms" "$((closed / 1000)) ms"
echo "  closed while it held the agent: ended $((closed / 1000)) ms after that arrival"
harness_finish
