#!/usr/bin/env bash
# What each of the converter's speed-ups gains, and how near a plain copy
# of its bytes the converter comes, on all the machine's CPUs, on two and
# on one (taskset -c 0,1 and -c 0), for files of 1 and 64 MiB (and any
# other sizes given). Each figure is the median, with the range, of the
# ratios of runs taken in turn (A B A B ...), so that a machine whose speed
# drifts still compares like with like:
#   H / copy, C / copy   the converter against copy_bytes (1.2 is the goal)
#   cache, worker, small, lanes
#                        time with the speed-up / time without it, through
#                        the benchmark's converter (hexconv_switchable),
#                        whose DOS_BENCH_OFF turns it off; at most 1.0
#                        (within the noise) means it pays
# and the peak memory of each conversion (/usr/bin/time).
#
#   bench/converter_speed_ups.sh [BUILD_BIN_DIR] [RUNS] [MEBIBYTES...]
#
# The files live in ${TMPDIR:-/dev/shm}: a tmpfs times the programs, not
# the disk.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
runs=${2:-7}
shift $(($# > 2 ? 2 : $#))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 64)
for program in hexconv hexconv_switchable copy_bytes; do
    [ -x "$bin/$program" ] || { echo "no $program in $bin: build first (cmake, ninja)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian: apt-get install time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/dev/shm}/speedups.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A conversion: KIND (h or c), SIZE, the converter; the environment as it
# is given. Writes its peak memory (KiB) to $work/peak.
convert() {
    local kind=$1 size=$2 converter=$3
    if [ "$kind" = h ]; then
        rm -f "$work/OUT$size.HEX"
        printf 'hin%s.bin\rout%s.hex\r\rx' "$size" "$size" > "$work/keys"
    else
        rm -f "$work/BACK$size.BIN"
        printf 'cout%s.hex\rback%s.bin\r\r\rx' "$size" "$size" > "$work/keys"
    fi
    DOS_DRIVE_B="$work" /usr/bin/time -f %M -o "$work/peak" "$converter" < "$work/keys" > /dev/null
}
# The copy of what a conversion KIND of SIZE reads and writes.
copy() {
    local kind=$1 size=$2
    rm -f "$work/copy.out"
    if [ "$kind" = h ]; then
        "$bin/copy_bytes" "$work/in$size.bin" "$work/copy.out" "$(stat -c %s "$work/OUT$size.HEX")"
    else
        "$bin/copy_bytes" "$work/OUT$size.HEX" "$work/copy.out" "$(stat -c %s "$work/in$size.bin")"
    fi
}

now() { date +%s%N; }
# paired CPUS "A command" "B command": the median and range of A's time
# over B's, the two run in turn on CPUS (empty: all), one warm-up each.
paired() {
    local cpus=$1 a=$2 b=$3 ratios=() t0 t1 t2 i
    local pin=()
    [ -n "$cpus" ] && pin=(taskset -c "$cpus")
    "${pin[@]}" bash -c "$a" && "${pin[@]}" bash -c "$b"
    for ((i = 0; i < runs; ++i)); do
        t0=$(now); "${pin[@]}" bash -c "$a"; t1=$(now); "${pin[@]}" bash -c "$b"; t2=$(now)
        ratios+=("$(awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.4f", a / b }')")
    done
    printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END {
        m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
        printf "%.2f (%.2f-%.2f)", m, r[1], r[NR] }'
}

export -f convert copy
export work bin
for size in "${sizes[@]}"; do
    head -c $((size * 1024 * 1024)) /dev/urandom > "$work/in$size.bin"
    convert h "$size" "$bin/hexconv"
    convert c "$size" "$bin/hexconv"
    cmp -s "$work/in$size.bin" "$work/BACK$size.BIN" || { echo "the round trip of $size MiB differs" >&2; exit 1; }
done

echo "median (range) of $runs paired runs; speed-ups: time with it / without it"
for cpus in "" 0,1 0; do
    for size in "${sizes[@]}"; do
        at="cpus ${cpus:-all}, $size MiB:"
        for kind in h c; do
            echo "$at ${kind^} / copy $(paired "$cpus" "convert $kind $size $bin/hexconv" "copy $kind $size")"
        done
        for off in cache worker small lanes; do
            for kind in h c; do
                echo "$at $off (${kind^}) $(paired "$cpus" "convert $kind $size $bin/hexconv_switchable" \
                    "DOS_BENCH_OFF=$off convert $kind $size $bin/hexconv_switchable")"
            done
        done
    done
done

echo "peak memory (MiB), all CPUs"
for size in "${sizes[@]}"; do
    for kind in h c; do
        convert "$kind" "$size" "$bin/hexconv"
        echo "$kind $size MiB: $(awk '{ printf "%.1f", $1 / 1024 }' "$work/peak")"
    done
done
