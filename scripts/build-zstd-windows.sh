#!/usr/bin/env bash
# Builds a static, multithreaded libzstd for i686-w64-mingw32 from Debian's
# zstd source package and installs it into build-windows/deps/prefix:
#   prefix/include/{zstd.h,zstd_errors.h,zdict.h}
#   prefix/lib/libzstd.a
#   prefix/zstd-source-version   the Debian version it was built from
#   prefix/zstd-build-variant    how it was built (see $variant below)
# Does nothing when that prefix is complete and of the current variant, so a
# prefix from an older version of this script (single-threaded) is rebuilt;
# delete build-windows/deps to force a rebuild. Needs dpkg-dev, make and the
# mingw-w64 i686 compiler (scripts/install-windows-deps.sh installs them) and
# a deb-src apt entry.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$repo_root/build-windows/deps"
src_cache="$deps/src"
prefix="$deps/prefix"
triple=i686-w64-mingw32

log() { printf 'build-zstd-windows: %s\n' "$*" >&2; }

# The compression workers run on libzstd's own Windows thread layer
# (lib/common/threading.c: Win32 threads, critical sections and condition
# variables), so the .exe needs no pthread library for them.
variant="ZSTD_MULTITHREAD"

prefix_is_current() {
    [[ -f $prefix/lib/libzstd.a && -f $prefix/include/zstd.h &&
        $(cat "$prefix/zstd-build-variant" 2>/dev/null) == "$variant" ]]
}

prefix_is_current && exit 0

mkdir -p "$src_cache"
# Parallel jobs (or a CI run racing a developer) must not unpack or build
# into the same tree at once.
exec 9>"$deps/.lock"
flock 9
prefix_is_current && exit 0

# Same variant as cmake/mingw-i686.cmake picks by default. libzstd's threads
# are native Win32 ones under either thread model of the compiler.
cc="$(command -v "$triple-gcc-posix" || command -v "$triple-gcc" || true)"
ar="$(command -v "$triple-ar" || true)"
if [[ -z $cc || -z $ar ]]; then
    log "$triple-gcc / $triple-ar not found; run scripts/install-windows-deps.sh"
    exit 1
fi

find_src() {
    local d
    for d in "$src_cache"/*zstd-*/; do
        [[ -f $d/lib/zstd.h && -f $d/lib/Makefile ]] && { printf '%s\n' "${d%/}"; return 0; }
    done
    return 1
}

if ! src="$(find_src)"; then
    log "fetching Debian zstd source into $src_cache"
    apt_opts=()
    # As root, apt drops to the _apt user for downloads, which cannot write
    # into a root-owned work tree; download as root instead of warning.
    [[ $(id -u) -eq 0 ]] && apt_opts+=(-o APT::Sandbox::User=root)
    # Debian names the source package libzstd. Try the newest version first,
    # then older ones: a suite's index can list a source whose files its
    # archive does not serve (seen with bookworm-security).
    mapfile -t versions < <(apt-cache showsrc libzstd 2>/dev/null |
        awk '/^Version:/ {print $2}' | sort -u)
    # Newest first, by dpkg's own ordering (plain version sort mishandles ~).
    for ((i = 1; i < ${#versions[@]}; i++)); do
        for ((j = i; j > 0; j--)); do
            dpkg --compare-versions "${versions[j]}" gt "${versions[j-1]}" || break
            tmp=${versions[j]}; versions[j]=${versions[j-1]}; versions[j-1]=$tmp
        done
    done
    if ((${#versions[@]} == 0)); then
        log "no libzstd source in apt's index; is a deb-src entry set up (scripts/install-windows-deps.sh)?"
        exit 1
    fi
    fetch_log="$deps/zstd-fetch.log"
    : >"$fetch_log"
    for ver in "${versions[@]}"; do
        if (cd "$src_cache" && apt-get "${apt_opts[@]}" source --only-source "libzstd=$ver") \
            >>"$fetch_log" 2>&1; then
            log "fetched libzstd $ver"
            break
        fi
        log "libzstd $ver could not be fetched; trying an older one"
    done
    src="$(find_src)" || {
        tail -n 20 "$fetch_log" >&2
        log "apt-get source libzstd gave no usable tree (full log: $fetch_log)"
        exit 1
    }
fi
log "building $(basename "$src")/lib/libzstd.a with $(basename "$cc")"

# The lib Makefile builds libzstd.a single-threaded unless asked for the -mt
# variant. Remove an earlier build's library so that the one installed is
# surely this build's.
rm -f "$src/lib/libzstd.a"
make -C "$src/lib" -j"$(nproc)" libzstd.a-mt \
    CC="$cc" AR="$ar" >"$deps/zstd-build.log" 2>&1 || {
    tail -n 40 "$deps/zstd-build.log" >&2
    log "zstd build failed (full log: $deps/zstd-build.log)"
    exit 1
}
nm="$(command -v "$triple-nm" || echo nm)"
# Not grep -q: under pipefail, nm dying of the closed pipe would fail the test.
if ! "$nm" "$src/lib/libzstd.a" 2>/dev/null | grep ZSTD_pthread_create >/dev/null; then
    log "$src/lib/libzstd.a has no thread layer; see $deps/zstd-build.log"
    exit 1
fi

# Install into a scratch dir first so an interrupted run never leaves a prefix
# that looks complete.
staging="$(mktemp -d "$deps/prefix.tmp.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
chmod 755 "$staging"
install -d "$staging/include" "$staging/lib"
install -m 644 "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$staging/include/"
install -m 644 "$src/lib/libzstd.a" "$staging/lib/"
dpkg-parsechangelog -l "$src/debian/changelog" -S Version >"$staging/zstd-source-version"
printf '%s\n' "$variant" >"$staging/zstd-build-variant"
rm -rf "$prefix"
mv "$staging" "$prefix"
trap - EXIT
log "installed into $prefix"
