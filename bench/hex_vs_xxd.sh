#!/usr/bin/env bash
# Times the converter on one random file against xxd(1) and against a
# plain copy of the bytes each conversion reads and writes: H (binary to
# hex text) against `xxd -p`, C (the text back to binary) against
# `xxd -r -p`, and C once more on xxd's own text, whose lines of 60 digits
# end in a line feed alone (the reader's slower way: each line is taken
# where it stands, then decoded pair by pair). The
# copy (copy_bytes, built beside the converter) reads the conversion's
# input and writes a file of its output's size, a MiB at a time: what the
# machine needs to move the bytes at all. Each result is compared with the
# input. Prints the best times, the ratios to the copy (converter / copy;
# 1.0 is the limit) and to xxd (xxd / converter; above 1 means the
# converter was faster), and the converter's peak memory.
#
#   bench/hex_vs_xxd.sh [HEXCONV_BINARY] [MEBIBYTES] [RUNS]
#
# The converter runs headless with its keys from a file, on a drive mounted
# on a fresh directory; its screen goes to /dev/null. The converter and the
# copy are each started under /usr/bin/time, which records the peak memory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
converter=${1:-$here/../build/bin/hexconv}
mebibytes=${2:-64}
runs=${3:-5}
copier=$(dirname "$converter")/copy_bytes
[ -x "$converter" ] || { echo "no converter at $converter: build first (cmake, ninja)" >&2; exit 2; }
[ -x "$copier" ] || { echo "no copy_bytes beside the converter: build first (cmake, ninja)" >&2; exit 2; }
command -v xxd > /dev/null || { echo "xxd is missing (Debian: apt-get install xxd)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian: apt-get install time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hexbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((mebibytes * 1024 * 1024)) /dev/urandom > "$work/in.bin"
echo "input: $mebibytes MiB of random bytes in $work"

now() { date +%s%N; }
# timed COMMAND...: sets `took` (microseconds).
timed() {
    local t0 t1
    t0=$(now)
    "$@"
    t1=$(now)
    took=$(( (t1 - t0) / 1000 ))
}
# run NAME KEYS: the converter on drive B = $work, its keys from a file;
# sets `took` (microseconds) and `peak` (KiB of resident memory at most).
run() {
    printf '%b' "$2" > "$work/$1.keys"
    DOS_DRIVE_B="$work" timed /usr/bin/time -f '%M' -o "$work/$1.mem" "$converter" < "$work/$1.keys" > /dev/null
    peak=$(cat "$work/$1.mem")
}
# copy FROM SIZE_OF: the copy of a conversion that reads FROM and writes a
# file as large as SIZE_OF, started the same way as the converter.
copy() {
    rm -f "$work/copy.out"
    timed /usr/bin/time -f '%M' -o "$work/copy.mem" "$copier" "$1" "$work/copy.out" "$(stat -c %s "$2")" < /dev/null
}
best() { if [ -z "$1" ] || (( $2 < $1 )); then echo "$2"; else echo "$1"; fi; }

best_h= best_c= best_i= copy_h= copy_c= copy_i= xxd_h= xxd_c= peak_h=0 peak_c=0 peak_i=0
for _ in $(seq "$runs"); do
    rm -f "$work"/OUT.HEX "$work"/BACK.BIN "$work"/IRREG.BIN "$work"/x.hex "$work"/x.bin
    # H, then C: a key for the checksum report, one for the completion report, X.
    run h 'hin.bin\rout.hex\r\rx'
    best_h=$(best "$best_h" "$took"); (( peak > peak_h )) && peak_h=$peak
    copy "$work/in.bin" "$work/OUT.HEX"; copy_h=$(best "$copy_h" "$took")
    timed sh -c 'xxd -p "$1" > "$2"' - "$work/in.bin" "$work/x.hex"; xxd_h=$(best "$xxd_h" "$took")

    run c 'cout.hex\rback.bin\r\r\rx'
    best_c=$(best "$best_c" "$took"); (( peak > peak_c )) && peak_c=$peak
    copy "$work/OUT.HEX" "$work/BACK.BIN"; copy_c=$(best "$copy_c" "$took")
    # xxd reads its own text, which has no checksum line.
    timed sh -c 'xxd -r -p "$1" > "$2"' - "$work/x.hex" "$work/x.bin"; xxd_c=$(best "$xxd_c" "$took")

    # xxd's text holds no checksum line: the completion report's key, X.
    run i 'cx.hex\rirreg.bin\r\rx'
    best_i=$(best "$best_i" "$took"); (( peak > peak_i )) && peak_i=$peak
    copy "$work/x.hex" "$work/IRREG.BIN"; copy_i=$(best "$copy_i" "$took")
done

same=yes
cmp -s "$work/in.bin" "$work/BACK.BIN" || same=NO
cmp -s "$work/in.bin" "$work/x.bin" || same=NO
echo "round trips give the input back (hexconv and xxd): $same"
seconds() { printf '%d.%03d s' $(($1 / 1000000)) $(($1 / 1000 % 1000)); }
echo "best of $runs           hexconv    copy       xxd"
echo "H                    $(seconds "$best_h")    $(seconds "$copy_h")    $(seconds "$xxd_h")  (xxd -p)"
echo "C                    $(seconds "$best_c")    $(seconds "$copy_c")    $(seconds "$xxd_c")  (xxd -r -p)"
echo "C on xxd's text      $(seconds "$best_i")    $(seconds "$copy_i")    $(seconds "$xxd_c")  (xxd -r -p)"
awk -v h="$best_h" -v c="$best_c" -v i="$best_i" -v ch="$copy_h" -v cc="$copy_c" -v ci="$copy_i" \
    -v xh="$xxd_h" -v xc="$xxd_c" 'BEGIN {
    printf "ratio hexconv/copy:  H %.2fx   C %.2fx   (goal: 1.2x at most)   C on xxd'"'"'s text %.2fx\n", h / ch, c / cc, i / ci
    printf "ratio xxd/hexconv:   H %.1fx   C %.1fx   (goal: 10x each)       C on xxd'"'"'s text %.1fx\n", xh / h, xc / c, xc / i }'
mib() { echo "$(($1 / 1024)).$(( $1 % 1024 * 10 / 1024 )) MiB"; }
echo "peak memory of hexconv: H $(mib "$peak_h")   C $(mib "$peak_c")   C on xxd's text $(mib "$peak_i")   (goal: below 16 MiB)"
[ "$same" = yes ]
