# Set-up shared by the agent's end-to-end tests: sourced with the folder of the
# Windows programs as $1. Each test works in a scratch folder of its own inside
# the Wine state, and leaves the shared prefix as it found it.
set -u
SENDREL_TESTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KESTRIN_BIN=$(cd "${1:?folder of the Windows programs}" && pwd)
export KESTRIN_BIN
source "$SENDREL_TESTS_DIR/../../support/wine/harness/harness.sh"
SCRATCH="$KESTRIN_WINE_STATE/scratch/$(basename "$0" .sh)"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
cd "$SCRATCH"

MODEL_KEY='HKLM\Software\Kestrin Technologies\SupportedDevices'
# The registry view of the agent under test: the one of its word size.
REG_VIEW=/reg:$KESTRIN_WINE_BITS

# registry_list ID...: the registry's model list holds exactly these values.
registry_list() {
  wine reg delete 'HKLM\Software\Kestrin Technologies' /f "$REG_VIEW" >/dev/null 2>&1 || true
  local i=0 id
  for id in "$@"; do
    wine reg add "$MODEL_KEY" /v "model$i" /t REG_SZ /d "$id" /f "$REG_VIEW" >/dev/null 2>&1
    i=$((i + 1))
  done
}

registry_clear() {
  wine reg delete 'HKLM\Software\Kestrin Technologies' /f "$REG_VIEW" >/dev/null 2>&1 || true
}

# What the agent writes to the debugger before it loads its list: the list
# choice, then the output-mode selection's product query (Wine's default
# prefix reports version 6.1, whose product type is asked for and given).
HEAD_REGISTRY='text 0 "no params \n"
text 0 "Visat ver"'
HEAD_BUILTIN='text 0 "param 1 \n"
text 0 "Visat ver"'

# Emulated receivers (tests/support/wine/emuhid): a folder of this test's own, seen by
# the agent through the emulated hid.dll and setupapi.dll in the prefix's
# system folder (tests/support/wine/wine-env.sh).
EMUHID="$SENDREL_TESTS_DIR/../../support/wine/emuhid/emuhid.sh"
HID_DIR="$SCRATCH/hid"
export KESTRIN_EMULATED_HID="$HID_DIR"
mkdir -p "$HID_DIR"

# An interface path of a receiver model, as Windows announces it.
hid_path() {  # ID INSTANCE
  printf '\\\\?\\hid#%s#7&%s&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}' "$1" "$2"
}

attach() { bash "$EMUHID" attach "$HID_DIR" "$@"; }
detach() { bash "$EMUHID" detach "$HID_DIR" "$@"; }

# The text form of a receiver that was configured COUNT times with MODE and
# the pair W:H, as every configuration sends it: the output-mode report, the
# aspect-ratio report, one read-back.
configured_receiver() {  # MODE W H COUNT
  local mode=$1 w=$2 h=$3 count=$4 i zeros30 zeros29
  zeros30=$(printf ' 00%.0s' $(seq 30))
  zeros29=$(printf ' 00%.0s' $(seq 29))
  echo "mode $([ "$count" -gt 0 ] && echo "$mode" || echo 0)"
  echo "width $([ "$count" -gt 0 ] && echo "$w" || echo 0)"
  echo "height $([ "$count" -gt 0 ] && echo "$h" || echo 0)"
  echo "read-backs $count"
  for i in $(seq "$count"); do
    printf 'report 80 01 %02x%s\n' "$mode" "$zeros30"
    printf 'report 80 02 %02x %02x%s\n' "$w" "$h" "$zeros29"
  done
}

expect_receiver() {  # WHAT PATH MODE W H COUNT
  local what=$1 path=$2
  shift 2
  bash "$EMUHID" show "$HID_DIR" "$path" >"$SCRATCH/receiver.txt" 2>&1
  configured_receiver "$@" >"$SCRATCH/receiver.want"
  expect_file "$what" "$SCRATCH/receiver.txt" <"$SCRATCH/receiver.want"
}
