#!/bin/sh
# com_size.sh ELF COM: what a built .COM takes of its 64 KiB segment.
elf=$1 com=$2
top=$(nm "$elf" | awk '$3 == "__stack_top" { print $1 }')
name=$(basename "$com")
[ "$(basename "$(dirname "$com")")" = test ] && name="test/$name"  # a program's test build
printf '%s: %d bytes, %d of the segment with its data and stack\n' \
    "$name" "$(stat -c %s "$com")" "$((0x$top))"
