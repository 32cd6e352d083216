#!/usr/bin/env bash
# Hardening checks, after the plain test run:
#  1. every test built with AddressSanitizer and UndefinedBehaviorSanitizer
#     (gcc, its own build directory) and run by CTest;
#  2. the tests of the DOS-edition feed summary, whose reading hands records
#     to a second thread, and of the changes comparison's reading of several
#     periods on two threads, built with ThreadSanitizer (its own build
#     directory; the Windows-edition cases are left out, as the Firebird
#     client's own threads are not instrumented);
#  3. the libFuzzer targets (clang, its own build directory): each corpus
#     replayed, then each target fuzzed for FUZZ_SECONDS (default 60).
# Any failing test, sanitizer report or fuzzer finding fails the run; what
# a fuzzer found is kept under FUZZ_DIR/fuzz-artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

ASAN_DIR="${ASAN_BUILD_DIR:-build-asan}"
TSAN_DIR="${TSAN_BUILD_DIR:-build-tsan}"
FUZZ_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
JOBS="$(nproc)"
WERROR=OFF
if [ "${CI:-}" = "true" ]; then WERROR=ON; fi
FUZZERS=(dbf_table dos_export settings_file sftp_script sftp_reply text_operations)

# Leaks are checked too: neither our code nor Qt's start-up leaves any.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

started=$SECONDS
stage() { echo "== ci-hardening: $1 ($((SECONDS - started)) s)"; }

stage "sanitizer build in $ASAN_DIR"
cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIN_SANITIZE=ON \
    -DTARVIN_BUILD_BENCH=OFF -DTARVIN_WERROR="$WERROR"
cmake --build "$ASAN_DIR" -j "$JOBS"
stage "sanitizer tests"
ctest --test-dir "$ASAN_DIR" --output-on-failure -j "$JOBS"

stage "thread sanitizer build in $TSAN_DIR"
cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DTARVIN_BUILD_BENCH=OFF -DTARVIN_WERROR="$WERROR"
cmake --build "$TSAN_DIR" -j "$JOBS" --target feed_summary_test changes_test
stage "thread sanitizer: the feed summary's DOS-edition tests"
(cd "$TSAN_DIR/tests" && TSAN_OPTIONS="halt_on_error=1" QT_QPA_PLATFORM=offscreen \
    ./feed_summary_test --gtest_filter='DosEdition/*:FeedSummaryEdges.*:FeedSummaryLines.*')
stage "thread sanitizer: several periods read on two threads"
(cd "$TSAN_DIR/tests" && TSAN_OPTIONS="halt_on_error=1" QT_QPA_PLATFORM=offscreen \
    ./changes_test --gtest_filter='ChangesTest.SeveralPeriods*:ChangesTest.ErrorOfAPeriod*')

stage "fuzz build in $FUZZ_DIR"
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIN_FUZZ=ON \
    -DTARVIN_BUILD_BENCH=OFF -DTARVIN_WERROR="$WERROR"
cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzz_targets
stage "fuzz corpora replayed"
ctest --test-dir "$FUZZ_DIR" --output-on-failure -L fuzz

# Fuzzing: new inputs go to a working corpus in the build directory, the
# checked-in corpus is only read.
stage "fuzzing, ${FUZZ_SECONDS} s a target"
artifacts="$FUZZ_DIR/fuzz-artifacts"
mkdir -p "$artifacts"
fuzz() {
    local name="$1"
    local work="$FUZZ_DIR/fuzz-work/$name"
    mkdir -p "$work"
    if "$FUZZ_DIR/tests/fuzz/${name}_fuzz" "$work" "tests/fuzz/corpus/$name" \
        -max_total_time="$FUZZ_SECONDS" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" >"$FUZZ_DIR/fuzz-work/$name.log" 2>&1; then
        echo "$name: $(grep -m1 '^stat::number_of_executed_units' "$FUZZ_DIR/fuzz-work/$name.log" | sed 's/.*: *//') runs, nothing found"
    else
        echo "$name: FAILED" >&2
        tail -n 60 "$FUZZ_DIR/fuzz-work/$name.log" >&2
        return 1
    fi
}
failed=0
running=0
for name in "${FUZZERS[@]}"; do
    fuzz "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
    echo "ci-hardening: a fuzz target failed; inputs kept in $artifacts" >&2
    exit 1
fi
stage "done"
