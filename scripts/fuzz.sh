#!/usr/bin/env bash
# Builds every fuzz target with clang in a build folder of its own and runs them all at once,
# each for SECONDS seconds (default 30). Fails, naming the target, on any crash, leak, timeout,
# memory blow-up or failed property; the input that found it is kept under the run folder.
#   bash scripts/fuzz.sh [SECONDS]     e.g. bash scripts/fuzz.sh 600 for a longer local run
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz)
#   FUZZ_JOBS       parallel build jobs (default: 8)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
# Needed by this script only: the compiler and its libFuzzer and sanitizer runtimes.
zerira_fuzz_packages="clang libclang-rt-14-dev"
# shellcheck disable=SC2086
ensure_packages $zerira_fuzz_packages

seconds=${1:-30}
case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac
build=${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZERIRA_FUZZ=ON -DZERIRA_BENCH=OFF -DZERIRA_WERROR=ON
cmake --build "$build" -j "${FUZZ_JOBS:-8}" --target zerira_fuzzers

# New inputs go to the run folder's corpus; the seeds in the tree are only read.
run="$build/fuzz-run"
mkdir -p "$run"
names=()
pids=()
while read -r name binary seeds; do
  [ -n "$name" ] || continue
  mkdir -p "$run/corpus/$name" "$run/findings/$name"
  timeout --kill-after=30 $((seconds + 120)) "$binary" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run/findings/$name/" "$run/corpus/$name" "$seeds" \
    >"$run/$name.log" 2>&1 &
  names+=("$name")
  pids+=("$!")
done <"$build/fuzz/targets.txt"

if [ "${#names[@]}" -eq 0 ]; then
  echo "fuzz: no targets" >&2
  exit 1
fi

passed=0
failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$name.log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name ok (${runs:-?} inputs in ${seconds}s)"
    passed=$((passed + 1))
  else
    echo "fuzz: $name FAILED (exit $status); log $run/$name.log, inputs in $run/findings/$name/"
    tail -n 60 "$run/$name.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
