#!/usr/bin/env bash
# How much CPU ZEB uses while it waits at the menu in a real window.
#
# Starts a private Xvfb, runs zeb in it (no script: the SDL window host),
# dismisses the welcome window with a click, lets it settle, then samples
# utime + stime from /proc/<pid>/stat over the measuring period and reports
# the use in % of one core.  Goal: under 0.5 %.
#
#   bench/idle_cpu.sh [ZEB_BINARY] [SECONDS]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
zeb=${1:-${ZEB_BINARY:-$here/build/zeb}}
seconds=${2:-10}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "idle_cpu: $tool is not installed" >&2; exit 2; }
done
[ -x "$zeb" ] || { echo "idle_cpu: no zeb binary at $zeb" >&2; exit 2; }
zeb=$(realpath "$zeb")

work=$(mktemp -d)
xvfb_pid=""; zeb_pid=""
cleanup() {
    [ -n "$zeb_pid" ] && kill "$zeb_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the fifo.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 15 number <"$work/display"
export DISPLAY=":$number"

(cd "$work" && SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} exec "$zeb" >"$work/zeb.out" 2>&1 </dev/null) &
zeb_pid=$!
window=$(timeout 20 xdotool search --sync --name '^ZEB$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
# Dismiss the welcome window: a click anywhere.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 3 / 4)) click 1
sleep 2

ticks() { awk '{ print $14 + $15 }' "/proc/$zeb_pid/stat"; }
# utime + stime of each thread, by thread name (the audio device's thread is SDL's).
threads() {
    for t in /proc/"$zeb_pid"/task/*; do
        printf '%s %s\n' "$(tr ' ' '_' <"$t/comm")" "$(awk '{ print $14 + $15 }' "$t/stat")"
    done | awk '{ sum[$1] += $2 } END { for (n in sum) print n, sum[n] }' | sort
}
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N); threads >"$work/threads0"
sleep "$seconds"
t1=$(ticks); s1=$(date +%s.%N); threads >"$work/threads1"
awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" \
    'BEGIN { printf "idle_cpu: %.2f %% of one core while waiting at the menu (%.1f s, goal < 0.5 %%)\n", 100 * t / hz / (b - a), b - a }'
join "$work/threads0" "$work/threads1" | awk -v hz="$hz" -v s="$seconds" \
    '$3 > $2 { printf "  thread %-12s %.2f %%\n", $1, 100 * ($3 - $2) / hz / s }'
