#!/usr/bin/env bash
# Builds the web version into build-web/page/ (a static folder): its
# libraries from Debian's sources first (cached), then the emcmake build.
# Quiet unless it fails; the output is kept in build-web/build.log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Debian's emscripten finds its JavaScript tools (acorn) only here.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
mkdir -p "$root/build-web"
log="$root/build-web/build.log"
if ! {
    deps="$("$root/tools/web_deps.sh" | tail -n 1)" &&
    emcmake cmake -S "$root" -B "$root/build-web" -DCMAKE_BUILD_TYPE=Release -DZEB_WEB_DEPS="$deps" &&
    cmake --build "$root/build-web" -j"${ZEB_WEB_JOBS:-$(nproc)}"
} >"$log" 2>&1; then
    cat "$log" >&2
    echo "zeb: the web build failed (its output is above and in $log)" >&2
    exit 1
fi
