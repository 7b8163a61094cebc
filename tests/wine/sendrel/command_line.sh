#!/usr/bin/env bash
# The command line: the argument after the program path, read as a decimal
# integer, selects the built-in list when it is 1 and the registry otherwise.
# Every argument is echoed on standard output.
source "$(dirname "$0")/common.sh" "$1"
trap registry_clear EXIT
REGISTRY_ID='vid_1111&pid_2222'
registry_list "$REGISTRY_ID"
PROGRAM=$(winpath "$KESTRIN_BIN/Sendrel.exe")

# In registry mode the one registry entry is listed by the loader and again by
# the start-up pass; in built-in mode the three built-in models are named
# once each, by the start-up pass.
REGISTRY_TEXTS="$HEAD_REGISTRY
text 0 \"$REGISTRY_ID\"
text 0 \"$REGISTRY_ID\"
exit 0 0"
BUILTIN_TEXTS="$HEAD_BUILTIN
text 0 \"vid_3a52&pid_4c19\"
text 0 \"vid_2b1d&pid_0517\"
text 0 \"vid_2b1d&pid_0003\"
exit 0 0"

# name | list | arguments (separated by '|', may be empty)
while IFS=';' read -r name list args; do
  IFS='|' read -r -a argv <<<"$args"
  [ -n "$args" ] || argv=()
  agent_start "$name.log" "$name.out" "${argv[@]}"
  agent_ready
  agent_close
  expect_eq "$name: exit code" 0 "$AGENT_EXIT"
  if [ "$list" = builtin ]; then want=$BUILTIN_TEXTS; else want=$REGISTRY_TEXTS; fi
  expect_file "$name: debugger texts" "$name.log" <<<"$want"
  {
    echo "0: $PROGRAM"
    i=1
    for a in "${argv[@]}"; do echo "$i: $a"; i=$((i + 1)); done
  } >"$name.want-out"
  expect_file "$name: standard output" "$name.out" <"$name.want-out"
done <<'ROWS'
no-argument;registry;
one;builtin;1
two;registry;2
zero-one;builtin;01
plus-one;builtin;+1
one-x;builtin;1x
one-extra;builtin;1|extra
blank-one;builtin; 1
extra-one;registry;extra|1
too-large;registry;4294967297
ROWS
harness_finish
