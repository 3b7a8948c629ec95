#!/usr/bin/env bash
# Builds and runs every test, in two trees:
#   build-check/  clang under AddressSanitizer and UBSan: the module at -O1
#                 with line tables, the test programs at -O0 (optimizing
#                 their long test bodies was most of the build, and the
#                 sanitizers find as much at -O0); every test, the tools and
#                 the libFuzzer targets, whose engine code carries coverage
#                 feedback
#   then each fuzz target for a bounded time on a seed corpus made here
#                 (never committed), two at a time, one on each core
#   build/        gcc RelWithDebInfo, the tree the demo runs (line tables
#                 only, -g1: more costs a third more time and changes no
#                 code): the programs (mzktl, mzdemo, xbtool) and the
#                 benchmarks, built and not run, so that the compiler the
#                 demo is built with and the benchmarks keep compiling.  It
#                 runs no test: every test once more without the sanitizers
#                 was a fifth of the run and pushed it past its time limit.
# build/ is built in the background at idle priority from the start, so
# that it takes only the time the sanitizer build, its tests and the fuzzing
# leave unused (links, tests that wait); its output goes to build/build.log.
# Both trees are unity builds (see CMakeLists.txt), which halves their
# processor time.  The tests of a directory are one program
# (tests/DIR_tests), and ctest still runs every test in a process of its
# own.  A new tree is made with Ninja when it is installed; a tree
# configured earlier keeps its generator.
#
# Before the last line comes a table of each phase's wall and processor
# time (the release build's shows where it is waited for).  The last line is
# "N passed, N failed" over all ctest tests, every failed build and every
# fuzz target.  Exits non-zero when anything failed.
#
# Environment: MZ_FUZZ_SECONDS (per target, default 15), MZ_SKIP_FUZZ=1,
# MZ_RELEASE_BUILD=0 (the sanitizer tree only; no benchmark is built).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=2
fuzz_seconds=${MZ_FUZZ_SECONDS:-15}
passed=0
failed=0
start=$(date +%s)

ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)

# Processor time (user and system, in seconds) of the children this shell
# has waited for.  The release build running in the background counts once
# it has been waited for, so it shows in the phase that waits for it.
cpu_seconds() {
  local stat
  read -r stat </proc/$$/stat
  set -- ${stat##*) }
  echo $(((${14} + ${15}) / ticks))
}

# note TEXT: starts a phase; the one before ends and is kept for the table of
# wall and processor time printed at the end.
phases=() phase_wall=() phase_cpu=()
phase_start=$start phase_cpu_start=0
note() {
  local now cpu
  now=$(date +%s) cpu=$(cpu_seconds)
  if [ ${#phases[@]} -gt 0 ]; then
    phase_wall+=($((now - phase_start)))
    phase_cpu+=($((cpu - phase_cpu_start)))
  fi
  phases+=("$*") phase_start=$now phase_cpu_start=$cpu
  printf '\n=== %s (%ds, processor %ds)\n' "$*" $((now - start)) "$cpu"
}

phase_table() {
  local i
  printf '%6s %9s  %s\n' wall processor phase
  for i in "${!phase_wall[@]}"; do
    printf '%5ds %8ds  %s\n' "${phase_wall[$i]}" "${phase_cpu[$i]}" "${phases[$i]}"
  done
  printf '%5ds %8ds  %s\n' $(($(date +%s) - start)) "$(cpu_seconds)" "in all"
}

# Runs ctest in $1 (with the ctest options after it) and adds its counts to
# the totals.
run_ctest() {
  local dir=$1 log
  shift
  log=$(mktemp)
  # The tests make the same demo installations again and again: the
  # generator keeps each one it makes for the run and copies it the next
  # time (its own tests make theirs anew).
  rm -rf "$dir/demo-store"
  (cd "$dir" && MZ_DEMO_CACHE="$PWD/demo-store" ctest --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log"
  rm -rf "$dir/demo-store"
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

# build_tree DIR [TARGET...] -- CMAKE ARGS...: every target when none is named.
build_tree() {
  local dir=$1 targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=(--target "$1"); shift; done
  [ $# -gt 0 ] && shift
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S "$root" -B "$dir" "${generator[@]}" "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

# fuzz TARGET: runs one target for the time given on a copy of its seeds
# (the corpus directory also collects new inputs), quietly, into $check/.
fuzz() {
  local t=$1
  mkdir -p "$corpus/$t"
  rm -rf "$check/work-$t" && mkdir -p "$check/work-$t" && cp -r "$corpus/$t/." "$check/work-$t/"
  (cd "$check" && ASAN_OPTIONS=detect_leaks=1 "./$t" -max_total_time="$fuzz_seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix=artifacts/"$t"- "work-$t") >"$check/$t.log" 2>&1
}

# fuzz_report TARGET STATUS: its counts, or its log when it failed.
fuzz_report() {
  local t=$1 status=$2
  echo "--- $t"
  if [ "$status" -eq 0 ]; then
    tail -n 12 "$check/$t.log" | grep -E 'stat::number_of_executed_units|Done' || true
    passed=$((passed + 1))
  else
    tail -n 60 "$check/$t.log"
    echo "test.sh: $t FAILED (log: $check/$t.log, inputs in $check/artifacts/)"
    failed=$((failed + 1))
  fi
}

check=build-check
if ! command -v clang++ >/dev/null; then
  echo "test.sh: clang++ missing (run scripts/setup.sh)"
  echo "0 passed, 1 failed"
  exit 1
fi
linker=()
if command -v ld.lld >/dev/null; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi

release_pid=
release=${MZ_RELEASE_BUILD:-1}
if [ "$release" = 1 ]; then
  note "release build in the background at idle priority (build/, log in build/build.log)"
  mkdir -p build
  (
    chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null 2>&1
    ionice -c 3 -p "$BASHPID" >/dev/null 2>&1
    build_tree build mzktl mzdemo xbtool -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "${linker[@]}" -DMZ_TEST_COMPILE_OPTIONS=-O0 -DMZ_BENCH=ON || exit 1
    # No target without the benchmark library (the tree then has none).
    if cmake --build build --target help | grep -qE '^([.][.][.] )?benchmarks(:|$)'; then
      cmake --build build --target benchmarks -j"$jobs" || exit 1
    fi
  ) >build/build.log 2>&1 &
  release_pid=$!
fi

note "sanitizer build with the fuzz targets ($check/)"
if build_tree "$check" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" "${linker[@]}" \
    -DMZ_TEST_COMPILE_OPTIONS=-O0 -DMZ_SANITIZE=ON -DMZ_FUZZ=ON -DMZ_BENCH=OFF; then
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
  # Each target runs on one core, so two run side by side.
  for ((i = 0; i < ${#fuzz_targets[@]}; i += jobs)); do
    batch=("${fuzz_targets[@]:i:jobs}")
    note "fuzzing ${batch[*]} for ${fuzz_seconds}s"
    pids=()
    for t in "${batch[@]}"; do
      fuzz "$t" &
      pids+=($!)
    done
    for k in "${!batch[@]}"; do
      wait "${pids[$k]}"
      fuzz_report "${batch[$k]}" $?
    done
  done
fi

if [ -n "$release_pid" ]; then
  note "waiting for the release build (build/)"
  if wait "$release_pid"; then
    grep -E '^\[[0-9]+/[0-9]+\]' build/build.log | tail -n 1
  else
    tail -n 80 build/build.log
    echo "test.sh: build/ failed to build (log: build/build.log)"
    failed=$((failed + 1))
  fi
fi

note "done"
phase_table
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
