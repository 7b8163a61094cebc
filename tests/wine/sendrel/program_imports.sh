#!/usr/bin/env bash
# What the shipped Windows programs import by name, from their import tables:
# each DLL must be one of Windows' known DLLs (the KnownDLLs list), which
# Windows takes from the system folder only, never from the folder a program
# runs from. Any other DLL named in the imports would be looked for first
# beside the program, and the programs run from folders others can write to
# (the temporary folder, a download folder, a removable medium), so a DLL
# someone put there would run inside them. hid.dll is not a known DLL: the
# agent loads it by its full path in the system folder instead (no import).
# The compiler's runtime DLLs (libstdc++, libgcc, winpthread) are refused too:
# a user's machine does not have them.
#   program_imports.sh OBJDUMP [--installer-actions] PROGRAM...
# --installer-actions: the programs that follow are the installer's actions
# DLL, which runs from Windows Installer's own folder, writable only by
# administrators: its import of msi.dll is the one exception.
set -u
objdump=$1
shift

# The names both Windows 7 and Windows 10/11 list under
# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs, and
# ntdll.dll, which every process has loaded before anything else.
known="advapi32 clbcatq comdlg32 difxapi gdi32 imagehlp imm32 kernel32 msctf msvcrt normaliz nsi ntdll
ole32 oleaut32 psapi rpcrt4 sechost setupapi shell32 shlwapi user32 wldap32 ws2_32"

installer=
status=0
for program in "$@"; do
  if [ "$program" = --installer-actions ]; then
    installer=1
    continue
  fi
  dlls=$("$objdump" -p "$program" | awk '/^\tDLL Name: / { print $3 }') || { echo "cannot read $program"; exit 1; }
  [ -n "$dlls" ] || { echo "no imports found in $program"; status=1; }
  for dll in $dlls; do
    name=$(tr 'A-Z' 'a-z' <<<"${dll%.*}")
    if grep -qw -- "$name" <<<"$known"; then
      echo "ok: $(basename "$program") imports $dll, a known DLL"
    elif [ -n "$installer" ] && [ "$name" = msi ]; then
      echo "ok: $(basename "$program") imports $dll: the installer's actions DLL runs from Windows Installer's own folder, which only administrators can write"
    elif [[ "$name" == lib* ]]; then
      echo "$(basename "$program") needs the runtime DLL $dll, which a user's machine does not have"
      status=1
    else
      echo "$(basename "$program") imports $dll, which is not one of Windows' known DLLs: Windows looks for it beside the program first (load it by its full path in the system folder instead)"
      status=1
    fi
  done
done
exit $status
