#!/usr/bin/env bash
# What the terminal costs a long conversion: H of one sparse file, run on a
# terminal (a tmux pane of 80 x 25, keys typed into it) and headless (keys
# piped, screen to /dev/null). Prints the best processor time (user +
# system) of each and their ratio; the terminal's drawing, a few dozen
# times a second, and the progress display's every-32-bytes updates should
# leave the ratio near 1.
#
#   bench/h_on_terminal.sh [HEXCONV_BINARY] [MEBIBYTES] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
converter=${1:-$here/../build/bin/hexconv}
mebibytes=${2:-256}
runs=${3:-5}
[ -x "$converter" ] || { echo "no converter at $converter: build first (cmake, ninja)" >&2; exit 2; }
command -v tmux > /dev/null || { echo "tmux is missing (Debian: apt-get install tmux)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian: apt-get install time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hterm.XXXXXX")
socket=$work/tmux.socket
trap 'tmux -S "$socket" kill-server 2> /dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/b"
truncate -s $((mebibytes * 1024 * 1024)) "$work/b/IN.BIN"
printf 'set -g status off\nset -g default-terminal screen\n' > "$work/tmux.conf"
echo "input: $mebibytes MiB (sparse) in $work/b"

pane() { tmux -S "$socket" capture-pane -p -t run; }
# wait_for TEXT: polls the pane until it shows TEXT (at most a minute).
wait_for() {
    for _ in $(seq 6000); do
        pane | grep -qF "$1" && return 0
        sleep 0.01
    done
    echo "the pane never showed: $1" >&2
    pane >&2
    exit 1
}
# Processor seconds as /usr/bin/time wrote them ("user system").
cpu() { awk '{ printf "%.3f", $1 + $2 }' "$1"; }
best() { if [ -z "$1" ] || awk -v a="$2" -v b="$1" 'BEGIN { exit !(a < b) }'; then echo "$2"; else echo "$1"; fi; }

best_t= best_h=
for _ in $(seq "$runs"); do
    rm -f "$work/b/OUT.HEX" "$work/term.time"
    tmux -S "$socket" -f "$work/tmux.conf" new-session -d -s run -x 80 -y 25 \
        "DOS_DRIVE_B='$work/b' /usr/bin/time -f '%U %S' -o '$work/term.time' '$converter'; sleep 600"
    wait_for "Enter Function Code:"
    tmux -S "$socket" send-keys -t run h
    tmux -S "$socket" send-keys -t run -l in.bin
    tmux -S "$socket" send-keys -t run Enter
    tmux -S "$socket" send-keys -t run -l out.hex
    tmux -S "$socket" send-keys -t run Enter
    wait_for "bytes loaded:"
    tmux -S "$socket" send-keys -t run Enter
    wait_for "Enter Function Code:"
    tmux -S "$socket" send-keys -t run x
    for _ in $(seq 1000); do [ -s "$work/term.time" ] && break; sleep 0.01; done
    tmux -S "$socket" kill-server
    best_t=$(best "$best_t" "$(cpu "$work/term.time")")

    rm -f "$work/b/OUT.HEX"
    printf 'hin.bin\rout.hex\r\rx' | DOS_DRIVE_B="$work/b" /usr/bin/time -f '%U %S' -o "$work/headless.time" \
        "$converter" > /dev/null
    best_h=$(best "$best_h" "$(cpu "$work/headless.time")")
done
echo "H of $mebibytes MiB, processor time (best of $runs): terminal $best_t s   headless $best_h s"
awk -v t="$best_t" -v h="$best_h" 'BEGIN { printf "ratio terminal/headless: %.2f\n", t / h }'
