#!/usr/bin/env bash
# Sets up everything needed to cross-build vorn for Windows x86 (i686) and to
# run the resulting console .exe under wine:
#   - Debian's mingw-w64 i686 cross compilers, wine + wine32, cmake/make,
#     dpkg-dev (for `apt-get source`), GoogleTest sources;
#   - a deb-src entry, so zstd can be built from Debian's own source package;
#   - a static libzstd for i686 (scripts/build-zstd-windows.sh);
#   - an initialised, headless 32-bit wine prefix.
# Safe to re-run: every step checks first and does nothing when already done.
#
# Environment:
#   WINEPREFIX  wine prefix to initialise (default: <repo>/build-windows/wine)
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ $(id -u) -eq 0 ]]; then
    SUDO=()
else
    SUDO=(sudo)
fi

log() { printf 'install-windows-deps: %s\n' "$*" >&2; }

# apt and dpkg locks may be held by another installer (unattended upgrades, a
# parallel job); wait for them instead of failing.
apt_get() {
    local try
    for try in 1 2 3 4 5 6; do
        if "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout=300 -y "$@"; then
            return 0
        fi
        log "apt-get $1 failed (try $try), retrying in 10s"
        sleep 10
    done
    log "apt-get $* kept failing"
    return 1
}

need_update=0

# --- i386 multiarch, needed by wine32 --------------------------------------
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding i386 architecture"
    "${SUDO[@]}" dpkg --add-architecture i386
    need_update=1
fi

# --- deb-src entry, derived from the system's own apt source ---------------
have_deb_src() {
    grep -qsE '^[[:space:]]*deb-src[[:space:]]' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
    grep -qsE '^Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources && return 0
    return 1
}

if ! have_deb_src; then
    # Copy the existing entry rather than writing one, so the mirror, suites
    # and signing key stay whatever this machine already trusts.
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        log "adding deb-src entry from debian.sources"
        sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${SUDO[@]}" tee /etc/apt/sources.list.d/vorn-deb-src.sources >/dev/null
    elif grep -qsE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list; then
        log "adding deb-src entry from sources.list"
        sed -nE 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/p' /etc/apt/sources.list |
            "${SUDO[@]}" tee /etc/apt/sources.list.d/vorn-deb-src.list >/dev/null
    else
        log "no apt source entry found to derive a deb-src entry from"
        exit 1
    fi
    need_update=1
fi

# deb-src configured but its index never downloaded.
if ! compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null; then
    need_update=1
fi

# --- packages ---------------------------------------------------------------
packages=(
    g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
    wine wine32:i386
    make cmake dpkg-dev xz-utils
    # GoogleTest as source, to be built by the cross compiler
    # (VORN_GTEST_FROM_SOURCE).
    googletest
)

missing=()
for pkg in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
    [[ $status == installed ]] || missing+=("$pkg")
done
if ((${#missing[@]})); then
    need_update=1
fi

if ((need_update)); then
    log "apt-get update"
    apt_get update
fi

if ((${#missing[@]})); then
    log "installing: ${missing[*]}"
    # Recommends would pull in fonts, sound and GL stacks; a console .exe
    # needs none of them.
    apt_get install --no-install-recommends "${missing[@]}"
fi

# --- static libzstd for i686 --------------------------------------------
"$repo_root/scripts/build-zstd-windows.sh"

# --- wine prefix -------------------------------------------------------------
export WINEPREFIX="${WINEPREFIX:-$repo_root/build-windows/wine}"
export WINEARCH=win32
export WINEDEBUG=-all
# mscoree/mshtml: skip the mono/gecko installers, which would prompt and cannot
# be fetched. winedbg: a crashing .exe would otherwise start the debugger,
# which takes seconds and writes a backtrace to the program's stdout.
export WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe="
unset DISPLAY WAYLAND_DISPLAY

# wineboot's chatter goes to a log that is shown only on failure.
run_wine_quiet() {
    local wine_log status=0
    wine_log="$(mktemp)"
    "$@" </dev/null >"$wine_log" 2>&1 || status=$?
    ((status == 0)) || cat "$wine_log" >&2
    rm -f "$wine_log"
    return "$status"
}

wine_inf=/usr/share/wine/wine.inf
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    log "initialising wine prefix $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    run_wine_quiet wineboot -i || { log "wineboot -i failed"; exit 1; }
    prefix_changed=1
elif [[ -f $wine_inf && "$(tr -d '[:space:]' <"$WINEPREFIX/.update-timestamp" 2>/dev/null)" != "$(stat -c %Y "$wine_inf")" ]]; then
    # wine was upgraded: it would update the prefix on the next start, and
    # tests started in parallel would race to do it. (wine writes the stamp
    # with a CRLF, hence the tr.)
    log "updating wine prefix $WINEPREFIX for the installed wine"
    run_wine_quiet wineboot -u || { log "wineboot -u failed"; exit 1; }
    prefix_changed=1
else
    prefix_changed=0
fi

# Same overrides in the prefix itself, so a bare `wine prog.exe` with only
# WINEPREFIX set behaves the same way.
if ! grep -q '^"winedbg.exe"=""' "$WINEPREFIX/user.reg" 2>/dev/null; then
    for dll in winedbg.exe mscoree mshtml; do
        run_wine_quiet wine reg add 'HKCU\Software\Wine\DllOverrides' \
            /v "$dll" /t REG_SZ /d '' /f || { log "setting wine DLL overrides failed"; exit 1; }
    done
    prefix_changed=1
fi

if ((prefix_changed)); then
    # Let wineserver write the registry to disk and exit, so the prefix is
    # complete before anything uses it and no server is left behind.
    wineserver -w
    [[ -f $WINEPREFIX/system.reg ]] || { log "wine prefix not created"; exit 1; }
fi

log "ready (WINEPREFIX=$WINEPREFIX)"
