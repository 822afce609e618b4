#!/usr/bin/env bash
# Builds the VOC loader's libFuzzer target with clang (address and undefined
# behaviour sanitizers) and runs it for a bounded time on seeds of every block
# type.  Exits non-zero on a crash, a hang, a leak, a file left open or far
# memory not given back.
#
#   fuzz/run.sh [SECONDS]          default 60
#   BUILD_DIR=...  fuzz/run.sh     where to build (default build-fuzz, as ./test uses)
#   extra libFuzzer options in FUZZ_OPTIONS, e.g. FUZZ_OPTIONS="-jobs=4"
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
seconds="${1:-60}"
build="${BUILD_DIR:-$root/build-fuzz}"
CXX="${CXX_FUZZ:-clang++}"
command -v "$CXX" >/dev/null || { echo "run.sh: $CXX not found" >&2; exit 2; }

# The program and platform libraries, instrumented for the fuzzer.
cmake -S "$root" -B "$build/lib" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEB_SANITIZE=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build/lib" --target zeb_program zeb_platform -j"$(nproc)" >/dev/null

"$CXX" -std=c++20 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "$here/voc_fuzz.cpp" \
    "$build/lib/libzeb_program.a" "$build/lib/libzeb_platform.a" \
    $(pkg-config --libs samplerate) -lpthread -o "$build/voc_fuzz"

# Seeds: one small file per block type, the layout the program saves, and a
# few damaged files.
seeds="$build/seeds"
rm -rf "$seeds"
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
printf 'RIFF\x24\x00\x00\x00WAVE' > "$seeds/not_voc.voc"

dict="$build/voc.dict"
printf '"Creative Voice File\\x1a"\n"\\x1a\\x00\\x0a\\x01\\x29\\x11"\n' > "$dict"

corpus="$build/corpus"
mkdir -p "$corpus"
cd "$build"
# shellcheck disable=SC2086
"$build/voc_fuzz" "$corpus" "$seeds" -dict="$dict" -max_total_time="$seconds" -timeout=10 \
    -max_len=70000 -rss_limit_mb=2048 -print_final_stats=1 ${FUZZ_OPTIONS:-}
