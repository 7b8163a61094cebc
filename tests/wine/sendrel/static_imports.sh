#!/usr/bin/env bash
# The shipped Windows programs carry the compiler's runtime inside: they
# import only system DLLs, never MinGW's libstdc++, libgcc or winpthread DLLs,
# which a user's machine does not have.
#   static_imports.sh OBJDUMP PROGRAM...
set -u
objdump=$1
shift
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | awk '/^\tDLL Name: / { print $3 }') || { echo "cannot read $program"; exit 1; }
  [ -n "$dlls" ] || { echo "no imports found in $program"; status=1; }
  for dll in $dlls; do
    case "$(tr 'A-Z' 'a-z' <<<"$dll")" in
    lib*)  # libstdc++-6, libgcc_s_dw2-1, libwinpthread-1 …
      echo "$(basename "$program") needs the runtime DLL $dll"
      status=1 ;;
    *) echo "ok: $(basename "$program") imports $dll" ;;
    esac
  done
done
exit $status
