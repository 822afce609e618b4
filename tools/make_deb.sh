#!/usr/bin/env bash
# Builds ZEB's Debian package in BUILD/package/ with CPack's DEB generator:
#   tools/make_deb.sh BUILD ZEB_BINARY WINDOW_MODULE
# (the build's "deb" target runs it).  Depends are the shared libraries of
# the binary, Recommends those the window module adds, as dpkg-shlibdeps
# gives them; lintian checks the package where it is installed.
set -euo pipefail
build="$1" binary="$2" module="$3"
work="$build/package/shlibdeps"
rm -rf "$work"
mkdir -p "$work/debian"
# dpkg-shlibdeps reads the package's name from a control file.
printf 'Source: zeb\n\nPackage: zeb\nArchitecture: any\n' >"$work/debian/control"
(cd "$work" && dpkg-shlibdeps -O -e"$binary" -dRecommends -e"$module" 2>"$work/warnings") >"$work/substvars" || {
    cat "$work/warnings" >&2
    exit 1
}
depends="$(sed -n 's/^shlibs:Depends=//p' "$work/substvars")"
recommends="$(sed -n 's/^shlibs:Recommends=//p' "$work/substvars")"
rm -f "$build"/package/zeb_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build/package" \
    -D CPACK_DEBIAN_PACKAGE_DEPENDS="$depends" -D CPACK_DEBIAN_PACKAGE_RECOMMENDS="$recommends" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
rm -rf "$build/package/_CPack_Packages"
deb="$(ls "$build"/package/zeb_*.deb)"
echo "built $deb"
echo "  Depends: $depends"
echo "  Recommends: $recommends"
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb"
fi
