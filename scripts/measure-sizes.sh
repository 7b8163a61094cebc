#!/usr/bin/env bash
# Sizes of the shipped Windows programs as the Release builds make them
# (stripped), for both word sizes.
#   bash scripts/measure-sizes.sh
set -eu
cd "$(dirname "$0")/.."
for preset in windows windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target Sendrel Halvex Lumora >/dev/null
  for program in Sendrel Halvex Lumora; do
    bytes=$(stat -c %s "build/$preset/bin/$program.exe")
    printf '%-12s %-8s %7d bytes  %4d KB\n' "$preset" "$program" "$bytes" $(( (bytes + 1023) / 1024 ))
  done
done
