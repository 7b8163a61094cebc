#!/usr/bin/env bash
# The two word sizes' packages replace each other: with the real msiexec of
# the test run's 64-bit Wine prefix, installs the x64 package, the x86 package
# over it, the x64 package over that, each while the installed agent runs
# and each with FOLLOWSCREEN=1, and uninstalls. After each step the machine
# holds one installation: its programs in the Program Files of its word size,
# its Run value, model list and FollowScreen value in its registry view, and
# nothing of the other package in the other.
# Leaves the prefix as it found it.
#
#   msi_cross_test.sh X64_MSI X86_MSI BIN_DIR
#
# X64_MSI is this build's package, X86_MSI the 32-bit build's (skipped when
# it is missing), BIN_DIR this build's programs and Wine harness (devchange).
#
# Where this machine runs no 32-bit programs, Wine's msiexec does not get
# past the x86 package's own action (a 32-bit DLL): it waits for a 32-bit
# action server that cannot start. The test then installs a copy of the x86
# package without that action, and the agent of the x86 installation is a
# stand-in: this build's Sendrel.exe in place of the installed one (the
# closing action looks at the agent's program file and window class, not at
# its word size).
set -u
x64_msi=${1:?X64_MSI} x86_msi=${2:?X86_MSI} bin=${3:?BIN_DIR}
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tests/support/wine/wine-run.sh
state=${KESTRIN_WINE_STATE:?set by the test run}
source "$here/../../tests/support/wine/wine-lib.sh"
if [ ! -f "$x86_msi" ]; then
  echo "skipped: no x86 package at $x86_msi (the windows preset builds it; scripts/test.sh runs that preset first)"
  exit "$KESTRIN_SKIP_STATUS"
fi
kestrin_wine_state "$state"
prefix=$state/prefix
if [ "$KESTRIN_WINE_BITS" != 64 ]; then
  echo "the cross test runs in a 64-bit Wine prefix, this one is $KESTRIN_WINE_BITS-bit"
  exit 1
fi

maker_key='HKLM\Software\Kestrin Technologies'
models_key="$maker_key\\SupportedDevices"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
models='Model1|vid_3a52&pid_4c19
Model2|vid_2b1d&pid_0517
Model3|vid_2b1d&pid_0003'

source "$here/msi-lib.sh"

# Per word size (32, 64): the Program Files folder, in Windows and here.
program_files() { if [ "$1" = 64 ]; then echo 'Program Files'; else echo 'Program Files (x86)'; fi; }
install_dir() { echo "$prefix/drive_c/$(program_files "$1")/Kestrin Technologies"; }
other() { if [ "$1" = 64 ]; then echo 32; else echo 64; fi; }

# The installed versions in the given view on one line, each followed by a
# blank.
versions_in() { installed_versions "$1" | tr '\n' ' '; }
# The machine type in a program's PE header: 14c for x86, 8664 for x64.
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' ' | sed 's/^0*//'
}

# Exactly one installation, of word size $1, and nothing of the other.
check_only() {
  local bits=$1 rest got machine
  rest=$(other "$bits")
  machine=8664
  [ "$bits" = 64 ] || machine=14c
  got=$(versions_in "$bits")
  [ "$got" = "1.0.0 " ] || fail "$bits-bit entries among the installed programs: '$got'"
  got=$(versions_in "$rest")
  [ -z "$got" ] || fail "$rest-bit entries among the installed programs left: '$got'"

  if [ ! -f "$(install_dir "$bits")/Sendrel.exe" ]; then
    fail "no Sendrel.exe in $(install_dir "$bits")"
  else
    got=$(pe_machine "$(install_dir "$bits")/Sendrel.exe")
    [ "$got" = "$machine" ] || fail "Sendrel.exe in $(program_files "$bits") is for machine $got"
  fi
  [ -e "$(install_dir "$rest")" ] && fail "folder left in $(program_files "$rest"): $(ls "$(install_dir "$rest")")"

  got=$(values "$run_key" "$bits" | grep '^Sendrel|')
  [ "$got" = "Sendrel|\"C:\\$(program_files "$bits")\\Kestrin Technologies\\Sendrel.exe\"" ] ||
    fail "Run value in the $bits-bit view: '$got'"
  got=$(values "$run_key" "$rest" | grep '^Sendrel|')
  [ -z "$got" ] || fail "Run value left in the $rest-bit view: '$got'"

  got=$(values "$models_key" "$bits")
  [ "$got" = "$models" ] || fail "model list in the $bits-bit view:"$'\n'"$got"
  got=$(follow_screen "$bits")
  [ "$got" = "REG_DWORD 0x1" ] || fail "FollowScreen in the $bits-bit view: '$got'"
  w reg query "$maker_key" /reg:"$rest" >/dev/null 2>&1 && fail "$maker_key left in the $rest-bit view"
}

# FollowScreen under the maker key in the given view: "TYPE DATA", or nothing.
follow_screen() {
  w reg query "$maker_key" /v FollowScreen /reg:"$1" 2>/dev/null | tr -d '\r' |
    sed -n 's/^    FollowScreen    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p'
}

# An agent that runs from the installed Sendrel.exe of word size $1, started
# from that installation's Run value, as a log-on starts it.
agent_pid=
start_agent() {
  local program
  program=$(values "$run_key" "$1" | sed -n 's/^Sendrel|"\(.*\)"$/\1/p')
  [ -n "$program" ] || { fail "no Run value to start the agent from"; return; }
  w "$program" >/dev/null 2>&1 &
  agent_pid=$!
  agent_runs 30 || fail "the installed agent did not come up"
}
# The installation has ended it, by WM_CLOSE (exit code 0).
check_agent_closed() {
  [ -n "$agent_pid" ] || return
  if ! agent_ended "$agent_pid"; then
    fail "the installation did not end the running agent"
    w "$bin/devchange.exe" close >/dev/null 2>&1
  fi
  wait "$agent_pid" || fail "the agent's exit code: $?"
  agent_pid=
}
close_agent() {
  w "$bin/devchange.exe" close >/dev/null 2>&1
  w "$bin/devchange.exe" gone 10 >/dev/null 2>&1 || fail "the agent did not end on WM_CLOSE"
}

scratch=$state/scratch/installer-cross
rm -rf "$scratch"
mkdir -p "$scratch"
if kestrin_can_run_32bit; then
  runs32=1
  x86_install=$x86_msi
else
  runs32=0
  echo "note: 32-bit programs cannot run here ($KESTRIN_NO_32BIT_REASON):"
  echo "  a copy of the x86 package without its 32-bit action is installed; the x86 agent is a stand-in"
  if ! command -v msibuild >/dev/null; then
    echo "skipped: msibuild (msitools) is needed to make that copy"
    exit "$KESTRIN_SKIP_STATUS"
  fi
  x86_install=$scratch/$(basename "$x86_msi")
  cp "$x86_msi" "$x86_install"
  msibuild "$x86_install" -q "DELETE FROM \`InstallExecuteSequence\` WHERE \`Action\` = 'CloseInstalledAgent'" ||
    { echo "msibuild could not change the copy"; exit 1; }
fi

cleanup() {
  [ -z "$agent_pid" ] || { w "$bin/devchange.exe" close; wait "$agent_pid"; } >/dev/null 2>&1
  agent_runs 0 && close_agent >/dev/null 2>&1
  msiexec /x "$(winpath "$x64_msi")" /qn >/dev/null 2>&1
  msiexec /x "$(winpath "$x86_install")" /qn >/dev/null 2>&1
  w reg delete "$maker_key" /f /reg:32 >/dev/null 2>&1
  w reg delete "$maker_key" /f /reg:64 >/dev/null 2>&1
}
for view in 32 64; do
  if [ -n "$(versions_in $view)" ] || w reg query "$maker_key" /reg:$view >/dev/null 2>&1; then
    echo "the prefix already holds a Kestrin Pen installation or $maker_key ($view-bit view); refusing to test over it"
    exit 1
  fi
done
trap cleanup EXIT

step "install $(basename "$x64_msi")"
msiexec /i "$(winpath "$x64_msi")" /qn FOLLOWSCREEN=1 >/dev/null || fail "msiexec /i exit code $?"
check_only 64

step "install $(basename "$x86_msi") over it, while the 64-bit agent runs"
start_agent 64
msiexec /i "$(winpath "$x86_install")" /qn FOLLOWSCREEN=1 >/dev/null || fail "msiexec /i exit code $?"
# Here without 32-bit programs, it is the removal of the x64 installation
# (its own action) that ends the agent; the x86 package's action, which would
# start the new agent at the end, did not run.
check_agent_closed
check_only 32
if [ "$runs32" = 1 ]; then
  agent_runs 10 || fail "the x86 package did not start its agent again"
  close_agent
fi

step "install $(basename "$x64_msi") over it, while the 32-bit installation's agent runs"
if [ "$runs32" = 0 ]; then
  cp "$bin/Sendrel.exe" "$(install_dir 32)/Sendrel.exe"
fi
start_agent 32
msiexec /i "$(winpath "$x64_msi")" /qn FOLLOWSCREEN=1 >/dev/null || fail "msiexec /i exit code $?"
check_agent_closed
check_only 64
agent_runs 10 || fail "the x64 package did not start its agent again"

step "uninstall, while the agent runs"
msiexec /x "$(winpath "$x64_msi")" /qn >/dev/null || fail "msiexec /x exit code $?"
agent_runs 0 && fail "the agent still runs"
for view in 32 64; do
  [ -z "$(versions_in $view)" ] || fail "$view-bit entries left: $(versions_in $view)"
  [ -z "$(values "$run_key" $view | grep '^Sendrel|')" ] || fail "Run value left in the $view-bit view"
  w reg query "$models_key" /reg:$view >/dev/null 2>&1 && fail "model list left in the $view-bit view"
  [ -z "$(follow_screen $view)" ] || fail "FollowScreen left in the $view-bit view"
done
for view in 32 64; do
  [ -e "$(install_dir $view)" ] && fail "folder left in $(program_files $view)"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
