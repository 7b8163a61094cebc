#!/usr/bin/env bash
# A hid.dll of someone else's (one that leaves a mark when loaded and fails
# every call) where Windows would look for hid.dll first if a program imported
# it by name: beside the agent, and in the temporary folder before Halvex
# copies the agent there and starts it. Neither is loaded, and the receiver is
# still configured, through the system's hid.dll (here the emulated one in the
# prefix's system folder). The DLL overrides hid,setupapi=native,builtin that
# the test prefix gives these programs (tests/support/wine/wine-env.sh) make
# Wine search for these DLLs in Windows' order.
#   planted_hid.sh BINDIR PLANTED_HID_DLL
source "$(dirname "$0")/common.sh" "$1"
planted=${2:?usage: planted_hid.sh BINDIR PLANTED_HID_DLL}
registry_clear
MARK=planted-hid-loaded.txt
PEN=$(hid_path 'vid_2b1d&pid_0517' 51a)

# A folder holding the planted hid.dll and these programs.
plant() {  # FOLDER PROGRAM...
  local folder=$1
  shift
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$planted" "$folder/hid.dll"
  [ $# -eq 0 ] || cp "$@" "$folder/"
}

# 0. The plant works: a program that imports hid.dll by name loads it.
plant "$SCRATCH/by-name" "$KESTRIN_BIN/hid_by_name.exe"
wine "$SCRATCH/by-name/hid_by_name.exe" >/dev/null 2>&1
expect_eq "a program importing hid.dll by name loads the one beside it (the mark)" \
  "$(winpath "$SCRATCH/by-name/hid_by_name.exe")" "$(tr -d '\r' <"$SCRATCH/by-name/$MARK" 2>/dev/null)"

# 1. Beside the agent.
plant "$SCRATCH/beside" "$KESTRIN_BIN/Sendrel.exe"
attach "$PEN"
AGENT_EXE=$SCRATCH/beside/Sendrel.exe agent_start beside.log beside.out 1
agent_ready
agent_close
expect_eq "agent beside a planted hid.dll: exit code" 0 "$AGENT_EXIT"
expect_eq "the planted hid.dll beside the agent was not loaded" "" "$(cat "$SCRATCH/beside/$MARK" 2>/dev/null)"
expect_receiver "receiver, configured through the system's hid.dll" "$PEN" 1 170 96 1
detach "$PEN"

# 2. In the temporary folder, where Halvex puts the agent and starts it.
temp=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 4 -type d -name Temp | head -n 1)
[ -d "$temp" ] || { echo "FAIL: the prefix has no temporary folder" >&2; exit 1; }
rm -f "$temp/Sendrel.exe" "$temp/$MARK"
cp "$planted" "$temp/hid.dll"
plant "$SCRATCH/medium" "$KESTRIN_BIN/Halvex.exe" "$KESTRIN_BIN/Sendrel.exe"
rm -f "$SCRATCH/medium/hid.dll"
PEN2=$(hid_path 'vid_3a52&pid_4c19' 52b)
attach "$PEN2"
wine "$KESTRIN_BIN/dbgrun.exe" --children "$(winpath "$SCRATCH/halvex.log")" "$(winpath "$SCRATCH/medium/Halvex.exe")" &
AGENT_PID=$!
agent_ready
expect_eq "Halvex copied the agent into the temporary folder" yes "$(cmp -s "$KESTRIN_BIN/Sendrel.exe" "$temp/Sendrel.exe" && echo yes)"
agent_close
expect_eq "the planted hid.dll in the temporary folder was not loaded" "" "$(cat "$temp/$MARK" 2>/dev/null)"
expect_receiver "receiver, configured by the agent Halvex started" "$PEN2" 1 170 96 1
detach "$PEN2"
rm -f "$temp/Sendrel.exe" "$temp/hid.dll" "$temp/$MARK"

# 3. No hid.dll the agent can load from the system folder: one debugger line,
# then it runs as with no receiver attached.
attach "$PEN"
WINEDLLOVERRIDES=hid=d agent_start nohid.log nohid.out 1
agent_ready
agent_close
expect_eq "without hid.dll: exit code" 0 "$AGENT_EXIT"
grep -v '^text 0 "vid_' nohid.log | sed -E 's/\(error [0-9]+\)/(error N)/' >nohid.texts
expect_file "without hid.dll: the debugger texts" nohid.texts <<'X'
text 0 "param 1 \n"
text 0 "hid.dll cannot be loaded from the system folder (error N); no receiver is configured\n"
text 0 "Visat ver"
exit 0 0
X
expect_receiver "without hid.dll: the receiver is not touched" "$PEN" 1 170 96 0
detach "$PEN"
harness_finish
