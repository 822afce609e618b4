#!/usr/bin/env bash
# Builds the C libraries the web build links (libsamplerate) with emcc from
# Debian's own source package, into a cache folder that later builds reuse:
#   tools/web_deps.sh [CACHE]     (default: $ZEB_WEB_DEPS or ~/.cache/zeb-web-deps)
# Prints the cache folder (holding include/ and lib/) on its last line.
# The source comes through apt-get source with a private sources list, so the
# system's apt configuration is left as it is.
set -euo pipefail
cache="${1:-${ZEB_WEB_DEPS:-$HOME/.cache/zeb-web-deps}}"
stamp="$cache/libsamplerate.done"
if [ -f "$stamp" ] && [ -f "$cache/lib/libsamplerate.a" ]; then
    echo "$cache"
    exit 0
fi
command -v emcc >/dev/null || { echo "web_deps: emcc is missing (Debian package emscripten)" >&2; exit 1; }
command -v dpkg-source >/dev/null || { echo "web_deps: dpkg-source is missing (Debian package dpkg-dev)" >&2; exit 1; }

work="$cache/work"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/src" "$cache/include" "$cache/lib"
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
cat >"$work/apt/sources.list" <<LIST
deb-src http://deb.debian.org/debian $codename main
LIST
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o "APT::Sandbox::User=root")
mkdir -p "$work/apt/cache/archives/partial"
apt-get "${apt_opts[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only libsamplerate0 >>"$work/apt.log" 2>&1 \
    && dpkg-source -x --no-check ./*.dsc sr >>"$work/apt.log" 2>&1) || { cat "$work/apt.log" >&2; exit 1; }

# ZEB uses the sinc converters "fastest" and "medium" (and linear); the
# "best" one's coefficient table alone would quadruple the page's code.
sr="$work/src/sr/src"
objs=()
for f in samplerate.c src_linear.c src_sinc.c src_zoh.c; do
    emcc -O2 -pthread -DHAVE_STDBOOL_H=1 -DENABLE_SINC_FAST_CONVERTER=1 -DENABLE_SINC_MEDIUM_CONVERTER=1 \
        -DPACKAGE=\"libsamplerate\" -DVERSION=\"0\" -DCPU_CLIPS_POSITIVE=0 -DCPU_CLIPS_NEGATIVE=0 \
        -I"$sr" -I"$work/src/sr/include" -c "$sr/$f" -o "$work/${f%.c}.o"
    objs+=("$work/${f%.c}.o")
done
emar rcs "$cache/lib/libsamplerate.a" "${objs[@]}"
cp "$work/src/sr/include/samplerate.h" "$cache/include/"
rm -rf "$work"
touch "$stamp"
echo "$cache"
