#!/usr/bin/env bash
# Builds and runs every test three ways:
#   build/       RelWithDebInfo, all tests (ctest)
#   build-asan/  the same tests under AddressSanitizer and UBSan
#   build-fuzz/  clang libFuzzer targets, each fuzzed for a bounded time on a
#                seed corpus made here (never committed)
# The last line is "N passed, N failed" over all ctest tests, every failed
# build and every fuzz target.  Exits non-zero when anything failed.
#
# Environment: MZ_FUZZ_SECONDS (per target, default 45), MZ_SKIP_FUZZ=1,
# MZ_SKIP_ASAN=1 to shorten a local run.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=2
fuzz_seconds=${MZ_FUZZ_SECONDS:-45}
passed=0
failed=0
start=$(date +%s)

note() { printf '\n=== %s (%ds)\n' "$*" $(($(date +%s) - start)); }

# Runs ctest in $1 and adds its counts to the totals.
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j"$jobs") 2>&1 | tee "$log"
  local summary total nfail
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    if grep -q 'No tests were found' "$log"; then
      echo "test.sh: no tests in $dir"
    else
      echo "test.sh: ctest in $dir gave no summary"
      failed=$((failed + 1))
    fi
  else
    nfail=$(sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
    total=$(sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")
    passed=$((passed + total - nfail))
    failed=$((failed + nfail))
  fi
  rm -f "$log"
}

# configure_and_build DIR TARGETS... -- CMAKE ARGS...
build_tree() {
  local dir=$1; shift
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=(--target "$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

note "release build (build/)"
if build_tree build -- -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  note "release tests"
  run_ctest build
else
  echo "test.sh: build/ failed to build"
  failed=$((failed + 1))
fi

if [ "${MZ_SKIP_ASAN:-0}" != 1 ]; then
  note "sanitizer build (build-asan/)"
  # -O1 with line tables only builds in two thirds of the time -O2 -g takes,
  # and the sanitizers' reports still name every function and line.
  if build_tree build-asan -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DMZ_SANITIZE=ON -DMZ_BENCH=OFF; then
    note "sanitizer tests"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan
  else
    echo "test.sh: build-asan/ failed to build"
    failed=$((failed + 1))
  fi
fi

fuzz_targets=(dbf_fuzz ntx_fuzz dbt_fuzz expr_fuzz)
if [ "${MZ_SKIP_FUZZ:-0}" != 1 ]; then
  note "fuzz build (build-fuzz/)"
  if ! command -v clang++ >/dev/null; then
    echo "test.sh: clang++ missing (run scripts/setup.sh)"
    failed=$((failed + 1))
  elif build_tree build-fuzz "${fuzz_targets[@]}" xbtool -- \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DMZ_FUZZ=ON -DMZ_SANITIZE=ON -DMZ_BENCH=OFF; then
    note "fuzz seed corpus"
    corpus=build-fuzz/corpus
    if ! "$root/fuzz/make_corpus.sh" build-fuzz/xbtool "$corpus"; then
      echo "test.sh: seed corpus failed"
      failed=$((failed + 1))
    fi
    mkdir -p build-fuzz/artifacts
    for t in "${fuzz_targets[@]}"; do
      note "fuzzing $t for ${fuzz_seconds}s"
      mkdir -p "$corpus/$t"
      # The corpus directory also collects new inputs; a copy keeps the seeds clean.
      work=build-fuzz/work-$t
      rm -rf "$work" && mkdir -p "$work" && cp -r "$corpus/$t/." "$work/"
      if (cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 "./$t" -max_total_time="$fuzz_seconds" \
            -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
            -artifact_prefix=artifacts/"$t"- "work-$t") >"build-fuzz/$t.log" 2>&1; then
        tail -n 12 "build-fuzz/$t.log" | grep -E 'stat::number_of_executed_units|Done' || true
        passed=$((passed + 1))
      else
        tail -n 60 "build-fuzz/$t.log"
        echo "test.sh: $t FAILED (log: build-fuzz/$t.log, inputs in build-fuzz/artifacts/)"
        failed=$((failed + 1))
      fi
    done
  else
    echo "test.sh: build-fuzz/ failed to build"
    failed=$((failed + 1))
  fi
fi

note "done"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
