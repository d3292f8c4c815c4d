#!/usr/bin/env bash
# Cross-builds everything for the controller (32-bit ARM Linux, hard-float) and runs the
# whole test suite under user-mode qemu. Run as root on Debian 12, it installs what is
# missing: the armhf architecture (multiarch), crossbuild-essential-armhf, qemu-user-static
# (or qemu-user) and the :armhf version of every library the build needs.
#   BUILD_DIR   build folder (default: build-armhf)
#   BUILD_TYPE  CMake build type (default: RelWithDebInfo)
#   CMAKE_ARGS  further arguments for the configure step
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

started=$(date +%s)

# The target's libraries: its C and C++ run-time (qemu takes the dynamic loader and every
# library from the multiarch root), the armhf build of each library package of the native
# build, and those of the server, database and client libraries.
armhf_packages="libc6:armhf libstdc++6:armhf"
for p in $zerira_packages libmicrohttpd-dev libsqlite3-dev libcurl4-openssl-dev; do
  case "$p" in
    lib*-dev) armhf_packages="$armhf_packages $p:armhf" ;;
  esac
done

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

emulator_package=qemu-user-static
if ! installed qemu-user-static && installed qemu-user; then
  emulator_package=qemu-user
fi

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The armhf architecture is not enabled. Enable it with:"
    echo "  sudo dpkg --add-architecture armhf && sudo apt-get update"
    exit 1
  fi
  dpkg --add-architecture armhf
  apt-get update -qq
fi
ensure_packages crossbuild-essential-armhf "$emulator_package" $armhf_packages

build=${BUILD_DIR:-build-armhf}
jobs=$(nproc)
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-armhf.cmake" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DZERIRA_BENCH=OFF ${CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
built=$(date +%s)

# Tests that cannot run on this target, each with its reason. Everything else runs.
skipped=(
  # Each builds a string of 2 GiB or more to reach the 32-bit length bounds; on a 32-bit
  # target glibc refuses any block above PTRDIFF_MAX (2^31 - 1 bytes), so those bounds
  # cannot be reached there (the allocation fails with bad_alloc first).
  StringBaseLimitsTest.ReplaceRefusesANarrowLengthWithoutRoomForItsNul
  StringBaseLimitsTest.ReplaceRefusesAWideLengthWhoseBytesDoNotFit
  StringBaseLimitsTest.LengthDifferenceKeepsItsSignBeyond31Bits
)
exclude=$(IFS='|'; echo "${skipped[*]}")
echo "Not run on armhf: ${skipped[*]}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -E "^(${exclude//./\\.})\$"

finished=$(date +%s)
echo "armhf: build $((built - started)) s, tests $((finished - built)) s, total $((finished - started)) s"
