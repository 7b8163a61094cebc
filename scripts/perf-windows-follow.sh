#!/usr/bin/env bash
# Sendrel with FollowScreen set to 1, under Wine on a screen whose size changes
# (Xtigervnc), with 1 and with 4 listed receivers attached: how long from a
# screen change, and from a resume, until the last receiver is configured and
# verified again. Per run the screen switches between 1366x768 (170:96) and
# 1920x1080 (16:9), so every change gives a new pair. Three figures, medians
# over RUNS runs (default 10):
#   - screen change to last verified: from just before xrandr changes the
#     size to the last receiver's answered read-back (the modification time of
#     its file, which the emulated hid.dll writes last at that read-back).
#     Wine sends no WM_DISPLAYCHANGE, so a program started beforehand stands
#     in for the system's part: it looks at the screen size every millisecond
#     and sends the message once the size is the one asked for (devchange
#     watch-display); the figure includes xrandr, Wine's own update of the
#     size and that look (up to 1 ms);
#   - WM_DISPLAYCHANGE to last verified: around SendMessageW in that program
#     (the window answers once its work is done);
#   - resume to last verified: the same for WM_POWERBROADCAST with
#     PBT_APMRESUMEAUTOMATIC.
# Usage: perf-windows-follow.sh [RUNS] [WORD-SIZE...]; word sizes as in
# perf-windows.sh (32 skipped, with the reason, where it cannot run). Each
# word size gets its own prefix and displays under build/<preset>/perf-follow,
# removed at the end; the figures are also written to results.txt there.
set -u
cd "$(dirname "$0")/.."
source scripts/perf-windows-lib.sh
perf_arguments "$@"

MODELS=('vid_3a52&pid_4c19' 'vid_2b1d&pid_0517' 'vid_2b1d&pid_0003' 'vid_2b1d&pid_0004')
MAKER_KEY='HKLM\Software\Kestrin Technologies'

measure() {
  local bits=$1
  perf_wine_start "$bits" perf-follow
  local display
  display=$(bash tests/support/wine/wine-env.sh resizable "$STATE" 1366x768) || exit 1
  export DISPLAY=$display
  wineserver -p
  wine reg add "$MAKER_KEY" /v FollowScreen /t REG_DWORD /d 1 /f "/reg:$bits" >/dev/null 2>&1

  local out=$STATE/results.txt count i
  {
    echo "Sendrel with FollowScreen 1 under Wine, $bits-bit programs (preset $preset), medians of $RUNS runs"
    perf_machine
  } | tee "$out"
  for count in 1 4; do
    wine reg delete "$MAKER_KEY\\SupportedDevices" /f "/reg:$bits" >/dev/null 2>&1
    rm -rf "$HID"
    local files=() run
    for i in $(seq 0 $((count - 1))); do
      wine reg add "$MAKER_KEY\\SupportedDevices" /v "model$i" /t REG_SZ /d "${MODELS[$i]}" /f "/reg:$bits" >/dev/null 2>&1
      local name="hid#${MODELS[$i]}#7&4$i&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"
      bash "$EMUHID" attach "$HID" "$name"
      files+=("$HID/$name")
    done
    xrandr --output VNC-0 --mode 1366x768
    wine "$BIN/Sendrel.exe" >/dev/null &
    local pid=$!
    devchange wait 30 >/dev/null
    : >"$STATE/change.us"; : >"$STATE/resume.us"
    local sizes=()
    for run in $(seq "$RUNS"); do
      if [ $((run % 2)) = 1 ]; then sizes+=(1920x1080); else sizes+=(1366x768); fi
    done
    devchange watch-display "${sizes[@]}" | tr -d '\r' >"$STATE/watch.out" &
    local watcher=$! run size t0 last t f
    sleep 0.5
    for run in $(seq "$RUNS"); do
      size=${sizes[$((run - 1))]}
      t0=$(now_us)
      xrandr --output VNC-0 --mode "$size"
      # Until every receiver has answered its read-back for this change.
      for _ in $(seq 1000); do
        for f in "${files[@]}"; do
          grep -qx "read-backs $((2 * run))" "$f" || continue 2
        done
        break
      done
      last=0
      for f in "${files[@]}"; do
        t=$(stat -c %.6Y "$f")
        t=$((10#${t/./}))
        [ "$t" -gt "$last" ] && last=$t
      done
      echo $((last - t0)) >>"$STATE/change.us"
      devchange timed power resume-automatic | tr -d '\r' >>"$STATE/resume.us"
    done
    wait "$watcher"
    awk '{ print $2 }' "$STATE/watch.out" >"$STATE/message.us"
    # Every run configured every receiver twice: after the change and after the resume.
    for f in "${files[@]}"; do
      grep -qx "read-backs $((1 + 2 * RUNS))" "$f" || { echo "perf: a receiver was not configured every time" >&2; exit 1; }
    done
    devchange close
    wait "$pid"
    {
      printf '  %d receiver(s): screen change to last verified %s, WM_DISPLAYCHANGE to last verified %s, resume to last verified %s\n' \
        "$count" "$(ms "$(median <"$STATE/change.us")")" "$(ms "$(median <"$STATE/message.us")")" \
        "$(ms "$(median <"$STATE/resume.us")")"
    } | tee -a "$out"
  done
}

perf_each_size "Sendrel with FollowScreen under Wine" measure
