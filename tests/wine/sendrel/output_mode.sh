#!/usr/bin/env bash
# The output mode the receivers get under Wine. Wine reports version 6.1 and
# a product type outside the digitizer list, so the ink collector probe
# decides. Wine has no ink collector: mouse mode. A stand-in collector
# registered under the collector's class drives the probe's other paths.
source "$(dirname "$0")/common.sh" "$1"
COLLECTOR_KEY='HKCR\CLSID\{43FB1553-AD74-4EE8-88E4-3E6DAAC915DB}'
unregister() { wine reg delete "$COLLECTOR_KEY" /f "$REG_VIEW" >/dev/null 2>&1 || true; }
trap unregister EXIT
PATH_0517=$(hid_path 'vid_2b1d&pid_0517' 5e)
export KESTRIN_FAKE_INK_LOG
KESTRIN_FAKE_INK_LOG=$(winpath "$SCRATCH/ink.log")

run_agent() {  # NAME
  rm -rf "$HID_DIR" "$SCRATCH/ink.log"
  touch "$SCRATCH/ink.log"
  attach "$PATH_0517"
  agent_start "$1.log" "$1.out" 1
  agent_ready
  agent_close
  expect_eq "$1: exit code" 0 "$AGENT_EXIT"
}

# No collector class: the probe fails at its creation.
unregister
run_agent none
expect_receiver "no collector: mouse mode" "$PATH_0517" 1 170 96 1
expect_file "no collector: no collector calls" ink.log </dev/null

wine reg add "$COLLECTOR_KEY\\InprocServer32" /ve /d "$(winpath "$KESTRIN_BIN/fake_ink_collector.dll")" /f "$REG_VIEW" >/dev/null 2>&1
wine reg add "$COLLECTOR_KEY\\InprocServer32" /v ThreadingModel /d Apartment /f "$REG_VIEW" >/dev/null 2>&1

# fail setting | mode | expectation
while read -r fail mode; do
  export KESTRIN_FAKE_INK_FAIL=${fail#-}
  run_agent "collector$fail"
  expect_receiver "collector$fail: mode" "$PATH_0517" "$mode" 170 96 1
  # The window is handed over, collecting is switched on even when the window
  # was refused, and the collector is released at once.
  expect_file "collector$fail: calls" ink.log <<'X'
create
put_hWnd agent
put_Enabled -1
release
X
done <<'ROWS'
- 2
-hWnd 1
-Enabled 1
ROWS
harness_finish
