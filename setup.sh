#!/usr/bin/env bash
# Sets up a Debian 12 machine for the game, builds it and runs it or its tests.
#   ./setup.sh run    build, then run the game from build/game (headless without a display)
#   ./setup.sh test   build, then run every test
# Extra options for CMake can be passed in KAVEL_CMAKE_ARGS
# (for example KAVEL_CMAKE_ARGS=-DKAVEL_SANITIZE=ON with KAVEL_BUILD_DIR=build-asan).
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-test}
build=${KAVEL_BUILD_DIR:-build}

# 1. Packages: the one list is .ci/packages; only the missing ones are installed.
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < .ci/packages
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# 2. Configure and build.
jobs=$(nproc)
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja ${KAVEL_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "$jobs"

# 3. Run. Without a display, SDL draws offscreen and OpenAL plays to nowhere.
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
  export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
fi
case "$mode" in
  test) ctest --test-dir "$build" --output-on-failure -j "$jobs" ;;
  run)
    args=("${@:2}")
    # Without a display the game runs a bounded automated session.
    if [[ ${#args[@]} -eq 0 && -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
      args=(-frames 300 -nodialog)
    fi
    status=0
    (cd "$build/game" && ./kavel "${args[@]}") || status=$?
    echo "Logs: $build/game/startup_log.txt, $build/game/debug_log.txt, $build/game/scripts/scripts.html"
    exit $status ;;
  *)    echo "usage: $0 run|test" >&2; exit 2 ;;
esac
