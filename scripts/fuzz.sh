#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds the libFuzzer targets (every *_fuzz.cpp
# beside the code it tries) with clang, replays each target's kept cases
# (<folder>/fuzz_cases/<target>/), then fuzzes all targets for SECONDS in
# all (default 600). A crash stops with its input saved under build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-600}
source scripts/setup.sh
ensure_packages
build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON
shopt -s nullglob
targets=(build-fuzz/fuzz/*)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets"
    exit 0
fi
each=$(( total / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${targets[@]}"; do
    name=$(basename "$target")
    cases=$(find hexconv ramixout subdirs -type d -path "*/fuzz_cases/$name" 2>/dev/null | head -n 1)
    corpus="build-fuzz/corpus/$name"
    artifacts="build-fuzz/crashes/$name/"
    mkdir -p "$corpus" "$artifacts"
    if [ -n "$cases" ] && [ -n "$(ls -A "$cases")" ]; then
        "$target" -runs=0 "$cases"/* >/dev/null 2>&1 || { echo "$name: a kept case fails"; "$target" -runs=0 "$cases"/*; exit 1; }
    fi
    echo "fuzzing $name for ${each}s"
    "$target" -max_total_time="$each" -max_len=4096 -timeout=10 -print_final_stats=0 \
        -artifact_prefix="$artifacts" "$corpus" ${cases:+"$cases"} 2>build-fuzz/$name.log \
        || { echo "$name failed:"; tail -n 40 "build-fuzz/$name.log"; exit 1; }
done
echo "fuzzing: no failures"
