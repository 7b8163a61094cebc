#!/usr/bin/env bash
# The start-up pass over attached receivers and the arrival pass: which
# arrivals configure which receivers, with exact debugger texts and reports.
source "$(dirname "$0")/common.sh" "$1"
trap registry_clear EXIT
PARTNER='vid_3a52&pid_4c19'
PEN='vid_2b1d&pid_0517'
# Registry order: the pen model, the partner model in upper case, the pen model again.
registry_list "$PEN" 'VID_3A52&PID_4C19' "$PEN"

PARTNER_PATH=$(hid_path "$PARTNER" 1a)
PEN_PATH=$(hid_path "$PEN" 2b)
OTHER_PATH=$(hid_path 'vid_9999&pid_0001' 3c)
attach "$PARTNER_PATH"

# Start-up: the loader lists the three strings, then the pass names each
# before configuring it; the partner receiver (matched by the upper-case
# entry) is the only one attached. The fixture's screen is 1366x768: 170:96.
agent_start agent.log agent.out
agent_ready
expect_file "start-up texts" agent.log <<X
$HEAD_REGISTRY
text 0 "$PEN"
text 0 "VID_3A52&PID_4C19"
text 0 "$PEN"
text 0 "$PEN"
text 0 "VID_3A52&PID_4C19"
text 0 "$PEN"
X
expect_receiver "partner receiver after start-up" "$PARTNER_PATH" 1 170 96 1

# A listed model arrives: its path is written, and it is configured once per
# matching entry (twice, the pen model being listed twice).
attach "$PEN_PATH"
cp agent.log before.log
devchange arrive "$PEN_PATH"
{ cat before.log; echo "text 0 \"${PEN_PATH//\\/\\\\}\""; } >want.log
expect_file "texts after the pen's arrival" agent.log <want.log
expect_receiver "pen receiver after its arrival" "$PEN_PATH" 1 170 96 2
expect_receiver "partner receiver untouched by the pen's arrival" "$PARTNER_PATH" 1 170 96 1

# None of these configures anything: the path of an unlisted model is written,
# everything else leaves no trace at all. Wine drops a device-change message
# without a record on its way between processes, so arrive-null never reaches
# the agent here; the record checks themselves, the null record included, are
# table-tested natively (tests/native/arrival_record_test.cpp).
attach "$OTHER_PATH"
cp agent.log before.log
devchange arrive "$OTHER_PATH"
devchange arrive-class '{a5dcbf10-6530-11d2-901f-00c04fb951ed}' "$PEN_PATH"
devchange remove "$PEN_PATH"
devchange remove "$PARTNER_PATH"
devchange arrive-null
devchange arrive-short "$PEN_PATH"
devchange arrive-unterminated "$PEN_PATH"
devchange arrive-volume
{ cat before.log; echo "text 0 \"${OTHER_PATH//\\/\\\\}\""; } >want.log
expect_file "texts after arrivals that configure nothing" agent.log <want.log
expect_receiver "pen receiver after arrivals that configure nothing" "$PEN_PATH" 1 170 96 2
expect_receiver "partner receiver after arrivals that configure nothing" "$PARTNER_PATH" 1 170 96 1
expect_receiver "unlisted receiver" "$OTHER_PATH" 0 0 0 0

# The partner's arrival configures the partner receiver once more: the
# upper-case entry matches the lower-case path.
devchange arrive "$PARTNER_PATH"
expect_receiver "partner receiver after its arrival" "$PARTNER_PATH" 1 170 96 2

agent_close
expect_eq "exit code after WM_CLOSE" 0 "$AGENT_EXIT"
expect_file "standard output" agent.out <<X
0: $(winpath "$KESTRIN_BIN/Sendrel.exe")
X
harness_finish
