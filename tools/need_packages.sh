# Sourced by ./run and ./test: make sure the Debian packages a command needs
# are installed.  As root, missing ones are installed with apt-get; otherwise
# the exact command to run is printed and the script stops with status 1.
need_packages() {
    if ! command -v dpkg >/dev/null 2>&1; then
        echo "note: no dpkg here; assuming these are installed: $*" >&2
        return 0
    fi
    local missing=() p
    for p in "$@"; do
        dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: ${missing[*]}" >&2
        apt-get update >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2
    else
        echo "missing Debian packages: ${missing[*]}" >&2
        echo "install them as root with:" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}
