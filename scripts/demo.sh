#!/usr/bin/env bash
# The main job, from a fresh Debian 12 machine (run as root): installs what is
# missing, builds, and shows each agent configuring emulated receivers.
set -u
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
status=0
for part in scripts/demo-*.sh; do
  [ -e "$part" ] || continue
  bash "$part" || status=1
done
exit $status
