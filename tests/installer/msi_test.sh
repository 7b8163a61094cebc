#!/usr/bin/env bash
# The Kestrin Pen MSI with the real msiexec in the test run's Wine prefix,
# checking after each step what is on the machine, in one of three parts:
#
#   lifecycle      installs, installs another build of the same version,
#                  upgrades, refuses a downgrade and uninstalls, the agent
#                  running through all of it
#   follow-screen  the property FOLLOWSCREEN and the value FollowScreen through
#                  installation, repair, upgrade and removal (a table)
#   agent-start    whether the installation starts the agent, by how it shows
#                  itself (a table)
#
# Every part starts from a prefix without the product and leaves it as it
# found it.
#
# The packages are of the test run's word size (KESTRIN_WINE_BITS, set from
# the Wine state): 32, the x86 package, installed under the 32-bit Program
# Files with its registry values in the 32-bit view; 64, the x64 package, the
# 64-bit Program Files and view.
#
#   msi_test.sh PART MSI REBUILD_MSI NEWER_MSI BIN_DIR PROGRAMS
#
# MSI is the package under test, REBUILD_MSI another build of the same version
# (a product code of its own), NEWER_MSI the same programs with a higher
# version. BIN_DIR holds the built programs and the Wine harness (dbgrun,
# devchange); PROGRAMS lists (comma-separated) the ones the packages carry.
set -u
part=${1:?PART} && shift
case $part in
lifecycle | follow-screen | agent-start) ;;
*) echo "msi_test.sh: no part '$part'" >&2; exit 2 ;;
esac
msi=${1:?MSI} rebuild_msi=${2:?REBUILD_MSI} newer_msi=${3:?NEWER_MSI}
bin=${4:?BIN_DIR} programs=${5:?PROGRAMS}
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tests/support/wine/wine-run.sh
state=${KESTRIN_WINE_STATE:?set by the test run}
source "$here/../../tests/support/wine/wine-lib.sh"
kestrin_wine_state "$state"
prefix=$state/prefix
IFS=',' read -r -a programs <<<"$programs"
bits=$KESTRIN_WINE_BITS

# --- what the installation must leave on the machine -----------------------
maker_key='HKLM\Software\Kestrin Technologies'
models_key="$maker_key\\SupportedDevices"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
if [ "$bits" = 64 ]; then
  program_files='Program Files'
  view=64 other_view=32
else
  program_files='Program Files (x86)'
  view=32 other_view=64
fi
install_dir="$prefix/drive_c/$program_files/Kestrin Technologies"
run_command="\"C:\\$program_files\\Kestrin Technologies\\Sendrel.exe\""
shortcut_target="C:\\$program_files\\Kestrin Technologies\\Lumora.exe"

# The model list, in the order the agent must read it (name|data).
models=(
  'Model1|vid_3a52&pid_4c19'
  'Model2|vid_2b1d&pid_0517'
  'Model3|vid_2b1d&pid_0003'
)
# Values that belong to others: a model a person added by hand, and another
# program's log-on start. The installation must leave both alone.
hand_model='Desk pen|vid_1234&pid_abcd'
other_autostart='OtherTool|"C:\Tools\other.exe" /quiet'

# In the package's registry view ($view, the one its agent reads) unless
# told otherwise.
source "$here/msi-lib.sh"

key_exists() { w reg query "$1" /reg:$view >/dev/null 2>&1; }
set_value() { w reg add "$1" /v "${2%%|*}" /t REG_SZ /d "${2#*|}" /f /reg:$view >/dev/null 2>&1; }
delete_value() { w reg delete "$1" /v "$2" /f /reg:$view >/dev/null 2>&1; }

expect_versions() {
  local got
  got=$(installed_versions | tr '\n' ' ')
  [ "${got% }" = "$*" ] || fail "installed versions: expected '$*', got '${got% }'"
}

shortcuts() {
  find "$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
       "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs \
       -name 'Lumora.lnk' 2>/dev/null
}

packs() { local p; for p in "${programs[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

check_installed() {
  local p got
  for p in "${programs[@]}"; do
    if [ ! -f "$install_dir/$p.exe" ]; then
      fail "$p.exe not installed"
    elif ! cmp -s "$install_dir/$p.exe" "$bin/$p.exe"; then
      fail "$p.exe installed differs from the build's"
    fi
  done
  got=$(ls "$install_dir" 2>/dev/null | sort | tr '\n' ' ')
  [ "$got" = "$(printf '%s.exe\n' "${programs[@]}" | sort | tr '\n' ' ')" ] ||
    fail "install folder holds: $got"

  got=$(values "$models_key" | grep -v "^${hand_model%%|*}|")
  [ "$got" = "$(printf '%s\n' "${models[@]}")" ] ||
    fail "model list (in enumeration order) is:"$'\n'"$got"

  got=$(values "$run_key" | grep '^Sendrel|')
  [ "$got" = "Sendrel|$run_command" ] || fail "Run value: '$got'"

  w reg query "$maker_key" /reg:$other_view >/dev/null 2>&1 && fail "the $other_view-bit view holds $maker_key"
  [ -z "$(values "$run_key" $other_view | grep '^Sendrel|')" ] || fail "the $other_view-bit view holds a Run value Sendrel"

  if packs Lumora; then
    got=$(shortcuts)
    if [ "$(echo "$got" | grep -c .)" -ne 1 ]; then
      fail "Lumora shortcut: expected one, found '$got'"
    elif ! strings -a -el "$got" | grep -qxF "$shortcut_target" &&
         ! strings -a "$got" | grep -qxF "$shortcut_target"; then
      fail "Lumora shortcut does not point to $shortcut_target"
    fi
  fi
}

# The agent as a log-on starts it: the Run value's command, here under dbgrun
# so that its debugger texts and its end are recorded. It runs on while the
# next package is installed.
agent_pid=
agent_log=
agent_out=
start_agent_from_run_value() {
  local command
  agent_log=$scratch/agent.log agent_out=$scratch/agent.out
  command=$(values "$run_key" | sed -n 's/^Sendrel|//p')
  agent_program=$(sed -n 's/^"\([^"]*\)"$/\1/p' <<<"$command")
  if [ -z "$agent_program" ]; then
    fail "Run command is not one quoted program: $command"
    return
  fi
  w "$bin/dbgrun.exe" --stdout "$(winpath "$agent_out")" "$(winpath "$agent_log")" "$agent_program" &
  agent_pid=$!
  w "$bin/devchange.exe" wait 30 || fail "the installed agent did not come up"
}

# The agent started above has been ended by the installation, by WM_CLOSE
# (exit code 0). It came up in registry mode, with no argument, and listed
# the installed models in order.
check_agent_was_closed() {
  [ -n "$agent_pid" ] || return
  if ! agent_ended "$agent_pid"; then
    fail "the installation did not end the running agent"
    w "$bin/devchange.exe" close
  fi
  wait "$agent_pid" || fail "the agent's exit code: $?"
  agent_pid=
  got=$(tr -d '\r' <"$agent_out")
  [ "$got" = "0: $agent_program" ] || fail "the agent's arguments were: $got"
  grep -qxF 'text 0 "no params \n"' "$agent_log" || fail "the agent did not choose the registry list"
  got=$(grep '^text 0 "vid_' "$agent_log" | head -n ${#models[@]})
  [ "$got" = "$(printf 'text 0 "%s"\n' "${models[@]#*|}")" ] ||
    fail "the agent's listing of the installed models is:"$'\n'"$got"
}

# An agent that runs from a copy outside the install folder, started with
# the argument 1 as Halvex starts it. The installation must not end it.
copy_pid=
start_agent_copy() {
  mkdir -p "$scratch/copy"
  cp "$bin/Sendrel.exe" "$scratch/copy/Sendrel.exe"
  w "$scratch/copy/Sendrel.exe" 1 >/dev/null 2>&1 &
  copy_pid=$!
  w "$bin/devchange.exe" wait 30 >/dev/null || fail "the agent copy did not come up"
}
check_agent_copy_still_runs() {
  [ -n "$copy_pid" ] || return
  if ! kill -0 "$copy_pid" 2>/dev/null || ! agent_runs 1; then
    fail "the installation ended an agent that runs from elsewhere"
  fi
  w "$bin/devchange.exe" close >/dev/null 2>&1
  wait "$copy_pid" || fail "the agent copy's exit code: $?"
  copy_pid=
  w "$bin/devchange.exe" gone 10 >/dev/null || fail "an agent still runs after the copy ended"
}

# --- leave the prefix as it was found, also after a failure ------------------
scratch=$state/scratch/installer
rm -rf "$scratch"
mkdir -p "$scratch"
maker_key_before=0 maker_key_other_before=0
key_exists "$maker_key" && maker_key_before=1
w reg query "$maker_key" /reg:$other_view >/dev/null 2>&1 && maker_key_other_before=1
run_values_before=$(values "$run_key")
cleanup() {
  [ -z "$agent_pid" ] || { w "$bin/devchange.exe" close; wait "$agent_pid"; } >/dev/null 2>&1
  [ -z "$copy_pid" ] || { w "$bin/devchange.exe" close; wait "$copy_pid"; } >/dev/null 2>&1
  agent_runs 0 && { w "$bin/devchange.exe" close; w "$bin/devchange.exe" gone 10; } >/dev/null 2>&1
  msiexec /x "$(winpath "$newer_msi")" /qn >/dev/null 2>&1
  msiexec /x "$(winpath "$rebuild_msi")" /qn >/dev/null 2>&1
  msiexec /x "$(winpath "$msi")" /qn >/dev/null 2>&1
  delete_value "$models_key" "${hand_model%%|*}"
  [ "$maker_key_before" = 1 ] || w reg delete "$maker_key" /f /reg:$view >/dev/null 2>&1
  [ "$maker_key_other_before" = 1 ] || w reg delete "$maker_key" /f /reg:$other_view >/dev/null 2>&1
  delete_value "$run_key" "${other_autostart%%|*}"
}
trap cleanup EXIT

if [ "$maker_key_before" = 1 ]; then
  echo "the prefix already holds $maker_key; refusing to test over it"
  exit 1
fi
[ -n "$(installed_versions 32)$(installed_versions 64)" ] && { echo "a Kestrin Pen is installed already"; exit 1; }

# --- lifecycle ---------------------------------------------------------------
lifecycle() {
  # Another program starts at log-on too; its value must outlive ours.
  set_value "$run_key" "$other_autostart"

  step "install $(basename "$msi")"
  msiexec /i "$(winpath "$msi")" /qn >/dev/null || fail "msiexec /i exit code $?"
  expect_versions 1.0.0
  check_installed

  step "an agent copied elsewhere runs, as Halvex starts one"
  start_agent_copy

  step "install another build of the same version; the copy is left alone"
  echo stale >>"$install_dir/Sendrel.exe"
  msiexec /i "$(winpath "$rebuild_msi")" /qn >/dev/null || fail "msiexec /i (same version) exit code $?"
  expect_versions 1.0.0
  check_installed
  check_agent_copy_still_runs

  step "start the agent as a log-on does; a person adds a model by hand"
  start_agent_from_run_value
  set_value "$models_key" "$hand_model"

  step "upgrade to $(basename "$newer_msi") while the installed agent runs"
  echo stale >>"$install_dir/Sendrel.exe"
  msiexec /i "$(winpath "$newer_msi")" /qn >/dev/null || fail "msiexec /i (newer) exit code $?"
  check_agent_was_closed
  agent_runs 10 || fail "the agent was not started again"
  newer_version=$(basename "$newer_msi" .msi)
  newer_version=${newer_version#KestrinPen-}
  expect_versions "$newer_version"
  check_installed
  got=$(values "$models_key" | grep "^${hand_model%%|*}|")
  [ "$got" = "$hand_model" ] || fail "hand-added model after upgrade: '$got'"

  step "the older package refuses to install over the newer one"
  msiexec /i "$(winpath "$msi")" /qn >/dev/null && fail "downgrade was accepted"
  expect_versions "$newer_version"
  check_installed
  agent_runs 1 || fail "the refused package ended the agent"

  step "uninstall, while the agent runs"
  msiexec /x "$(winpath "$newer_msi")" /qn >/dev/null || fail "msiexec /x exit code $?"
  agent_runs 0 && fail "the agent still runs"
  expect_versions
  [ -e "$install_dir" ] && fail "install folder left: $(ls "$install_dir")"
  [ -n "$(shortcuts)" ] && fail "shortcut left: $(shortcuts)"
  got=$(values "$models_key")
  [ "$got" = "$hand_model" ] || fail "after uninstall the model key holds '$got', expected only the hand-added model"
  got=$(values "$run_key" | grep -v "^${other_autostart%%|*}|")
  [ "$got" = "$run_values_before" ] || fail "Run key after uninstall: '$got'"
  got=$(values "$run_key" | grep "^${other_autostart%%|*}|")
  [ "$got" = "$other_autostart" ] || fail "another program's Run value after uninstall: '$got'"
}

# --- follow-screen -----------------------------------------------------------
# FOLLOWSCREEN=1 on the command line writes the DWORD FollowScreen = 1 under the
# maker key (beside the model list, never in it) in the package's view, and
# nowhere else. The value belongs to the installation that was given the
# property: a repair writes it again, a removal takes it away, an upgrade keeps
# it when given the property again. A value set by hand stays as it is.
#
# One row per case, from a machine without the product: its name, then steps,
# each with the FollowScreen expected after it (- none, else the DWORD's data):
#   install[=V]   this package, /qn, with FOLLOWSCREEN=V when V is given
#   upgrade[=V]   the newer package likewise
#   repair        the installed package again with REINSTALL=ALL
#                 REINSTALLMODE=pecms, what msiexec /f does (Wine's msiexec
#                 /f does not repair)
#   remove        msiexec /x of the installed package
#   hand=D        a person sets the DWORD to D
# "refused" in place of a value: the installation must fail, installing
# nothing.
follow_cases=(
  'a plain installation writes nothing|install>- repair>- remove>-'
  'FOLLOWSCREEN=1 writes it; a repair writes it again; the removal takes it|install=1>0x1 hand=0>0x0 repair>0x1 remove>-'
  'FOLLOWSCREEN=0 is the same as leaving it out|install=0>- remove>-'
  'any other value is refused|install=yes>refused'
  'set by hand: installation, repair and removal leave it|hand=0>0x0 install>0x0 repair>0x0 hand=1>0x1 remove>0x1'
  'given again, an upgrade keeps it|install=1>0x1 upgrade=1>0x1 remove>-'
  'not given again, the older installation takes it away|install=1>0x1 upgrade>- remove>-'
  'given to an upgrade only|install>- upgrade=1>0x1 remove>-'
  'given over a value set by hand: the installation owns it from then on|hand=0>0x0 install=1>0x1 remove>-'
)

# FollowScreen under the maker key in a view: "TYPE DATA", or - when absent.
follow_value() {
  local got
  got=$(w reg query "$maker_key" /v FollowScreen /reg:"$1" 2>/dev/null | tr -d '\r' |
    sed -n 's/^    FollowScreen    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p')
  echo "${got:--}"
}

check_follow_value() {
  local what=$1 want=$2 got
  [ "$want" = - ] || want="REG_DWORD $want"
  got=$(follow_value $view)
  [ "$got" = "$want" ] || fail "$what: FollowScreen is '$got', expected '$want'"
  got=$(follow_value $other_view)
  [ "$got" = - ] || fail "$what: the $other_view-bit view holds FollowScreen ($got)"
  values "$models_key" | grep -qi '^FollowScreen|' && fail "$what: the model list holds FollowScreen"
}

follow_screen() {
  local row name steps item action want package installed rc
  local -a properties
  for row in "${follow_cases[@]}"; do
    name=${row%%|*} steps=${row#*|} installed=
    step "$name"
    for item in $steps; do
      action=${item%>*} want=${item##*>}
      properties=()
      [ "${action#*=}" = "$action" ] || properties=("FOLLOWSCREEN=${action#*=}")
      case $action in
      install*|upgrade*)
        package=$msi
        [ "${action%%=*}" = upgrade ] && package=$newer_msi
        msiexec /i "$(winpath "$package")" /qn "${properties[@]}" >/dev/null
        rc=$?
        if [ "$want" = refused ]; then
          [ "$rc" -ne 0 ] || fail "$name: $action was accepted"
          [ -z "$(installed_versions)" ] || fail "$name: $action installed $(installed_versions)"
          want=-
        elif [ "$rc" -ne 0 ]; then
          fail "$name: $action: msiexec exit code $rc"
        else
          installed=$package
        fi
        ;;
      repair)
        msiexec /i "$(winpath "$installed")" REINSTALL=ALL REINSTALLMODE=pecms /qn >/dev/null ||
          fail "$name: repair: msiexec exit code $?"
        ;;
      remove)
        msiexec /x "$(winpath "$installed")" /qn >/dev/null || fail "$name: remove: msiexec exit code $?"
        installed=
        [ -z "$(installed_versions)" ] || fail "$name: still installed after removal: $(installed_versions)"
        w reg query "$uninstall_key" /s /reg:$view 2>/dev/null | grep -q KestrinFollowScreen &&
          fail "$name: the installation's mark of FollowScreen outlived it"
        ;;
      hand=*)
        w reg add "$maker_key" /v FollowScreen /t REG_DWORD /d "${action#hand=}" /f /reg:$view >/dev/null 2>&1
        ;;
      esac
      check_follow_value "$name: after $action" "$want"
    done
    [ -z "$installed" ] || msiexec /x "$(winpath "$installed")" /qn >/dev/null 2>&1
    delete_value "$maker_key" FollowScreen
    [ "$maker_key_before" = 1 ] || w reg delete "$maker_key" /f /reg:$view >/dev/null 2>&1
  done
}

# --- agent-start -------------------------------------------------------------
# Whether the installation starts the installed agent when none runs, by how
# it shows itself (Wine reports UILevel 2 for /qn, 3 for /qb and /passive, 4
# for /qr, 5 for /qf, the default): started where a person watches (the UI
# shows), never by a silent one or a removal. The upgrade that ended an agent
# starts it again whatever the UI (lifecycle).
#
# One row per case: the msiexec action (install: this package on a machine
# without the product; repair, remove: of an installation made with /qn), its
# UI option, and whether the agent is started.
start_cases=(
  'install|/qn|-'
  'install|/qb|started'
  'install|/passive|started'
  'install|/qr|started'
  'install|/qf|started'
  'repair|/qb|started'
  'remove|/qb|-'
)

# Whether a Sendrel.exe process exists in the prefix. The installation's start
# action has created the agent's process (without waiting for it) before
# msiexec ends, so right after msiexec this says whether it started one.
agent_process() {
  local list
  list=$(w wmic process get Name 2>/dev/null | iconv -f UTF-16 -t UTF-8 2>/dev/null | tr -d '\r')
  if ! grep -qix 'explorer\.exe *' <<<"$list"; then
    fail "cannot list the prefix's processes (wmic process get Name)"
    return 1
  fi
  grep -qix 'Sendrel\.exe *' <<<"$list"
}

agent_start() {
  local row action ui want what
  for row in "${start_cases[@]}"; do
    IFS='|' read -r action ui want <<<"$row"
    what="$action $ui"
    step "$what: ${want/-/no agent}"
    case $action in
    install)
      msiexec /i "$(winpath "$msi")" "$ui" >/dev/null || fail "$what: msiexec exit code $?"
      ;;
    repair | remove)
      msiexec /i "$(winpath "$msi")" /qn >/dev/null || fail "$what: the first installation's exit code $?"
      agent_process && fail "$what: the /qn installation before it started an agent"
      if [ "$action" = repair ]; then
        msiexec /i "$(winpath "$msi")" REINSTALL=ALL REINSTALLMODE=pecms "$ui" >/dev/null
      else
        msiexec /x "$(winpath "$msi")" "$ui" >/dev/null
      fi || fail "$what: msiexec exit code $?"
      ;;
    esac
    if [ "$want" = started ]; then
      agent_process || fail "$what: no agent process right after msiexec"
      if agent_runs 10; then
        w "$bin/devchange.exe" close >/dev/null 2>&1
        w "$bin/devchange.exe" gone 10 >/dev/null 2>&1 || fail "$what: the started agent did not end on WM_CLOSE"
      else
        fail "$what: the agent's window did not come up"
      fi
    else
      agent_process && fail "$what: the installation started an agent"
    fi
    msiexec /x "$(winpath "$msi")" /qn >/dev/null 2>&1
    [ -z "$(installed_versions)" ] || fail "$what: left installed: $(installed_versions)"
  done
}

case $part in
lifecycle) lifecycle ;;
follow-screen) follow_screen ;;
agent-start) agent_start ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
