# Shell helpers for tests and scripts that drive the Windows programs under
# Wine. Source it after setting:
#   KESTRIN_WINE_STATE  the prepared Wine state folder (tests/support/wine/wine-env.sh)
#   KESTRIN_BIN         the folder with the Windows programs (build/windows/bin)
# It sets WINEPREFIX, WINEDEBUG, DISPLAY and `wine` from the state (the
# sourcing script ends as skipped where the state's programs cannot run,
# tests/support/wine/wine-lib.sh) and offers:
#   winpath PATH                 the Windows form (Z:\...) of an absolute Unix path
#   agent_start LOG OUT [ARG...] starts Sendrel.exe (KESTRIN_BIN's, or AGENT_EXE
#                                when set) under dbgrun in the background;
#                                debugger texts go to LOG, standard output to OUT
#   agent_ready                  waits until the agent's message loop answers
#   agent_close                  posts WM_CLOSE, waits for the end, sets AGENT_EXIT
#   agent_end                    waits for an agent that ends by itself, sets AGENT_EXIT
#   devchange ARG...             runs the arrival sender (tests/support/wine/harness/devchange.cpp)
#   expect_file NAME FILE        compares FILE with the text on standard input
#   expect_eq NAME WANT GOT      compares two words
# Every failed expectation is counted in HARNESS_FAILURES; harness_finish
# prints the count and returns non-zero when there was one.

: "${KESTRIN_WINE_STATE:?}" "${KESTRIN_BIN:?}"
source "$(dirname "${BASH_SOURCE[0]}")/../wine-lib.sh"
kestrin_wine_state "$KESTRIN_WINE_STATE"
HARNESS_FAILURES=0
AGENT_PID=
AGENT_EXIT=

winpath() {
  local p=$1
  printf 'Z:%s' "${p//\//\\}"
}

devchange() {
  wine "$KESTRIN_BIN/devchange.exe" "$@"
}

agent_start() {
  local log=$1 out=$2
  shift 2
  rm -f "$log" "$out"
  wine "$KESTRIN_BIN/dbgrun.exe" --stdout "$(winpath "$out")" "$(winpath "$log")" \
    "$(winpath "${AGENT_EXE:-$KESTRIN_BIN/Sendrel.exe}")" "$@" &
  AGENT_PID=$!
}

agent_ready() {
  devchange wait 30 || { echo "FAIL: the agent did not reach its message loop" >&2; HARNESS_FAILURES=$((HARNESS_FAILURES + 1)); return 1; }
}

agent_end() {
  local i
  # Bounded: an agent that does not end is a failure, not a hang.
  for i in $(seq 300); do
    kill -0 "$AGENT_PID" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$AGENT_PID" 2>/dev/null; then
    echo "FAIL: the agent did not end" >&2
    HARNESS_FAILURES=$((HARNESS_FAILURES + 1))
    kill "$AGENT_PID" 2>/dev/null
  fi
  wait "$AGENT_PID"
  AGENT_EXIT=$?
  AGENT_PID=
}

agent_close() {
  devchange close || true
  agent_end
}

expect_file() {
  local name=$1 file=$2 want
  want=$(mktemp)
  cat >"$want"
  if ! diff -u --label "$name (expected)" --label "$name (got)" "$want" "$file" >&2; then
    echo "FAIL: $name" >&2
    HARNESS_FAILURES=$((HARNESS_FAILURES + 1))
  fi
  rm -f "$want"
}

expect_eq() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected '$2', got '$3'" >&2
    HARNESS_FAILURES=$((HARNESS_FAILURES + 1))
  fi
}

harness_finish() {
  if [ -n "$AGENT_PID" ]; then
    devchange close >/dev/null 2>&1 || true
    kill "$AGENT_PID" 2>/dev/null || true
  fi
  if [ "$HARNESS_FAILURES" -ne 0 ]; then
    echo "$HARNESS_FAILURES expectation(s) failed" >&2
    return 1
  fi
  echo "all expectations met"
}
