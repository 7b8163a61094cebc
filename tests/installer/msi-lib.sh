# What the installer tests (msi_test.sh, msi_cross_test.sh) share: failures
# counted, programs run in the test run's Wine prefix, its registry read, and
# the installed agent watched. Sourced once wine_run (tests/support/wine/
# wine-run.sh) and bin (the build's programs and Wine harness) are set.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "--- $*"; }

w() { "$wine_run" "$@"; }
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
msiexec() { w msiexec "$@"; }

# Values of a key in enumeration order, one "name|data" line each, in the
# registry view given second, or else in $view. Empty output: no such key or
# no values.
values() {
  w reg query "$1" /reg:"${2:-$view}" 2>/dev/null | tr -d '\r' |
    sed -n 's/^    \(.*\)    REG_[A-Z_]*    \(.*\)$/\1|\2/p; s/^    \(.*\)    REG_[A-Z_]*$/\1|/p'
}

# Installed versions of the product, one line each, in the view given, or
# else in $view (Windows Installer keeps a package's entry in the view of its
# word size).
installed_versions() {
  w reg query "$uninstall_key" /s /reg:"${1:-$view}" 2>/dev/null | tr -d '\r' | awk '
    /^HKEY_/ { name = ""; version = "" }
    /^    DisplayName    REG_SZ    / { sub(/^    DisplayName    REG_SZ    /, ""); name = $0 }
    /^    DisplayVersion    REG_SZ    / { sub(/^    DisplayVersion    REG_SZ    /, ""); version = $0 }
    name == "Kestrin Pen" && version != "" { print version; name = "" }'
}

# An agent's window answers within $1 seconds.
agent_runs() { w "$bin/devchange.exe" wait "$1" >/dev/null 2>&1; }

# The agent's process $1 has ended, or does within 5 s.
agent_ended() {
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  ! kill -0 "$1" 2>/dev/null
}
