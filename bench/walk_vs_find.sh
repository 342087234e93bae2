#!/usr/bin/env bash
# Times the finder against find(1) on generated trees: both list the
# directories that hold an ordinary file matching *.TXT. Prints both times
# (the best of RUNS runs) and the ratio for each tree (finder / find; below
# 1 means the finder was faster).
#
#   bench/walk_vs_find.sh [SUBDIRS_BINARY] [RUNS] [TREES]
#
# TREES picks the trees by name (default: all three):
#   deep   20 x 20 x 50 = 20,000 leaf directories (20,420 in all) with five
#          files each (100,000 files); one leaf in seven holds a match.
#   wide   one directory of 30,000 entries: 25,000 files (one in ten a
#          match) and 5,000 subdirectories of two files (one in five a match).
#   long   one directory of 50,000 long names: 49,000 files (one in ten a
#          match) and 1,000 subdirectories of one file (one in four a
#          match), every one shown under an alias.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
finder=${1:-$here/../build/bin/subdirs}
runs=${2:-7}
trees=${3:-deep wide long}
[ -x "$finder" ] || { echo "no finder at $finder: build first (cmake, ninja)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/walkbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_deep() {
    local tree=$1 i=0 d leaf
    for d in $(seq -w 0 19); do
        mkdir -p "$tree"/d$d/e{00..19}/f{00..49}
        touch "$tree"/d$d/e{00..19}/f{00..49}/{data1.dat,data2.dat,prog.exe,readme,notes.doc}
    done
    for leaf in "$tree"/d*/e*/f*; do
        if (( i++ % 7 == 0 )); then mv "$leaf/readme" "$leaf/readme.txt"; fi
    done
}

make_wide() {
    local tree=$1
    mkdir -p "$tree"
    (cd "$tree" &&
        seq 0 24999 | awk '{ printf "f%05d.%s\n", $1, $1 % 10 ? "dat" : "txt" }' | xargs touch &&
        seq 0 4999 | awk '{ printf "s%04d\n", $1 }' | xargs mkdir &&
        seq 0 4999 | awk '{ printf "s%04d/a.dat\ns%04d/b.%s\n", $1, $1, $1 % 5 ? "dat" : "txt" }' | xargs touch)
}

make_long() {
    local tree=$1
    mkdir -p "$tree"
    (cd "$tree" &&
        seq 0 48999 | awk '{ printf "a long file name %05d.%s\n", $1, $1 % 10 ? "data" : "txt" }' |
            tr '\n' '\0' | xargs -0 touch &&
        seq 0 999 | awk '{ printf "a long directory name %04d\n", $1 }' | tr '\n' '\0' | xargs -0 mkdir &&
        seq 0 999 | awk '{ printf "a long directory name %04d/the only file.%s\n", $1, $1 % 4 ? "data" : "txt" }' |
            tr '\n' '\0' | xargs -0 touch)
}

now() { date +%s%N; }
seconds() { printf '%d.%03d' $(($1 / 1000000)) $(($1 / 1000 % 1000)); }

status=0
for name in $trees; do
    tree=$work/$name
    out=$work/$name.out
    mkdir -p "$out"
    echo "== $name: generating the tree ..."
    "make_$name" "$tree"
    echo "tree: $(find "$tree" -type d | wc -l) directories, $(find "$tree" -type f | wc -l) files"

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

    # The same directories both ways: the finder's C:\D00\E00\F00 against
    # find's paths. Aliases cannot be compared with host names: there the
    # number of directories must agree.
    tr -d '\r' < "$out/finder.txt" | sed -n 's/^C:\\//p' | tr '\\' '/' | tr 'A-Z' 'a-z' | sort > "$out/a"
    sed "s|^$tree/\?||" "$out/find.txt" | sort > "$out/b"
    if [ "$name" = long ]; then
        [ "$(wc -l < "$out/a")" = "$(wc -l < "$out/b")" ] && same=yes || same=NO
    else
        cmp -s "$out/a" "$out/b" && same=yes || same=NO
    fi
    [ "$same" = yes ] || status=1

    echo "directories listed: $(wc -l < "$out/a") (the same both ways: $same)"
    echo "subdirs: $(seconds "$best_finder") s   find: $(seconds "$best_find") s   (best of $runs)"
    awk -v a="$best_finder" -v b="$best_find" -v n="$name" 'BEGIN { printf "ratio subdirs/find (%s): %.2f\n", n, a / b }'
done
exit $status
