#!/usr/bin/env bash
# Installs what building and testing vorn needs on Debian 12. Idempotent:
# does nothing (and needs no network) when everything is present.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# mandoc and groff-base check the manual pages; dpkg-dev gives
# dpkg-shlibdeps, with which CPack finds the Debian package's dependencies,
# and CPack's DEB generator asks `file` which staged files are programs;
# lintian checks the package; bash-completion gives the completion tests
# the helpers a completion file relies on; dosfstools makes the
# case-insensitive file system an extraction test mounts, and fusefat
# mounts it where the kernel has no vfat. clang and its sanitizer runtimes
# (libclang-rt-dev) build `make tsan` and the fuzz harnesses; strace shows
# the exclusion tests that what is left out is never opened.
packages=(build-essential cmake pkg-config libzstd-dev zstd libgtest-dev googletest
          g++-multilib python3 tar time util-linux clang-format
          mandoc groff-base dpkg-dev file gzip lintian bash-completion
          dosfstools fusefat clang libclang-rt-dev strace)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
