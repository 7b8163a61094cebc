#!/usr/bin/env bash
# A shipped Windows program stays small: its file is at most LIMIT KB. Over
# the limit, lists what the link took from the compiler's runtime libraries
# and for whom, from the linker map beside the program (PROGRAM.map).
#   program_size.sh PROGRAM LIMIT_KB
set -u
program=$1
limit_kb=$2
name=$(basename "$program")
size=$(stat -c %s "$program") || { echo "cannot read $program"; exit 1; }
kb=$(( (size + 1023) / 1024 ))
if (( size <= limit_kb * 1024 )); then
  echo "ok: $name is $size bytes ($kb KB), limit $limit_kb KB"
  exit 0
fi
echo "$name is $size bytes ($kb KB), over its limit of $limit_kb KB"
map=$program.map
if [ -r "$map" ]; then
  echo "Parts of the compiler's runtime in it (archive member, then the file and symbol that needed it):"
  awk '/^Archive member included/ { inside = 1; next }
       inside && /^(Discarded input sections|Memory Configuration)/ { exit }
       inside && /^[^ ]/ { keep = ($0 ~ /lib(stdc\+\+|supc\+\+|gcc_eh|winpthread|mingwex)\.a/) }
       inside && keep { print "  " $0 }' "$map"
fi
exit 1
