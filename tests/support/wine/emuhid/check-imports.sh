#!/usr/bin/env bash
# Every function a program takes from hid.dll and setupapi.dll must be
# exported by the emulated DLLs, or the program does not work under
# emulation: the functions it imports (setupapi.dll, by its usual name) and
# those it asks a DLL for by name at run time (hid.dll, loaded from the system
# folder; their names stand in the program as plain text, HidD_...).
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

# Names the program asks for with GetProcAddress, by the DLL's prefix.
asked_from() {
  case $1 in
  hid.dll) grep -aoE 'HidD_[A-Za-z]+' "$program" | sort -u ;;
  esac
}

exports_of() {
  "$objdump" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && /^$/ { on = 0 }'
}

status=0
for dll in "$@"; do
  name=$(basename "$dll" | tr 'A-Z' 'a-z')
  wanted=$( (imports_from "$name"; asked_from "$name") | sort -u)
  if [ -z "$wanted" ]; then
    echo "$(basename "$program") takes nothing from $name"
    continue
  fi
  exported=$(exports_of "$dll")
  for f in $wanted; do
    if grep -qx "$f" <<<"$exported"; then
      echo "ok: $name!$f"
    else
      echo "missing from the emulated $name: $f"
      status=1
    fi
  done
done
exit $status
