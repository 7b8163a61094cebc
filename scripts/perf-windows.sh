#!/usr/bin/env bash
# Sendrel's timings under Wine against an emulated receiver, beside the
# start-up times of baseline programs under the same Wine, prefix and display:
#   - trivial.exe, the smallest Win32 program (no window);
#   - hidden_window.exe, which registers a window class, creates one hidden
#     window and reads the screen size, as every windowed program does at
#     start; under Wine most of a windowed program's start-up is the window
#     system's set-up, so this is the fair baseline for the agent;
#   - hidden_window_imports.exe, the same importing every DLL the agent
#     imports (without calling into them): what is left between it and the
#     agent is the agent's own work. It runs with the emulated hid.dll and
#     setupapi.dll, as the agent does, and once more with Wine's own, which
#     shows what the emulated pair adds to every run (a test set-up cost that
#     Windows does not have).
# What is measured:
#   - start-up: the baselines from start to exit; the agent from start to its
#     first receiver configured and verified (the receiver has answered the
#     read-back);
#   - arrival: from sending a HID arrival to the agent having handled it, which
#     includes the whole configuration and its read-back check (measured inside
#     Wine, around SendMessageW);
#   - idle: the agent's CPU time while nothing happens (it should be zero: no
#     timers, no polling).
# The programs take turns run by run, so that a change of load on the
# machine meets them alike. Medians over RUNS runs (default 10).
#
# Usage: perf-windows.sh [RUNS] [WORD-SIZE...]
#   WORD-SIZE is 32 (preset `windows`) or 64 (preset `windows-x64`). Without
#   one, every word size whose build folder exists is measured (both when
#   neither exists). Each one's build is brought up to date with its preset
#   first. 32 is skipped, with the reason, where this machine runs no 32-bit
#   programs. Each word size gets its own prefix and display under
#   build/<preset>/perf, removed at the end; the figures are also written to
#   build/<preset>/perf/results.txt.
set -u
cd "$(dirname "$0")/.."
source scripts/perf-windows-lib.sh
perf_arguments "$@"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# One word size, in a subshell of its own (its Wine environment and clean-up).
measure() {
  local bits=$1
  perf_wine_start "$bits" perf

  # Every program is started the same way, in the background. A baseline is
  # waited for (its time runs to its exit). The agent keeps running, so its
  # receiver's file is looked at every 20 ms until it shows the answered
  # read-back; the time of that answer is the file's modification time,
  # which the emulated hid.dll set when it stored the answer (the file is not
  # written after it). Looking more often would cost the agent CPU time; the
  # file times are of the kernel's clock tick (about 1 ms here), which can
  # only make the agent's figure that much shorter.
  modified_us() {  # FILE: its modification time in microseconds
    local t
    t=$(stat -c %.6Y "$1")
    echo $((10#${t/./}))
  }

  run_baseline() {  # PROGRAM [FILE]: one run, start to exit (the environment as given)
    local t0 pid
    t0=$(now_us)
    wine "$BIN/$1" &
    pid=$!
    wait "$pid" || { echo "perf: $1 failed" >&2; exit 1; }
    [ -z "${2:-}" ] || echo $(($(now_us) - t0)) >>"$2"
  }

  run_agent() {  # [FILE]: one run, start to the first verified configuration
    local t0 pid
    perf_attach_receiver
    t0=$(now_us)
    wine "$BIN/Sendrel.exe" 1 >/dev/null &
    pid=$!
    perf_wait_configured
    [ -z "${1:-}" ] || echo $(($(modified_us "$RECEIVER_FILE") - t0)) >>"$1"
    devchange wait 30 >/dev/null && devchange close
    wait "$pid"
  }

  # The Wine server stays up between the runs (by itself it ends 3 s after
  # the last program), and every program runs once unmeasured, so that no run
  # pays for the server's start or for reading programs and DLLs from disk.
  wineserver -p
  run_baseline trivial.exe
  run_baseline hidden_window.exe
  run_baseline hidden_window_imports.exe
  WINEDLLOVERRIDES=hid,setupapi=b run_baseline hidden_window_imports.exe
  run_agent

  : >"$STATE/trivial.us"
  : >"$STATE/window.us"
  : >"$STATE/imports.us"
  : >"$STATE/wine-dlls.us"
  : >"$STATE/startup.us"
  for _ in $(seq "$RUNS"); do
    run_baseline trivial.exe "$STATE/trivial.us"
    run_baseline hidden_window.exe "$STATE/window.us"
    run_baseline hidden_window_imports.exe "$STATE/imports.us"
    WINEDLLOVERRIDES=hid,setupapi=b run_baseline hidden_window_imports.exe "$STATE/wine-dlls.us"
    run_agent "$STATE/startup.us"
  done

  # One agent for the arrivals and the idle check.
  perf_attach_receiver
  wine "$BIN/Sendrel.exe" 1 >/dev/null &
  local pid=$!
  devchange wait 30
  devchange arrive-timed "$RECEIVER" "$RUNS" | tr -d '\r' >"$STATE/arrival.us"
  ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  local idle_before idle_after
  idle_before=$(ticks "$pid")
  sleep 5
  idle_after=$(ticks "$pid")
  devchange close
  wait "$pid"

  local trivial window imports wine_dlls start arrive
  trivial=$(median <"$STATE/trivial.us")
  window=$(median <"$STATE/window.us")
  imports=$(median <"$STATE/imports.us")
  wine_dlls=$(median <"$STATE/wine-dlls.us")
  start=$(median <"$STATE/startup.us")
  arrive=$(median <"$STATE/arrival.us")
  line() { printf '  %-54s %10s   %s\n' "$1" "$2" "${3:-}"; }
  {
    echo "Sendrel under Wine, $bits-bit programs (preset $preset), medians of $RUNS runs"
    perf_machine
    line "trivial program (no window), start to exit" "$(ms "$trivial")"
    line "hidden-window program, start to exit" "$(ms "$window")" "$(ratio "$window" "$trivial") x trivial"
    line "the same with the agent's DLL imports, start to exit" "$(ms "$imports")" "$(ratio "$imports" "$window") x hidden-window"
    line "  the same with Wine's own hid.dll and setupapi.dll" "$(ms "$wine_dlls")" "$(ratio "$wine_dlls" "$window") x hidden-window"
    line "agent, start to first receiver configured" "$(ms "$start")" \
      "$(ratio "$start" "$window") x hidden-window, $(ratio "$start" "$imports") x hidden-window with imports, $(ratio "$start" "$trivial") x trivial"
    line "arrival message to verified configuration" "$(ms "$arrive")"
    line "agent's CPU time over 5 s idle" "$((idle_after - idle_before)) ticks"
  } | tee "$STATE/results.txt"
}

perf_each_size "Sendrel under Wine" measure
