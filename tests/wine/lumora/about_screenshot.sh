#!/usr/bin/env bash
# Opens Lumora's real About box under Wine (lumora_cases about), photographs
# the virtual display while it is open, and checks the picture.
#   about_screenshot.sh BINDIR OUTPUT.png
set -u
bin=${1:?usage: about_screenshot.sh BINDIR OUTPUT.png}
out=${2:?usage: about_screenshot.sh BINDIR OUTPUT.png}
here=$(cd "$(dirname "$0")" && pwd)
state=${KESTRIN_WINE_STATE:?KESTRIN_WINE_STATE names the wine state folder}
source "$here/../../support/wine/wine-lib.sh"
kestrin_wine_state "$state"
display=$DISPLAY
root=$state/prefix/drive_c/kestrin-tests/lumora
mkdir -p "$root" "$(dirname "$out")"
ready=$root/about-ready.txt
done_file=$root/about-done.txt
rm -f "$ready" "$done_file" "$out"

"$here/../../support/wine/wine-run.sh" "$bin/lumora_cases.exe" about 'C:\kestrin-tests\lumora' \
  'C:\kestrin-tests\lumora\about-ready.txt' 'C:\kestrin-tests\lumora\about-done.txt' &
cases=$!

status=0
for _ in $(seq 600); do
  [ -s "$ready" ] && break
  kill -0 "$cases" 2>/dev/null || break
  sleep 0.1
done
geometry=$(tr -d '\r\n' <"$ready" 2>/dev/null)
if [[ $geometry =~ ^([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+)$ ]]; then
  # The box with a margin of 16 pixels around it.
  w=$((BASH_REMATCH[1] + 32)) h=$((BASH_REMATCH[2] + 32))
  x=$((BASH_REMATCH[3] - 16)) y=$((BASH_REMATCH[4] - 16))
  ((x < 0)) && x=0
  ((y < 0)) && y=0
  if import -display "$display" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"; then
    colours=$(identify -format '%k' "$out")
    echo "about box screenshot: $out (${w}x${h}, $colours colours)"
    if [ "$colours" -lt 8 ]; then
      echo "FAIL the screenshot is blank" >&2
      status=1
    fi
  else
    echo "FAIL could not photograph the display $display" >&2
    status=1
  fi
else
  echo "FAIL the About box did not open (ready file: '$geometry')" >&2
  status=1
fi
touch "$done_file"
wait "$cases" || status=1
exit $status
