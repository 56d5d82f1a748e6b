# CMake toolchain for a 32-bit Windows (i686) console build with Debian's
# mingw-w64, tested under wine. Set up the machine first with
# scripts/install-windows-deps.sh, then:
#
#   cmake -S . -B build-windows/build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#   cmake --build build-windows/build && ctest --test-dir build-windows/build
#
# What it provides:
#   - find_path(... zstd.h) and find_library(... zstd) find the static
#     libzstd from scripts/build-zstd-windows.sh (build-windows/deps/prefix),
#     and nothing from the host system. The same paths are also given as
#       VORN_ZSTD_INCLUDE_DIR   .../build-windows/deps/prefix/include
#       VORN_ZSTD_LIBRARY       .../build-windows/deps/prefix/lib/libzstd.a
#     (only defined when the library has been built).
#   - Executables are linked fully static (libgcc, libstdc++, and winpthread
#     if used), so the .exe runs under wine without extra DLLs.
#   - CMAKE_CROSSCOMPILING_EMULATOR runs wine headless with the project's
#     prefix, so add_test() on an executable target works from ctest.
#     VORN_WINE_ENV holds the same settings (list of NAME=VALUE) for tests
#     that call wine themselves, e.g. through `cmake -E env`.
#
# Cache options:
#   VORN_WINDOWS_DEPS_PREFIX  where the cross-built deps live
#                             (default <repo>/build-windows/deps/prefix)
#   VORN_MINGW_THREADS        posix (default) or win32: which of Debian's
#                             compiler variants to use. GCC 12's win32 thread
#                             model has no std::thread/std::mutex, which
#                             GoogleTest needs. posix has them, and because
#                             the link is static, winpthread goes into the
#                             .exe, so no DLL is needed.
#   VORN_WINEPREFIX           wine prefix for tests (default: $WINEPREFIX at
#                             configure time, else <repo>/build-windows/wine)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_vorn_triple i686-w64-mingw32)
get_filename_component(_vorn_repo "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(VORN_MINGW_THREADS "posix" CACHE STRING "mingw-w64 thread model: posix or win32")
set(VORN_WINDOWS_DEPS_PREFIX "${_vorn_repo}/build-windows/deps/prefix"
    CACHE PATH "Prefix holding the cross-built Windows dependencies")
# try_compile() projects re-read this file with a fresh cache; hand them the
# same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_MINGW_THREADS VORN_WINDOWS_DEPS_PREFIX)

# Debian installs both thread models as <triple>-gcc-win32 / -posix and points
# the plain name at one of them through alternatives; pick explicitly so the
# result does not depend on how the machine's alternatives are set.
find_program(VORN_MINGW_CC NAMES ${_vorn_triple}-gcc-${VORN_MINGW_THREADS} ${_vorn_triple}-gcc REQUIRED)
find_program(VORN_MINGW_CXX NAMES ${_vorn_triple}-g++-${VORN_MINGW_THREADS} ${_vorn_triple}-g++ REQUIRED)
find_program(VORN_MINGW_WINDRES NAMES ${_vorn_triple}-windres)
set(CMAKE_C_COMPILER "${VORN_MINGW_CC}")
set(CMAKE_CXX_COMPILER "${VORN_MINGW_CXX}")
if(VORN_MINGW_WINDRES)
    set(CMAKE_RC_COMPILER "${VORN_MINGW_WINDRES}")
endif()

set(CMAKE_FIND_ROOT_PATH "${VORN_WINDOWS_DEPS_PREFIX}" "/usr/${_vorn_triple}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(EXISTS "${VORN_WINDOWS_DEPS_PREFIX}/lib/libzstd.a")
    set(VORN_ZSTD_INCLUDE_DIR "${VORN_WINDOWS_DEPS_PREFIX}/include")
    set(VORN_ZSTD_LIBRARY "${VORN_WINDOWS_DEPS_PREFIX}/lib/libzstd.a")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Headless wine: no display, no debug chatter, no mono/gecko install prompts,
# no winedbg on a crash (slow, and it writes a backtrace to stdout). No ";"
# in the overrides: it would split the CMake list.
# The prefix must already be initialised (scripts/install-windows-deps.sh):
# tests started in parallel on a missing prefix would all race to create it.
if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
    set(_vorn_wineprefix_default "$ENV{WINEPREFIX}")
else()
    set(_vorn_wineprefix_default "${_vorn_repo}/build-windows/wine")
endif()
set(VORN_WINEPREFIX "${_vorn_wineprefix_default}" CACHE PATH "wine prefix used to run tests")
# LC_ALL: wine makes a Windows name into a Unix file name in the locale's
# character set; without a UTF-8 locale (a fresh machine sets no LANG),
# names outside ASCII cannot be made at all.
set(VORN_WINE_ENV
    "LC_ALL=C.UTF-8"
    "WINEPREFIX=${VORN_WINEPREFIX}"
    "WINEARCH=win32"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=")
find_program(VORN_WINE NAMES wine)
if(VORN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;--unset=DISPLAY;${VORN_WINE_ENV};${VORN_WINE}")
endif()
