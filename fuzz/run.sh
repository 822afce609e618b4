#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined behaviour
# sanitizers) and runs them for a bounded time on seeds of every block type.
# Exits non-zero on a crash, a hang, a leak, a file left open, far memory not
# given back, or (program) a saved voice that does not load back the same.
#
#   fuzz/run.sh [SECONDS] [TARGET...]   default 60 seconds, targets voc and program
#                                       side by side (each for SECONDS)
#   BUILD_DIR=...  fuzz/run.sh          where to build (default build-fuzz)
#   ZEB_WERROR=ON  fuzz/run.sh          compiler warnings as errors
#   extra libFuzzer options in FUZZ_OPTIONS, e.g. FUZZ_OPTIONS="-jobs=4"
#
# Targets: voc      the VOC loader alone, at 640 KB
#          program  the whole program: the file chosen in File / Load, at 64 KB
#                   to 16 MB, over a loaded voice, with read errors and short
#                   reads, every loaded voice saved and loaded again
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(voc program)
for t in "${targets[@]}"; do
    case "$t" in voc|program) ;; *) echo "run.sh: no target \"$t\" (voc, program)" >&2; exit 2 ;; esac
done
build="${BUILD_DIR:-$root/build-fuzz}"
CXX="${CXX_FUZZ:-clang++}"
command -v "$CXX" >/dev/null || { echo "run.sh: $CXX not found" >&2; exit 2; }

# The program, its libraries and the fuzz targets, instrumented for the
# fuzzer; the targets link whatever cmake builds for the program.
cmake -S "$root" -B "$build/lib" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEB_SANITIZE=ON -DZEB_FUZZ=ON -DBUILD_TESTING=OFF -DZEB_WERROR="${ZEB_WERROR:-OFF}" >/dev/null
cmake --build "$build/lib" --target "${targets[@]/%/_fuzz}" -j"$(nproc)" >/dev/null

# Seeds of the loader: one small file per block type, the layout the program
# saves, and a few damaged files.
rm -rf "$build/seeds"
seeds="$build/seeds/voc"
mkdir -p "$seeds"
hdr='Creative Voice File\x1a\x1a\x00\x0a\x01\x29\x11'
seed() { printf "$hdr$2" > "$seeds/$1.voc"; }
seed saved        '\x01\x0a\x00\x00\x83\x00\x80\x90\xa0\xb0\x70\x60\x50\x40\x00'
seed empty_saved  '\x01\x02\x00\x00\x83\x00\x00'
seed two_rates    '\x01\x04\x00\x00\xa6\x00\x10\x20\x01\x04\x00\x00\x83\x00\x30\x40\x00'
seed packed       '\x01\x04\x00\x00\x83\x01\x10\x20\x00'
seed continuation '\x01\x03\x00\x00\x83\x00\x10\x02\x03\x00\x00\x20\x30\x40\x00'
seed silence      '\x01\x03\x00\x00\x83\x00\x10\x03\x03\x00\x00\xe8\x03\x00\x00'
seed marker       '\x01\x03\x00\x00\x83\x00\x10\x04\x02\x00\x00\x01\x00\x00'
seed text         '\x01\x03\x00\x00\x83\x00\x10\x05\x04\x00\x00hi!\x00\x00'
seed repeat       '\x06\x02\x00\x00\x02\x00\x01\x03\x00\x00\x83\x00\x10\x07\x00\x00\x00\x00'
seed unknown      '\x09\x05\x00\x00\x01\x02\x03\x04\x05\x01\x03\x00\x00\x83\x00\x10\x00'
seed short_block  '\x01\x00\x00\x00\x01\x01\x00\x00\x55\x01\x03\x00\x00\x83\x00\x10\x00'
seed truncated    '\x01\x40\x00\x00\x83\x00\x10\x20\x30'
seed no_end       '\x01\x03\x00\x00\x83\x00\x10'
seed big_length   '\x02\xff\xff\xff\x10\x20'
# The newer blocks: type 9 (rate, bits, channels, codec, 4 reserved bytes,
# data) with every codec in mono and stereo, rates that are resampled, sox's
# length 8 short, a header cut short; type 8 before a type 1.
# The escapes stay text here; seed() turns them into bytes.
t9() { printf '%s' "\\x09$1$2\\x00\\x00\\x00\\x00$3"; }  # length, rate+bits+channels+codec, data
seed t9_pcm8_mono      "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x08\x01\x00\x00' '\x80\x90\xa0\xb0')\x00"
seed t9_pcm8_stereo    "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x08\x02\x00\x00' '\x80\x90\xa0\xb0')\x00"
seed t9_pcm16_mono     "$(t9 '\x14\x00\x00' '\x40\x1f\x00\x00\x10\x01\x04\x00' '\x00\x10\xff\x7f\x00\x80\x00\xf0')\x00"
seed t9_pcm16_stereo   "$(t9 '\x14\x00\x00' '\x40\x1f\x00\x00\x10\x02\x04\x00' '\x00\x10\xff\x7f\x00\x80\x00\xf0')\x00"
seed t9_alaw_mono      "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x08\x01\x06\x00' '\xd5\x55\xaa\x2a')\x00"
seed t9_alaw_stereo    "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x08\x02\x06\x00' '\xd5\x55\xaa\x2a')\x00"
seed t9_mulaw_mono     "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x08\x01\x07\x00' '\xff\x7f\x80\x00')\x00"
seed t9_mulaw_stereo   "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x08\x02\x07\x00' '\xff\x7f\x80\x00')\x00"
seed t9_adpcm4         "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x04\x01\x01\x00' '\x12\x34\x56\x78')\x00"
seed t9_adpcm3         "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x03\x01\x02\x00' '\x12\x34\x56\x78')\x00"
seed t9_adpcm2         "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x02\x02\x03\x00' '\x12\x34\x56\x78')\x00"
seed t9_adpcm16        "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x04\x01\x00\x02' '\x12\x34\x56\x78')\x00"
seed t9_44100_stereo16 "$(t9 '\x1c\x00\x00' '\x44\xac\x00\x00\x10\x02\x04\x00' '\x00\x10\x00\x10\xff\x7f\xff\x7f\x00\x80\x00\x80\x00\xf0\x00\xf0')\x00"
seed t9_3000_mono8     "$(t9 '\x10\x00\x00' '\xb8\x0b\x00\x00\x08\x01\x00\x00' '\x80\xff\x00\x80')\x00"
seed t9_sox_short      "$(t9 '\x0c\x00\x00' '\x40\x1f\x00\x00\x10\x01\x04\x00' '\x00\x10\xff\x7f\x00\x80\x00\xf0')\x00"
seed t9_sox_short_st   "$(t9 '\x10\x00\x00' '\x11\x2b\x00\x00\x10\x02\x04\x00' '\x00\x10\xff\x7f\x00\x80\x00\xf0\x01\x02\x03\x04')\x00"
seed t9_header_cut     '\x09\x14\x00\x00\x40\x1f\x00\x00\x10'
seed t9_cut_after_1    '\x01\x03\x00\x00\x83\x00\x10\x09\x14\x00\x00\x40\x1f\x00\x00\x10\x01\x04'
seed t9_data_cut       "$(t9 '\x40\x00\x00' '\x40\x1f\x00\x00\x10\x02\x04\x00' '\x00\x10\xff\x7f\x00')"
seed t9_continued      "$(t9 '\x10\x00\x00' '\x40\x1f\x00\x00\x10\x02\x04\x00' '\x00\x10\xff\x7f')\x03\x03\x00\x00\x05\x00\x83\x02\x04\x00\x00\x00\x80\x00\x80\x00"
seed t9_then_classic   "$(t9 '\x10\x00\x00' '\x11\x2b\x00\x00\x08\x01\x00\x00' '\x80\x90\xa0\xb0')\x01\x03\x00\x00\x83\x00\x10\x02\x02\x00\x00\x20\x30\x00"
seed t9_not_sound      "$(t9 '\x10\x00\x00' '\x00\x00\x00\x00\x08\x00\x00\x00' '\x80\x90\xa0\xb0')\x01\x03\x00\x00\x83\x00\x10\x00"
seed t8_stereo         '\x08\x04\x00\x00\x80\xc1\x00\x01\x01\x06\x00\x00\x83\x00\x10\x20\x30\x40\x02\x02\x00\x00\x50\x60\x00'
seed t8_mono_11025     '\x08\x04\x00\x00\x4c\xa5\x00\x00\x01\x06\x00\x00\x83\x00\x10\x20\x30\x40\x00'
seed t8_stereo_44100   '\x08\x04\x00\x00\xaa\xf4\x00\x01\x01\x0a\x00\x00\xe9\x00\x10\x20\x30\x40\x50\x60\x70\x80\x00'
seed t8_packed         '\x08\x04\x00\x00\x80\xc1\x01\x01\x01\x06\x00\x00\x83\x00\x10\x20\x30\x40\x00'
seed t8_cut            '\x08\x04\x00\x00\x80\xc1'
printf 'RIFF\x24\x00\x00\x00WAVE' > "$seeds/not_voc.voc"

# Seeds of the program: a run's five control bytes (memory, a voice loaded
# first, a fault and its byte; see program_fuzz.cpp) before each loader seed,
# and voices of the saved layout from one 64 KB piece up to the largest a
# 16 MB machine holds, and one larger than that.
pseeds="$build/seeds/program"
mkdir -p "$pseeds"
controls=(
    'memory_64k:\x00\x00\x00\x00\x00'
    'memory_256k:\x01\x00\x00\x00\x00'
    'memory_640k:\x02\x00\x00\x00\x00'
    'memory_16m:\x03\x00\x00\x00\x00'
    'over_a_voice:\x06\x00\x00\x00\x00'
    'read_error:\x0a\x20\x00\x00\x00'
    'short_read:\x12\x1b\x00\x00\x00'
)
for f in "$seeds"/*; do
    for c in "${controls[@]}"; do
        { printf "${c#*:}"; cat "$f"; } > "$pseeds/${c%%:*}.$(basename "$f")"
    done
done
# A voice of n samples in the saved layout, after control bytes $4, in
# folder $1.
voice() {
    local n=$3 len=$(($3 + 2))
    { printf "$4$hdr"
      printf "\\x01\\x$(printf %02x $((len & 255)))\\x$(printf %02x $((len >> 8 & 255)))\\x$(printf %02x $((len >> 16)))\\x83\\x00"
      head -c "$n" /dev/zero | tr '\0' '\200'
      printf '\x00'; } > "$1/$2"
}
voice "$pseeds" piece_64k.voc   65534  '\x02\x00\x00\x00\x00'
voice "$pseeds" piece_64k_1.voc 65535  '\x12\xfe\xff\x00\x00'
voice "$pseeds" segment.voc     65536  '\x0a\x20\x00\x01\x00'
voice "$pseeds" fills_640k.voc  600000 '\x02\x00\x00\x00\x00'
# The largest voice a 16 MB machine loads (16,723,968 samples), and one
# sample more.  Each run takes about a second, so these run once, before the
# fuzzing, which mutates inputs of up to 1 MB.
lseeds="$build/seeds/program_large"
mkdir -p "$lseeds"
voice "$lseeds" largest_16m.voc      16723968 '\x03\x00\x00\x00\x00'
voice "$lseeds" larger_than_16m.voc  16723969 '\x03\x00\x00\x00\x00'
voice "$lseeds" largest_over_one.voc 16723968 '\x07\x00\x00\x00\x00'
voice "$lseeds" largest_short.voc    16723968 '\x13\x00\x00\xfe\x00'

# The targets' scratch files go to a private folder, removed at the end
# (also after a crash, which leaves no time for their own clean-up).
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zeb_fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

dict="$build/voc.dict"
printf '"Creative Voice File\\x1a"\n"\\x1a\\x00\\x0a\\x01\\x29\\x11"\n' > "$dict"

# Each target in its own folder (its corpus, its crash files), side by side.
run_target() {
    local t=$1 seed_dir=$2; shift 2
    local work="$build/$t"
    mkdir -p "$work/corpus"
    cd "$work"
    local start=$SECONDS left=$seconds
    : >"$work/log"
    if [ "$t" = program ]; then
        "$build/lib/fuzz/program_fuzz" -rss_limit_mb=3072 -timeout=120 -close_fd_mask=1 \
            -artifact_prefix="$work/" "$lseeds"/* >>"$work/log" 2>&1 || return 1
        left=$((seconds - (SECONDS - start)))
        [ $left -gt 1 ] || left=1
    fi
    # shellcheck disable=SC2086
    "$build/lib/fuzz/${t}_fuzz" "$work/corpus" "$seed_dir" -dict="$dict" -max_total_time="$left" \
        -print_final_stats=1 -artifact_prefix="$work/" "$@" ${FUZZ_OPTIONS:-} >>"$work/log" 2>&1
}
pids=()
for t in "${targets[@]}"; do
    case "$t" in
    voc)     run_target voc "$seeds" -timeout=10 -max_len=70000 -rss_limit_mb=2048 & ;;
    program) run_target program "$pseeds" -timeout=60 -max_len=1100000 -rss_limit_mb=3072 -close_fd_mask=1 & ;;
    esac
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
    echo "== $t: $result (log: $build/$t/log)"
    if [ "$result" = FAILED ]; then tail -n 60 "$build/$t/log"; fi
    grep -E '^#[0-9]+.*DONE|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
        "$build/$t/log" || true
done
exit $status
