#!/usr/bin/env bash
# How much CPU ZEB uses in a real window: waiting at the menu, and while a
# voice plays.
#
# Starts a private Xvfb and runs zeb in it twice:
#   idle     no script (the window host as a user gets it): the welcome
#            window is dismissed with a click, then ZEB waits at its menu.
#            Goal: under 0.5 % of one core.
#   playing  --script --window: a script loads SPEECH.VOC (a 30 s voice) and
#            plays it in the window, as a user would with the mouse.
#            Goal: under 1 % of one core.
# Each samples utime + stime from /proc/<pid>/stat over the measuring period
# and reports the use in % of one core, with the busiest threads.
#
#   bench/idle_cpu.sh [ZEB_BINARY] [SECONDS]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
zeb=${1:-${ZEB_BINARY:-$here/build/zeb}}
seconds=${2:-10}
for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null || { echo "idle_cpu: $tool is not installed" >&2; exit 2; }
done
[ -x "$zeb" ] || { echo "idle_cpu: no zeb binary at $zeb" >&2; exit 2; }
zeb=$(realpath "$zeb")

work=$(mktemp -d)
xvfb_pid=""; zeb_pid=""
stop_zeb() {
    if [ -n "$zeb_pid" ]; then
        kill "$zeb_pid" 2>/dev/null || true
        wait "$zeb_pid" 2>/dev/null || true
    fi
    zeb_pid=""
}
cleanup() {
    stop_zeb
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
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$zeb_pid/stat"; }
# utime + stime of each thread, by thread name (the audio device's thread is SDL's).
threads() {
    for t in /proc/"$zeb_pid"/task/*; do
        printf '%s %s\n' "$(tr ' ' '_' <"$t/comm")" "$(awk '{ print $14 + $15 }' "$t/stat")"
    done | awk '{ sum[$1] += $2 } END { for (n in sum) print n, sum[n] }' | sort
}
# measure LABEL GOAL: the CPU of zeb_pid over $seconds.
measure() {
    local t0 t1 s0 s1
    t0=$(ticks); s0=$(date +%s.%N); threads >"$work/threads0"
    sleep "$seconds"
    t1=$(ticks); s1=$(date +%s.%N); threads >"$work/threads1"
    awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" -v what="$1" -v goal="$2" \
        'BEGIN { printf "idle_cpu: %-8s %.2f %% of one core (%.1f s, goal < %s %%)\n", what, 100 * t / hz / (b - a), b - a, goal }'
    join "$work/threads0" "$work/threads1" | awk -v hz="$hz" -v s="$seconds" \
        '$3 > $2 { printf "  thread %-12s %.2f %%\n", $1, 100 * ($3 - $2) / hz / s }'
}

# ---- idle at the menu
mkdir "$work/idle"
(cd "$work/idle" && exec "$zeb" >"$work/zeb.out" 2>&1 </dev/null) &
zeb_pid=$!
window=$(timeout 20 xdotool search --sync --name '^ZEB' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
# Dismiss the welcome window: a click anywhere.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 3 / 4)) click 1
sleep 2
measure idle 0.5
stop_zeb

# ---- a voice playing in the window
mkdir "$work/play"
python3 - "$work/play/SPEECH.VOC" <<'PY'
import math, struct, sys
rate_code = 131                      # 8000 samples a second
n = 30 * 8000                        # 30 s: longer than the measurement
samples = bytes(128 + int(90 * math.sin(2 * math.pi * 440 * i / 8000) * (0.5 + 0.5 * math.sin(i / 4000)))
                for i in range(n))
header = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, 0x1129)
block = bytes([1]) + struct.pack("<I", n + 2)[:3] + bytes([rate_code, 0]) + samples
open(sys.argv[1], "wb").write(header + block + b"\x00")
PY
menu() {  # a menu entry: its title, then the entry twice (highlight, choose)
    local y=$((24 + 13 * ($2 - 1)))
    printf 'click %d 5\nclick %d %d\nclick %d %d\n' "$1" $(($1 + 6)) "$y" $(($1 + 6)) "$y"
}
{
    echo "click 10 400"                 # the welcome window
    menu 64 1; echo "click 280 207"     # File > Load, SPEECH.VOC
    echo "wait 500"
    menu 320 1                          # Play > Full voice
    echo "wait 60000"
} >"$work/play.script"
(cd "$work/play" && exec "$zeb" --mount "C=$work/play" --script "$work/play.script" --window /IRQ=7 \
    >"$work/zeb.out" 2>&1 </dev/null) &
zeb_pid=$!
timeout 20 xdotool search --sync --name '^ZEB' >/dev/null
sleep 4  # the script's clicks, the load, the start of playback
measure playing 1
stop_zeb
