# Set-up shared by the agent's end-to-end tests: sourced with the folder of the
# Windows programs as $1. Each test works in a scratch folder of its own inside
# the Wine state, and leaves the shared prefix as it found it.
set -u
KESTRIN_BIN=$(cd "${1:?folder of the Windows programs}" && pwd)
export KESTRIN_BIN
source "$(dirname "${BASH_SOURCE[0]}")/../harness/harness.sh"
SCRATCH="$KESTRIN_WINE_STATE/scratch/$(basename "$0" .sh)"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
cd "$SCRATCH"

MODEL_KEY='HKLM\Software\Kestrin Technologies\SupportedDevices'

# registry_list ID...: the registry's model list holds exactly these values.
registry_list() {
  wine reg delete 'HKLM\Software\Kestrin Technologies' /f >/dev/null 2>&1 || true
  local i=0 id
  for id in "$@"; do
    wine reg add "$MODEL_KEY" /v "model$i" /t REG_SZ /d "$id" /f >/dev/null 2>&1
    i=$((i + 1))
  done
}

registry_clear() {
  wine reg delete 'HKLM\Software\Kestrin Technologies' /f >/dev/null 2>&1 || true
}

# What the agent writes to the debugger before it loads its list: the list
# choice, then the output-mode selection's product query (Wine's default
# prefix reports version 6.1, whose product type is asked for and given).
HEAD_REGISTRY='text 0 "no params \n"
text 0 "Visat ver"'
HEAD_BUILTIN='text 0 "param 1 \n"
text 0 "Visat ver"'
