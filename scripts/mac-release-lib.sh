# What the Mac agent's measuring scripts (perf-mac.sh, soak-mac.sh) share:
# Orvane and the measuring program built by the release preset (optimised, no
# sanitizers) into build/release, and no run while the agents' lock exists.
# Sourced from the repository's root folder.
#   mac_release_build SCRIPT TARGET   SCRIPT names the script in its refusal
build=build/release

mac_release_build() {
  cmake --preset release >/dev/null
  cmake --build --preset release --target Orvane "$2" >/dev/null
  if [ -e /dev/shm/sem.KestrinSemaphore ]; then
    echo "$1: the lock KestrinSemaphore exists: an agent runs, or one was killed (remove it with an agent stopped)" >&2
    exit 1
  fi
}
