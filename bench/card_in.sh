#!/usr/bin/env bash
# The card's input file: peak memory and start-up.
#
# Records at 32258 samples per second until 4 MB of machine memory are full
# (two minutes of machine time) from a 1 MB WAV, a 1 GB WAV (sparse, zeros),
# a 1 MB raw file and /dev/zero, and reports the peak resident set (VmHWM,
# sampled every 20 ms) of each run; then the wall time from start to the
# end of a short script with --card-in a FIFO that has no writer.  Goal: the
# 1 GB WAV and /dev/zero take what the 1 MB files take; start-up does not
# wait for the FIFO.  Runs are capped at 60 s and 4 GB of address space.
#
#   bench/card_in.sh [ZEB_BINARY]
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
zeb=${1:-${ZEB_BINARY:-$here/build/zeb}}
[ -x "$zeb" ] || { echo "card_in: no zeb binary at $zeb" >&2; exit 2; }
zeb=$(realpath "$zeb")
work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A WAV header for 44.1 kHz 16-bit stereo and $2 bytes of zeros (sparse).
sparse_wav() {

    le() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
    { printf 'RIFF'; printf "$(le $((36 + $2)))"; printf 'WAVEfmt '; printf '\x10\x00\x00\x00\x01\x00\x02\x00';
      printf "$(le 44100)$(le 176400)"; printf '\x04\x00\x10\x00data'; printf "$(le "$2")"; } >"$1"
    truncate -s $((44 + $2)) "$1"
}
sparse_wav "$work/1mb.wav" $((1 << 20))
sparse_wav "$work/1gb.wav" $((1 << 30))
head -c $((1 << 20)) /dev/urandom >"$work/1mb.raw"
mkfifo "$work/fifo"

cat >"$work/record.txt" <<'SCRIPT'
click 5 5
click 440 5
click 446 24
click 446 24
type 32258
key ENTER
click 440 5
click 446 37
click 446 37
wait 150000
text 1 405 15 24
SCRIPT
printf 'click 5 5\ntext 1 405 15 24\n' >"$work/start.txt"

# Runs zeb with "$@" (at most 60 s); sets peak (KB), seconds and status.
measure() {
    local start end hwm v
    start=$(date +%s.%N)
    (ulimit -v 4000000; cd "$work" && exec "$zeb" "$@" >"$work/out" 2>"$work/err" </dev/null) &
    pid=$!
    hwm=0
    while kill -0 "$pid" 2>/dev/null; do
        v=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null)
        [ -n "$v" ] && [ "$v" -gt "$hwm" ] && hwm=$v
        if (($(date +%s) - ${start%.*} >= 60)); then kill "$pid"; fi
        sleep 0.02
    done
    wait "$pid"
    status=$?
    pid=""
    end=$(date +%s.%N)
    peak=$hwm
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')
}

printf '%-28s %10s %8s %7s  %s\n' "--card-in" "peak KB" "seconds" "status" "recorded"
for input in 1mb.wav 1gb.wav 1mb.raw /dev/zero; do
    path=$input
    [ "${input#/}" = "$input" ] && path=$work/$input
    measure --script "$work/record.txt" --card-in "$path" --memory 4096
    printf '%-28s %10s %8.2f %7s  %s\n' "$input" "$peak" "$seconds" "$status" "$(head -1 "$work/out")"
done
measure --script "$work/start.txt" --card-in "$work/fifo"
printf '%-28s %10s %8.2f %7s  %s\n' "FIFO without writer (start)" "$peak" "$seconds" "$status" "$(head -1 "$work/out")"
