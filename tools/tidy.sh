#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy, and the folders' own) over every source file
# a build compiles, in parallel, and fails on any finding.
#   tools/tidy.sh [BUILD_DIR]    default build/; it must have been configured
#                                with CMAKE_EXPORT_COMPILE_COMMANDS=ON
#   TIDY_JOBS=n                  parallel runs (default: nproc)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build}"
db="$build/compile_commands.json"
command -v clang-tidy >/dev/null || { echo "tools/tidy.sh: clang-tidy is not installed (apt-get install clang-tidy)" >&2; exit 2; }
[ -f "$db" ] || { echo "tools/tidy.sh: no $db (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2; exit 2; }

# Each file once (the window's sources are compiled for two targets).
mapfile -t files < <(python3 -c 'import json, sys
print("\n".join(sorted({e["file"] for e in json.load(open(sys.argv[1]))})))' "$db")
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
status=0
printf '%s\n' "${files[@]}" | xargs -P"${TIDY_JOBS:-$(nproc)}" -n 4 clang-tidy -p "$build" --quiet >"$out" 2>/dev/null || status=1
# A header's finding is reported by every file that includes it: once here.
findings="$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' "$out" | sort -u || true)"
if [ -n "$findings" ] || [ $status -ne 0 ]; then
    [ -n "$findings" ] && echo "$findings" || cat "$out"
    echo "clang-tidy: $(printf '%s' "$findings" | grep -c . || true) findings in ${#files[@]} files" >&2
    exit 1
fi
echo "clang-tidy: ${#files[@]} files, no findings"
