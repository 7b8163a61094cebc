#!/usr/bin/env bash
# Where Sendrel's start-up time goes under Wine, step by step, beside the same
# steps of the two hidden-window baselines (tests/support/wine/harness/hidden_window.cpp,
# with and without the agent's DLL imports). Each program is run RUNS times
# (default 10) with Wine's time-stamped traces of DLL loading, debugger texts,
# COM errors and the end of the main thread only (no call tracing, which would
# itself cost more than the steps); the DLLs that load at known moments, the
# agent's own debugger texts and the refused ink collector mark the steps.
# Printed are the medians, in ms, of the time between the marks. Process
# creation before the image is mapped is not traced; scripts/perf-windows.sh
# measures whole runs.
#
# Usage: perf-windows-steps.sh [RUNS] [WORD-SIZE...] (word sizes as for
# perf-windows.sh). Own prefix and display under build/<preset>/perf-steps.
set -u
cd "$(dirname "$0")/.."
source scripts/perf-windows-lib.sh
perf_arguments "$@"

# The marks of one trace, one "NAME SECONDS" line each, from the main thread
# of PROGRAM (the thread that mapped its image) unless said otherwise:
#   image    the program's image mapped
#   imports  the last DLL mapped before user32 starts its initialisation
#   user32   imm32.dll loaded, during user32's initialisation
#   main     the agent's first debugger text, after its one-agent check and
#            the command line
#   driver   the display driver loaded (first use of the display)
#   theme    uxtheme.dll loaded, while the first window is created
#   product  the agent's "Visat ver", after GetProductInfo
#   refused  Wine refusing the ink collector class (COM initialised, object
#            requested)
#   text1..3 the agent's texts naming the models of its list, each before
#            that model's lookup; the receiver is of the second model, so
#            text3 follows its verified configuration. These come from the
#            agent's work thread, the only marks taken from another thread
#   exit     the main thread's fibre-local data released as the program ends
milestones() {  # PROGRAM TRACE
  awk -v exe="$1" '
    function at(name) { if (!(name in m)) { m[name] = t; order[++n] = name } }
    { split($1, f, ":"); t = f[1]; tid = f[2] }
    main == "" && /loaddll:build_module Loaded/ && index($0, exe) { main = tid; at("image"); next }
    main != "" && /OutputDebugStringA "vid_/ && ("refused" in m) { texts++; at("text" texts); next }
    tid != main { next }
    /loaddll:build_module Loaded/ && /imm32\.dll/ { at("user32"); next }
    /loaddll:build_module Loaded/ && /winex11\.drv/ { at("driver"); next }
    /loaddll:build_module Loaded/ && /uxtheme\.dll/ { at("theme"); next }
    /loaddll:build_module Loaded/ && !("user32" in m) { last = t }
    /OutputDebugStringA "param 1|OutputDebugStringA "no params/ { at("main") }
    /OutputDebugStringA "Visat ver"/ { at("product") }
    /err:ole:com_get_class_object class/ { at("refused") }
    /trace:thread:RtlProcessFlsData/ { at("exit") }
    END { print "imports", last; for (i = 1; i <= n; i++) print order[i], m[order[i]] }
  ' "$2"
}

# The median of the numbers, one a line; "-" for none.
median_or_none() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

measure() {
  local bits=$1
  perf_wine_start "$bits" perf-steps
  local TRACE_CHANNELS=-all,+timestamp,+loaddll,warn+seh,err+ole,+thread

  wineserver -p

  trace_baseline() {  # PROGRAM TRACE
    WINEDEBUG=$TRACE_CHANNELS wine "$BIN/$1" 2>"$2" || { echo "perf: $1 failed" >&2; exit 1; }
  }
  # The agent's receiver is looked at every 20 ms only (the steps come from
  # the trace; looking more often would cost the agent CPU time).
  trace_agent() {  # TRACE
    local pid
    perf_attach_receiver
    WINEDEBUG=$TRACE_CHANNELS wine "$BIN/Sendrel.exe" 1 >/dev/null 2>"$1" &
    pid=$!
    perf_wait_configured
    devchange wait 30 >/dev/null && devchange close
    wait "$pid"
  }

  # Unmeasured first runs: the server, the desktop process and the disk cache.
  trace_baseline hidden_window.exe "$STATE/warm.trace"
  trace_baseline hidden_window_imports.exe "$STATE/warm.trace"
  trace_agent "$STATE/warm.trace"

  rm -f "$STATE"/*.steps
  for i in $(seq "$RUNS"); do
    trace_baseline hidden_window.exe "$STATE/window.trace"
    milestones hidden_window.exe "$STATE/window.trace" >"$STATE/window-$i.steps"
    trace_baseline hidden_window_imports.exe "$STATE/imports.trace"
    milestones hidden_window_imports.exe "$STATE/imports.trace" >"$STATE/imports-$i.steps"
    trace_agent "$STATE/agent.trace"
    milestones Sendrel.exe "$STATE/agent.trace" >"$STATE/agent-$i.steps"
  done

  # Median in ms of the time from milestone A to milestone B over the runs.
  step() {  # WHO A B
    local f
    for f in "$STATE/$1"-*.steps; do
      awk -v a="$2" -v b="$3" '$1 == a {ta = $2} $1 == b {tb = $2} END {if (ta != "" && tb != "") printf "%.0f\n", (tb - ta) * 1000}' "$f"
    done | median_or_none
  }
  row() {  # TEXT A B [agent|baselines]: the step from mark A to mark B
    local w=- i=- a=-
    if [ "${4:-}" != agent ]; then
      w=$(step window "$2" "$3")
      i=$(step imports "$2" "$3")
    fi
    [ "${4:-}" = baselines ] || a=$(step agent "$2" "$3")
    printf '  %-66s %8s %8s %8s\n' "$1" "$w" "$i" "$a"
  }
  {
    echo "Start-up steps under Wine, $bits-bit programs (preset $preset), medians of $RUNS traced runs, in ms"
    perf_machine
    printf '  %-66s %8s %8s %8s\n' "step" "window" "+imports" "agent"
    row "image mapped -> static imports mapped" image imports
    row "-> user32 initialising (the DLLs before it initialised)" imports user32
    row "-> display driver loaded (rest of DLL and C runtime set-up, main)" user32 driver
    row "   of which agent: -> after one-agent check and command line" user32 main agent
    row "   of which agent: -> driver (HID class, window class and cursor)" main driver agent
    row "-> theme loaded (window creation under way)" driver theme
    row "image mapped -> theme loaded" image theme
    row "-> end (window made, screen size read, program ending)" theme exit baselines
    row "-> product type read (window made, notification, screen, version)" theme product agent
    row "-> ink collector refused (COM initialised, object requested)" product refused agent
    row "-> first model's text (COM uninitialised, built-in list loaded)" refused text1 agent
    row "-> second model's text (first model's lookup: no such receiver)" text1 text2 agent
    row "-> third model's text (second model's lookup, configuration, read-back)" text2 text3 agent
    row "image mapped -> first receiver configured and verified" image text3 agent
  } | tee "$STATE/results.txt"
}

perf_each_size "Start-up steps under Wine" measure
