#!/usr/bin/env bash
# FollowScreen, the registry value under HKLM\Software\Kestrin Technologies:
# with the DWORD 1 the agent configures every listed receiver again when a
# display change gives a new aspect-ratio pair and when the machine resumes;
# with 0, without the value, or with a value that is not a DWORD it keeps the
# pair it started with and does nothing on those messages.
#
# The screen is an X server whose size can change while the agent runs
# (Xtigervnc); Wine follows the new size at once but sends no WM_DISPLAYCHANGE,
# so the test sends it, as Windows does after a mode change. Each row starts
# an agent on 1366x768 (170:96) with two listed receivers and an unlisted one
# attached, then: 1920x1080 (16:9) and its display change; 1280x720 (the same
# pair) and its display change; suspend and a resume the user started (not
# acted on); the automatic resume; an arrival of one listed receiver. Exact
# debugger texts and exact reports per receiver.
source "$(dirname "$0")/common.sh" "$1"
PARTNER='vid_3a52&pid_4c19'
PEN='vid_2b1d&pid_0517'
OTHER='vid_1111&pid_2222'
PARTNER_PATH=$(hid_path "$PARTNER" 5a)
PEN_PATH=$(hid_path "$PEN" 5b)
OTHER_PATH=$(hid_path "$OTHER" 5c)
MAKER_KEY='HKLM\Software\Kestrin Technologies'

FIXTURE_DISPLAY=$DISPLAY
screen=
restore() {
  registry_clear
  wineserver -k 2>/dev/null || true
  [ -z "$screen" ] || kill "$screen" 2>/dev/null || true
}
trap restore EXIT
display=$(bash "$SENDREL_TESTS_DIR/../../support/wine/wine-env.sh" resizable "$KESTRIN_WINE_STATE" 1366x768) || exit 1
screen=$(tail -n 1 "$KESTRIN_WINE_STATE/xvfb.pids")
wineserver -k 2>/dev/null || true
export DISPLAY=$display
resize() {  # WxH: the X screen's size, and the display change Windows would send once Wine shows it
  xrandr --output VNC-0 --mode "$1" || expect_eq "xrandr to $1" 0 $?
  expect_eq "the display change for $1" "$1" "$(devchange watch-display "$1" | tr -d '\r' | cut -d' ' -f1)"
}

ZEROS30=$(printf ' 00%.0s' $(seq 30))
ZEROS29=$(printf ' 00%.0s' $(seq 29))
# A receiver configured in mouse mode with each pair given, in that order.
receiver_text() {  # PAIR... (each "W H"); none: never configured
  local last=${*: -1}
  [ $# -gt 0 ] || last="0 0"
  echo "mode $([ $# -gt 0 ] && echo 1 || echo 0)"
  echo "width ${last% *}"
  echo "height ${last#* }"
  echo "read-backs $#"
  local pair
  for pair in "$@"; do
    printf 'report 80 01 01%s\n' "$ZEROS30"
    printf 'report 80 02 %02x %02x%s\n' "${pair% *}" "${pair#* }" "$ZEROS29"
  done
}
expect_reports() {  # WHAT PATH PAIR...
  local what=$1 path=$2
  shift 2
  bash "$EMUHID" show "$HID_DIR" "$path" >shown.txt
  receiver_text "$@" | expect_file "$what" shown.txt
}
PASS_TEXTS="text 0 \"$PARTNER\"
text 0 \"$PEN\"
text 0 \"vid_2b1d&pid_0003\""

# VALUE: what FollowScreen holds; FOLLOWS: whether the agent follows.
while read -r value follows; do
  registry_clear
  case "$value" in
  absent) ;;
  dword:*) wine reg add "$MAKER_KEY" /v FollowScreen /t REG_DWORD /d "${value#dword:}" /f "$REG_VIEW" >/dev/null 2>&1 ;;
  string:*) wine reg add "$MAKER_KEY" /v FollowScreen /t REG_SZ /d "${value#string:}" /f "$REG_VIEW" >/dev/null 2>&1 ;;
  esac
  xrandr --output VNC-0 --mode 1366x768
  rm -rf "$HID_DIR"
  attach "$PARTNER_PATH"
  attach "$OTHER_PATH"
  attach "$PEN_PATH"

  agent_start "$value.log" "$value.out" 1
  agent_ready
  resize 1920x1080
  resize 1280x720
  devchange power suspend
  devchange power resume-suspend
  devchange power resume-automatic
  devchange arrive "$PEN_PATH"
  agent_close
  expect_eq "$value: exit code" 0 "$AGENT_EXIT"

  if [ "$follows" = yes ]; then
    { echo "$HEAD_BUILTIN"; echo "$PASS_TEXTS"; echo "$PASS_TEXTS"; echo "$PASS_TEXTS"
      echo "text 0 \"${PEN_PATH//\\/\\\\}\""; echo "exit 0 0"; } >want.log
    expect_file "$value: debugger texts" "$value.log" <want.log
    expect_reports "$value: first listed receiver" "$PARTNER_PATH" "170 96" "16 9" "16 9"
    expect_reports "$value: second listed receiver" "$PEN_PATH" "170 96" "16 9" "16 9" "16 9"
  else
    { echo "$HEAD_BUILTIN"; echo "$PASS_TEXTS"
      echo "text 0 \"${PEN_PATH//\\/\\\\}\""; echo "exit 0 0"; } >want.log
    expect_file "$value: debugger texts" "$value.log" <want.log
    expect_reports "$value: first listed receiver" "$PARTNER_PATH" "170 96"
    expect_reports "$value: second listed receiver" "$PEN_PATH" "170 96" "170 96"
  fi
  expect_reports "$value: unlisted receiver" "$OTHER_PATH"
done <<'ROWS'
dword:1 yes
dword:0 no
absent no
string:1 no
ROWS

export DISPLAY=$FIXTURE_DISPLAY
harness_finish
