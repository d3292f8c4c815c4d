#!/usr/bin/env bash
# Installs what the build needs, builds the benchmarks in Release and runs them: one whole
# server-side SRP-6a exchange against the bare exponentiations it needs and against OpenSSL 3's
# SRP server functions on the same inputs, SHA-1 beside Crypto++'s, the session key and random
# bytes, whole exchanges on 1, 4, 8 and all cores beside the bare arithmetic, and the request
# paths.
#   BUILD_DIR   build folder (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
# OpenSSL is only the benchmarks' point of comparison; the engine does not use it.
ensure_packages libssl-dev

build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIRA_BENCH_OPENSSL=ON
cmake --build "$build" -j "$(nproc)" --target srp_exchange key_and_random srp_scaling \
  request_paths srp_login_paths pending_exchanges
"$build/bench/srp_exchange"
"$build/bench/key_and_random"
"$build/bench/srp_scaling"
# The request paths through the in-process server with the real user database, and the memory
# of 10,000 pending exchanges (pending_exchanges 100000 is the full measure: about 25 minutes).
"$build/bench/request_paths"
"$build/bench/srp_login_paths"
"$build/bench/pending_exchanges" 10000
