#!/usr/bin/env bash
# The layer check passes on the tree as it is, and fails, naming the file and
# the line, when an include crosses a layer line.
set -euo pipefail
root="$1"
check="$root/tools/check_layers.py"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

python3 "$check" "$root"

fails_with() {  # FILE LINE EXPECTED: FILE (relative to src/) gains LINE; the check must fail saying EXPECTED
    rm -rf "$scratch/tree" && mkdir -p "$scratch/tree" && cp -r "$root/src" "$scratch/tree/src"
    printf '%s\n' "$2" >> "$scratch/tree/src/$1"
    if python3 "$check" "$scratch/tree" > "$scratch/out"; then
        echo "FAIL: $1 with '$2' passed the layer check"; exit 1
    fi
    grep -qF "$3" "$scratch/out" || { echo "FAIL: '$3' not said for $1:"; cat "$scratch/out"; exit 1; }
}
fails_with program/zeb/zeb.cpp '#include "machine.h"' 'src/program/zeb/zeb.cpp:'
fails_with program/zeb/zeb.cpp '#include "../../pc/machine.h"' 'climbs out of its folder'
fails_with program/window/list.cpp '#include "host.h"' 'program may not include contract'
fails_with program/menu/menu.cpp '#include "common/keys.h"' 'program may not include hosts'
fails_with hosts/sdl/window_host.cpp '#include "machine.h"' 'hosts may not include pc'
fails_with hosts/headless/headless_host.cpp '#include "dos.h"' 'hosts may not include runtime'
fails_with hosts/common/script.cpp '#include "zeb/zeb.h"' 'hosts may not include program'
fails_with pc/machine.cpp '#include "zeb/zeb.h"' 'pc may not include program'
fails_with pc/drives.cpp '#include "common/quit_signals.h"' 'pc may not include hosts'
fails_with hosts/headless/headless_host.cpp '#include "exit_guard.h"' 'hosts may not include pc'
fails_with pc/runtime/dos.h '#include "machine.h"' 'runtime may not include pc'
fails_with pc/contract/host.h '#include "dos.h"' 'contract may not include runtime'
fails_with pc/runtime/dos.h '#include "nothing_of_that_name.h"' 'no such header'
fails_with hosts/common/window_view.cpp '#include <SDL.h>' 'only the window host (src/hosts/sdl) may include SDL'
fails_with hosts/web/web_host.cpp '#include <SDL2/SDL_audio.h>' 'src/hosts/web/web_host.cpp:'
fails_with app/web/main.cpp '#include <SDL.h>' 'only the window host'
echo "layer check test: passed"
