#!/usr/bin/env bash
# One agent at a time; WM_CLOSE ends the agent with exit code 0.
source "$(dirname "$0")/common.sh" "$1"
registry_clear

agent_start first.log first.out
agent_ready

# A second start writes its one line and leaves at once, with exit code 0,
# before it reads its command line.
wine "$KESTRIN_BIN/dbgrun.exe" --stdout "$(winpath "$PWD/second.out")" "$(winpath "$PWD/second.log")" \
  "$(winpath "$KESTRIN_BIN/Sendrel.exe")" 1
expect_eq "second start's exit code" 0 $?
expect_file "second start's debugger texts" second.log <<'X'
text 0 "Sendrel applications already brunning, quit"
exit 0 0
X
expect_file "second start's standard output" second.out </dev/null

# The first one is still there and answers.
agent_ready
agent_close
expect_eq "exit code after WM_CLOSE" 0 "$AGENT_EXIT"
expect_file "first agent's debugger texts" first.log <<X
$HEAD_REGISTRY
exit 0 0
X

# Once it has gone, a new agent starts normally.
agent_start third.log third.out 1
agent_ready
agent_close
expect_eq "exit code of a later agent" 0 "$AGENT_EXIT"
expect_file "later agent's standard output" third.out <<X
0: $(winpath "$KESTRIN_BIN/Sendrel.exe")
1: 1
X
harness_finish
