#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under the address and
# undefined-behaviour sanitizers in build-fuzz/ (or FUZZ_BUILD_DIR) and runs
# each for a bounded time from a scratch copy of its seed corpus, so the
# repository is never written to. Any finding (a crash, a sanitizer report, a
# broken invariant, a leak, a timeout) fails the script; libFuzzer saves the
# input that caused it in <build>/findings/<target>/, and the log names it.
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Seconds per target: the argument, else FUZZ_SECONDS, else 60. Targets:
# package, text, bmp, hid (all four when none is named).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(package text bmp hid)
fi

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz.sh: seconds per target must be a positive whole number, not '$seconds'" >&2
    exit 2
fi

# The longest input each target gets: room for a package of ten small
# sections and the hand-made seeds (sample.upd is cut to this), for lines
# longer than the parser keeps (2047 bytes), for BMPs of some hundreds of
# pixels, and for report descriptors as long as the kernel keeps them (4096).
declare -A max_len=([package]=8192 [text]=4096 [bmp]=4096 [hid]=4096)

for target in "${targets[@]}"; do
    if [ -z "${max_len[$target]:-}" ]; then
        echo "fuzz.sh: unknown target '$target' (package, text, bmp, hid)" >&2
        exit 2
    fi
done

build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
stage_start=$SECONDS

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja \
    -DKTRQ4_BUILD_FUZZERS=ON -DKTRQ4_BUILD_GUI=OFF -DKTRQ4_BUILD_BENCHMARKS=OFF -DKTRQ4_BUILD_TESTS=OFF \
    -DKTRQ4_WERROR=ON
cmake --build "$build_dir" --target "${targets[@]/#/ktrq4_fuzz_}"
build_seconds=$((SECONDS - stage_start))

# Stacks with function names and lines in the reports.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && command -v llvm-symbolizer >/dev/null; then
    export ASAN_SYMBOLIZER_PATH
    ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

failed=()
for target in "${targets[@]}"; do
    corpus="$build_dir/corpus/$target"
    findings="$build_dir/findings/$target"
    log="$build_dir/fuzz-$target.log"
    # Each run starts from the seeds alone, and its findings folder holds only
    # what this run found.
    rm -rf "$corpus" "$findings"
    mkdir -p "$corpus" "$findings"
    cp fuzz/corpus/"$target"/* "$corpus"/

    echo "fuzz $target: ${seconds} s from $(ls "$corpus" | wc -l) seeds, findings go to $findings/, log $log"
    status=0
    "$build_dir/bin/ktrq4_fuzz_$target" "$corpus" \
        -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 \
        -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1 || status=$?

    grep -E '^(Done [0-9]+ runs|stat::average_exec_per_sec|stat::peak_rss_mb)' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "fuzz $target: FINDING (exit status $status); the end of its log:"
        tail -n 60 "$log"
        echo "fuzz $target: inputs saved in $findings/:"
        ls -l "$findings"
        echo "fuzz $target: replay one with $build_dir/bin/ktrq4_fuzz_$target FILE" \
            "or build/bin/ktrq4_fuzz_replay_$target FILE"
        failed+=("$target")
    else
        echo "fuzz $target: no finding in ${seconds} s; corpus grew to $(ls "$corpus" | wc -l) inputs"
    fi
done

echo "fuzz stage: build ${build_seconds} s, total $((SECONDS - stage_start)) s"
echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz stage FAILED: findings in ${failed[*]} (see $build_dir/findings/)" >&2
    exit 1
fi
