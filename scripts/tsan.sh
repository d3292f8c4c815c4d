#!/usr/bin/env bash
# The concurrency tests under ThreadSanitizer: the module's login storm (the server's listener in
# process, 64 clients, a thread changing the user database) and the session manager's tests.
# Any report fails the run (halt_on_error).
#   TSAN_BUILD_DIR  build folder (default: build-tsan)
#   TSAN_JOBS       parallel build jobs (default: 8)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages

build=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZERIRA_TSAN=ON -DZERIRA_BENCH=OFF \
  -DZERIRA_WERROR=ON
cmake --build "$build" -j "${TSAN_JOBS:-8}" --target mod_zerira_storm_tests platform_tests \
  zerira-host zerira_test_module

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
ctest --test-dir "$build" --output-on-failure --timeout 600 \
  -R '^(LoginStormTest|SessionsTest)\.'
