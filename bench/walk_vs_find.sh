#!/usr/bin/env bash
# Times the finder against find(1) on generated trees: both list the
# directories that hold an ordinary file matching *.TXT. Prints both times
# (the best of RUNS runs) and the ratio for each tree (finder / find; below
# 1 means the finder was faster).
#
#   bench/walk_vs_find.sh [SUBDIRS_BINARY] [RUNS] [TREES]
#
# TREES picks the trees by name (default: all four):
#   deep   20 x 20 x 50 = 20,000 leaf directories (20,420 in all) with five
#          files each (100,000 files); one leaf in seven holds a match.
#   wide   one directory of 30,000 entries: 25,000 files (one in ten a
#          match) and 5,000 subdirectories of two files (one in five a match).
#   long   one directory of 50,000 long names: 49,000 files (one in ten a
#          match) and 1,000 subdirectories of one file (one in four a
#          match), every one shown under an alias.
#   usr    the names and modes of this machine's /usr (its directories and
#          empty files, links left out), cut where a DOS path could pass 64
#          characters: a tree of real names.
#   many   100 x 100 x 20 = 200,000 leaf directories (210,101 in all), the
#          middle ones under long names: a walk's memory stays that of its
#          depth, not of the tree's size. Not made unless named.
#
# A speed-up's gain: the same run of build/bin/subdirs_switchable with and
# without DOS_BENCH_OFF=prefetch (or prefetch-workers).
#
# TREES_DIR keeps the trees made in that folder, and takes them from
# there when they are already made. CORES pins both programs to those processors (taskset -c CORES, "0" or
# "0,1"); each figure line also gives the peak memory of each (the largest
# of the runs, /usr/bin/time's %M).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
finder=${1:-$here/../build/bin/subdirs}
runs=${2:-7}
trees=${3:-deep wide long usr}
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")
[ -x "$finder" ] || { echo "no finder at $finder: build first (cmake, ninja)" >&2; exit 2; }

# TREES_DIR keeps the trees there, made once, for runs of other tools.
if [ -n "${TREES_DIR:-}" ]; then
    work=$TREES_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/walkbench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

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

make_many() {
    local tree=$1 a
    for a in $(seq -w 0 99); do
        mkdir -p "$tree"/a$a/"a long directory name "{00..99}/x{0..19}
        touch "$tree"/a$a/"a long directory name $a"/x1/readme.txt
    done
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

# Every name below /usr as it is, with its mode; a directory only while
# its DOS path (each component at most 12 characters and its separator
# after "C:") stays within 64 characters.
make_usr() {
    local tree=$1
    mkdir -p "$tree"
    (cd /usr && find . -xdev \( -type d -o -type f \) -printf '%y %m %P\0' 2>/dev/null) |
        python3 -c '
import os, sys
root = sys.argv[1]
dirs = []
for record in sys.stdin.buffer.read().split(b"\0"):
    if not record:
        continue
    kind, mode, path = record.split(b" ", 2)
    if not path:
        continue
    parts = path.split(b"/")
    if 2 + sum(1 + min(len(p), 12) for p in parts) > 64:
        continue
    target = os.path.join(root.encode(), path)
    if kind == b"d":
        os.makedirs(target, exist_ok=True)
        dirs.append((target, int(mode, 8)))
    else:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "wb").close()
        os.chmod(target, int(mode, 8) & 0o7777 | 0o600)
for target, mode in reversed(dirs):
    os.chmod(target, mode & 0o7777 | 0o700)
' "$tree"
}

now() { date +%s%N; }
seconds() { printf '%d.%03d' $(($1 / 1000000)) $(($1 / 1000 % 1000)); }

status=0
for name in $trees; do
    tree=$work/$name
    out=$work/$name.out
    mkdir -p "$out"
    echo "== $name: generating the tree ..."
    [ -d "$tree" ] || "make_$name" "$tree"
    echo "tree: $(find "$tree" -type d | wc -l) directories, $(find "$tree" -type f | wc -l) files"

    best_finder=
    best_find=
    peak_finder=0
    peak_find=0
    for run in $(seq "$runs"); do
        t0=$(now)
        printf 'c*.txt\r' | DOS_DRIVE_C="$tree" /usr/bin/time -f %M -o "$out/finder.kib" \
            "${pin[@]}" "$finder" > "$out/finder.txt"
        t1=$(now)
        /usr/bin/time -f %M -o "$out/find.kib" "${pin[@]}" find "$tree" -type f -iname '*.txt' -printf '%h\n' |
            sort -u > "$out/find.txt"
        t2=$(now)
        f=$(( (t1 - t0) / 1000 )); g=$(( (t2 - t1) / 1000 ))
        [ -z "$best_finder" ] || (( f < best_finder )) || f=$best_finder
        [ -z "$best_find" ] || (( g < best_find )) || g=$best_find
        best_finder=$f; best_find=$g
        m=$(tail -1 "$out/finder.kib"); (( m > peak_finder )) && peak_finder=$m
        m=$(tail -1 "$out/find.kib"); (( m > peak_find )) && peak_find=$m
    done

    # The same directories both ways: the finder's C:\D00\E00\F00 against
    # find's paths. Aliases cannot be compared with host names: there the
    # number of directories must agree. The walk does not go into hidden
    # directories nor into those whose DOS name has a type, which find
    # does: on the real names nothing is compared.
    tr -d '\r' < "$out/finder.txt" | sed -n 's/^C:\\//p' | tr '\\' '/' | tr 'A-Z' 'a-z' | sort > "$out/a"
    sed "s|^$tree/\?||" "$out/find.txt" | sort > "$out/b"
    if [ "$name" = usr ]; then
        same="not compared"
    elif [ "$name" = long ] || [ "$name" = many ]; then
        [ "$(wc -l < "$out/a")" = "$(wc -l < "$out/b")" ] && same=yes || same=NO
    else
        cmp -s "$out/a" "$out/b" && same=yes || same=NO
    fi
    [ "$same" != NO ] || status=1

    echo "directories listed: $(wc -l < "$out/a") (the same both ways: $same)"
    echo "subdirs: $(seconds "$best_finder") s   find: $(seconds "$best_find") s   (best of $runs)"
    awk -v a="$best_finder" -v b="$best_find" -v n="$name" 'BEGIN { printf "ratio subdirs/find (%s): %.2f\n", n, a / b }'
    awk -v a="$peak_finder" -v b="$peak_find" 'BEGIN { printf "peak memory: subdirs %.1f MiB   find %.1f MiB\n", a / 1024, b / 1024 }'
done
exit $status
