#!/usr/bin/env bash
# Every function a program imports from hid.dll and setupapi.dll must be
# exported by the emulated DLLs, or the program does not load under emulation.
# The program must import them from the system DLLs by their usual names.
#   check-imports.sh OBJDUMP PROGRAM EMULATED_DLL...
set -euo pipefail
objdump=$1 program=$2
shift 2

# Names imported from one DLL, one per line.
imports_from() {
  "$objdump" -p "$program" | awk -v dll="$1" '
    /^\tDLL Name: / { current = tolower($3); next }
    current == dll && /^\t[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ { print $3 }
'
}

exports_of() {
  "$objdump" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && /^$/ { on = 0 }'
}

status=0
for dll in "$@"; do
  name=$(basename "$dll" | tr 'A-Z' 'a-z')
  imported=$(imports_from "$name")
  if [ -z "$imported" ]; then
    echo "$(basename "$program") imports nothing from $name"
    continue
  fi
  exported=$(exports_of "$dll")
  for f in $imported; do
    if grep -qx "$f" <<<"$exported"; then
      echo "ok: $name!$f"
    else
      echo "missing from the emulated $name: $f"
      status=1
    fi
  done
done
exit $status
