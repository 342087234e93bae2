#!/usr/bin/env bash
# Times the finder against find(1) on one generated tree: both list the
# directories that hold an ordinary file matching *.TXT. Prints both times
# and the ratio (finder / find; below 1 means the finder was faster).
#
#   bench/walk_vs_find.sh [SUBDIRS_BINARY] [RUNS]
#
# The tree: 20 x 20 x 50 = 20,000 leaf directories (20,420 in all) with
# five files each (100,000 files); one leaf in seven holds a match.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
finder=${1:-$here/../build/bin/subdirs}
runs=${2:-5}
[ -x "$finder" ] || { echo "no finder at $finder: build first (cmake, ninja)" >&2; exit 2; }

tree=$(mktemp -d "${TMPDIR:-/tmp}/walktree.XXXXXX")
trap 'rm -rf "$tree"' EXIT

echo "generating the tree in $tree ..."
for d in $(seq -w 0 19); do
    mkdir -p "$tree"/d$d/e{00..19}/f{00..49}
    touch "$tree"/d$d/e{00..19}/f{00..49}/{data1.dat,data2.dat,prog.exe,readme,notes.doc}
done
i=0
for leaf in "$tree"/d*/e*/f*; do
    if (( i++ % 7 == 0 )); then mv "$leaf/readme" "$leaf/readme.txt"; fi
done
dirs=$(find "$tree" -type d | wc -l)
files=$(find "$tree" -type f | wc -l)
echo "tree: $dirs directories, $files files"

out=$(mktemp -d "${TMPDIR:-/tmp}/walkout.XXXXXX")
trap 'rm -rf "$tree" "$out"' EXIT

now() { date +%s%N; }
best_finder=
best_find=
for run in $(seq "$runs"); do
    t0=$(now)
    printf 'c*.txt\r' | DOS_DRIVE_C="$tree" "$finder" > "$out/finder.txt"
    t1=$(now)
    find "$tree" -type f -iname '*.txt' -printf '%h\n' | sort -u > "$out/find.txt"
    t2=$(now)
    f=$(( (t1 - t0) / 1000 )); g=$(( (t2 - t1) / 1000 ))
    [ -z "$best_finder" ] || (( f < best_finder )) || f=$best_finder
    [ -z "$best_find" ] || (( g < best_find )) || g=$best_find
    best_finder=$f; best_find=$g
done

# The same directories both ways: the finder's C:\D00\E00\F00 against find's paths.
tr -d '\r' < "$out/finder.txt" | sed -n 's/^C:\\//p' | tr '\\' '/' | tr 'A-Z' 'a-z' | sort > "$out/a"
sed "s|^$tree/\?||" "$out/find.txt" | sort > "$out/b"
if cmp -s "$out/a" "$out/b"; then same=yes; else same=NO; fi

listed=$(wc -l < "$out/a")
echo "directories listed: $listed (the same set both ways: $same)"
printf 'subdirs: %d.%03d s   find: %d.%03d s   (best of %d)\n' \
    $((best_finder / 1000000)) $((best_finder / 1000 % 1000)) $((best_find / 1000000)) $((best_find / 1000 % 1000)) "$runs"
awk -v a="$best_finder" -v b="$best_find" 'BEGIN { printf "ratio subdirs/find: %.2f\n", a / b }'
[ "$same" = yes ]
