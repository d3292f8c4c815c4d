#!/usr/bin/env bash
# Installs what the build needs, builds the benchmarks in Release and runs them: one whole
# server-side SRP-6a exchange against the bare exponentiations it needs, SHA-1 beside
# Crypto++'s, and the session key and random bytes.
#   BUILD_DIR   build folder (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages

build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target srp_exchange key_and_random
"$build/bench/srp_exchange"
"$build/bench/key_and_random"
