#!/usr/bin/env bash
# Times the converter against xxd(1) on one random file: H (binary to hex
# text) against `xxd -p`, then C (the text back to binary) against
# `xxd -r -p`, each result compared with the input. Prints the best times,
# the ratios (xxd / hexconv; above 1 means the converter was faster) and
# the converter's peak memory.
#
#   bench/hex_vs_xxd.sh [HEXCONV_BINARY] [MEBIBYTES] [RUNS]
#
# The converter runs headless with its keys piped, on a drive mounted on a
# fresh directory; its screen goes to /dev/null.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
converter=${1:-$here/../build/bin/hexconv}
mebibytes=${2:-64}
runs=${3:-3}
[ -x "$converter" ] || { echo "no converter at $converter: build first (cmake, ninja)" >&2; exit 2; }
command -v xxd > /dev/null || { echo "xxd is missing (Debian: apt-get install xxd)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian: apt-get install time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hexbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((mebibytes * 1024 * 1024)) /dev/urandom > "$work/in.bin"
echo "input: $mebibytes MiB of random bytes in $work"

now() { date +%s%N; }
# run NAME KEYS: the converter on drive B = $work; sets `took` (microseconds)
# and `peak` (KiB of resident memory at most).
run() {
    local t0 t1
    t0=$(now)
    printf '%b' "$2" | DOS_DRIVE_B="$work" /usr/bin/time -f '%M' -o "$work/$1.mem" "$converter" > /dev/null
    t1=$(now)
    took=$(( (t1 - t0) / 1000 ))
    peak=$(cat "$work/$1.mem")
}
best() { if [ -z "$1" ] || (( $2 < $1 )); then echo "$2"; else echo "$1"; fi; }

best_h= best_c= best_p= best_r= peak_h=0 peak_c=0
for _ in $(seq "$runs"); do
    rm -f "$work"/OUT.HEX "$work"/BACK.BIN "$work"/x.hex "$work"/x.bin
    # H, then C: a key for the checksum report, one for the completion report, X.
    run h 'hin.bin\rout.hex\r\rx'
    best_h=$(best "$best_h" "$took"); (( peak > peak_h )) && peak_h=$peak
    run c 'cout.hex\rback.bin\r\r\rx'
    best_c=$(best "$best_c" "$took"); (( peak > peak_c )) && peak_c=$peak
    t0=$(now); xxd -p "$work/in.bin" > "$work/x.hex"; t1=$(now)
    best_p=$(best "$best_p" $(( (t1 - t0) / 1000 )))
    t0=$(now); xxd -r -p "$work/x.hex" > "$work/x.bin"; t1=$(now)
    best_r=$(best "$best_r" $(( (t1 - t0) / 1000 )))
done

same=yes
cmp -s "$work/in.bin" "$work/BACK.BIN" || same=NO
cmp -s "$work/in.bin" "$work/x.bin" || same=NO
echo "round trips give the input back (hexconv and xxd): $same"
seconds() { printf '%d.%03d s' $(($1 / 1000000)) $(($1 / 1000 % 1000)); }
echo "H  hexconv: $(seconds "$best_h")   xxd -p:    $(seconds "$best_p")   (best of $runs)"
echo "C  hexconv: $(seconds "$best_c")   xxd -r -p: $(seconds "$best_r")"
awk -v h="$best_h" -v p="$best_p" -v c="$best_c" -v r="$best_r" 'BEGIN {
    printf "ratio xxd/hexconv:  H %.1fx   C %.1fx   (goal: 10x each)\n", p / h, r / c }'
echo "peak memory of hexconv: H $((peak_h / 1024)).$(( peak_h % 1024 * 10 / 1024 )) MiB   C $((peak_c / 1024)).$(( peak_c % 1024 * 10 / 1024 )) MiB   (goal: below 16 MiB)"
[ "$same" = yes ]
