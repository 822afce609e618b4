#!/usr/bin/env bash
# Lays out every C++ file of the tree with clang-format (.clang-format, and
# src/program/.clang-format for the program).
#   tools/format.sh           rewrite the files in place
#   tools/format.sh --check   change nothing; list the files that differ and
#                             exit 1 when there are any
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mode=apply
case "${1:-}" in
    "") ;;
    --check) mode=check ;;
    *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "tools/format.sh: clang-format is not installed (apt-get install clang-format)" >&2; exit 2; }

mapfile -d '' files < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if [ "$mode" = apply ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n 16 clang-format -i
    exit 0
fi
status=0
for f in "${files[@]}"; do
    if ! clang-format "$f" | cmp -s - "$f"; then
        echo "not formatted: $f"
        status=1
    fi
done
exit $status
