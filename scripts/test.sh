#!/usr/bin/env bash
# Builds and runs every test:
#   build-check/  one clang tree under AddressSanitizer and UBSan (-O1, line
#                 tables): every test program, the tools, the benchmarks
#                 (built, not run) and the libFuzzer targets, whose engine
#                 code carries coverage feedback
#   then each fuzz target for a bounded time on a seed corpus made here
#                 (never committed)
#   build/        with MZ_RELEASE_TESTS=1 also the gcc RelWithDebInfo tree
#                 of the demo, and its tests once more
# One clang tree instead of a release, a sanitizer and a fuzz tree: clang
# builds sanitized code in half the time gcc takes, and every test still
# runs under the sanitizers, which is where they find the most.
# The last line is "N passed, N failed" over all ctest tests, every failed
# build and every fuzz target.  Exits non-zero when anything failed.
#
# Environment: MZ_FUZZ_SECONDS (per target, default 20), MZ_SKIP_FUZZ=1,
# MZ_RELEASE_TESTS=1.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=2
fuzz_seconds=${MZ_FUZZ_SECONDS:-20}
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

# build_tree DIR -- CMAKE ARGS...
build_tree() {
  local dir=$1; shift
  [ $# -gt 0 ] && [ "$1" = "--" ] && shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs"
}

check=build-check
note "sanitizer build with the fuzz targets ($check/)"
if ! command -v clang++ >/dev/null; then
  echo "test.sh: clang++ missing (run scripts/setup.sh)"
  echo "0 passed, 1 failed"
  exit 1
fi
linker=()
if command -v ld.lld >/dev/null; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi
if build_tree "$check" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" "${linker[@]}" \
    -DMZ_SANITIZE=ON -DMZ_FUZZ=ON -DMZ_BENCH=ON; then
  note "tests under the sanitizers"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$check"
  built=1
else
  echo "test.sh: $check/ failed to build"
  failed=$((failed + 1))
  built=0
fi

fuzz_targets=(dbf_fuzz ntx_fuzz dbt_fuzz expr_fuzz)
if [ "$built" = 1 ] && [ "${MZ_SKIP_FUZZ:-0}" != 1 ]; then
  note "fuzz seed corpus"
  corpus=$check/corpus
  if ! "$root/fuzz/make_corpus.sh" "$check/xbtool" "$corpus"; then
    echo "test.sh: seed corpus failed"
    failed=$((failed + 1))
  fi
  mkdir -p "$check/artifacts"
  for t in "${fuzz_targets[@]}"; do
    note "fuzzing $t for ${fuzz_seconds}s"
    mkdir -p "$corpus/$t"
    # The corpus directory also collects new inputs; a copy keeps the seeds clean.
    work=$check/work-$t
    rm -rf "$work" && mkdir -p "$work" && cp -r "$corpus/$t/." "$work/"
    if (cd "$check" && ASAN_OPTIONS=detect_leaks=1 "./$t" -max_total_time="$fuzz_seconds" \
          -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
          -artifact_prefix=artifacts/"$t"- "work-$t") >"$check/$t.log" 2>&1; then
      tail -n 12 "$check/$t.log" | grep -E 'stat::number_of_executed_units|Done' || true
      passed=$((passed + 1))
    else
      tail -n 60 "$check/$t.log"
      echo "test.sh: $t FAILED (log: $check/$t.log, inputs in $check/artifacts/)"
      failed=$((failed + 1))
    fi
  done
fi

if [ "${MZ_RELEASE_TESTS:-0}" = 1 ]; then
  note "release build (build/)"
  if build_tree build -- -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    note "release tests"
    run_ctest build
  else
    echo "test.sh: build/ failed to build"
    failed=$((failed + 1))
  fi
fi

note "done"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
